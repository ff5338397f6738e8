// The floor of the playground's benchmark: the page's editor with the same
// CodeMirror set-up and no kvmc. Each edit says it is answered, as the
// playground's refresh does, so that both pages are timed the same way.
import { createEditor } from '../src/editor.mjs';

const shown = { timings: [], moduleTimings: [], refreshing: 0 };
window.playground = shown;
shown.view = createEditor({
  parent: document.getElementById('editor'),
  doc: '',
  keys: [],
  onUpdate(update) {
    if (update.docChanged) update.view.dom.dispatchEvent(new Event('kvmc-refreshed'));
  },
});
document.body.dataset.ready = 'true';
