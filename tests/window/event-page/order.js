// Counts the "order" events the shell test sends from its worker threads and
// tells it whether each thread's events arrived in the order they were sent.
const expected = Number(new URLSearchParams(location.search).get('count') || 200);
const last = new Map();
let received = 0;
let inOrder = true;
await window.__shell.listen('order', ({ thread, index }) => {
  if ((last.get(thread) ?? -1) !== index - 1) inOrder = false;
  last.set(thread, index);
  received += 1;
  if (received === expected) window.__shell.invoke('result', { inOrder, received });
});
await window.__shell.invoke('ready');
