import { Component } from 'preact';

// Flat comparison, one level into plain maps (adjustments).
function sameDep(a, b) {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

// Draws `render()` again only when one of `deps` has changed. The walkthrough
// hands the window a new record on every animation frame; parts that depend
// on a few of its fields are then left alone on the frames that do not touch
// those fields.
// NOTE: `deps` must name everything `render` reads, or the part goes stale.
export class Still extends Component {
  shouldComponentUpdate({ deps }) {
    const before = this.props.deps;
    return deps.length !== before.length || deps.some((dep, i) => !sameDep(dep, before[i]));
  }

  render({ render }) {
    return render();
  }
}
