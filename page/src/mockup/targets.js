// Where the window's pointer targets are, for the walkthrough's pointer.

// Target name → { x, y } in the window's own coordinates. One registry for
// every window on the page; entries are only ever added or replaced, so a
// target missing from the current layout keeps its last known place.
export const WK_T = {};

// Layout positions, from the offset chain: transforms on the camera or the
// dialog do not change them.
export function measureTargets(root, registry = WK_T) {
  for (const element of root.querySelectorAll('[data-t]')) {
    let x = element.offsetWidth / 2;
    let y = element.offsetHeight / 2;
    let node = element;
    while (node && node !== root) {
      x += node.offsetLeft;
      y += node.offsetTop;
      node = node.offsetParent;
    }
    if (node === root) registry[element.dataset.t] = { x, y };
  }
}
