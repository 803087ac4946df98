// Rests a stage clock while its page cannot be seen (a minimised or hidden
// window), so no frames are drawn for nobody and the timeline carries on from
// where it was when the page is shown again. Returns the clean-up.
export function restWhileHidden(clock, doc = document) {
  const follow = () => clock.rest(doc.visibilityState === 'hidden');
  follow();
  doc.addEventListener('visibilitychange', follow);
  return () => doc.removeEventListener('visibilitychange', follow);
}
