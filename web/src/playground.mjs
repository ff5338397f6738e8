// The playground page: an editor for MML, its diagnostics and piano roll
// redrawn on every edit, playing through WebAudio, downloads and share links.
// Everything it shows comes from the kvmc module (window.kvmc); the page only
// places it: byte columns become editor positions, SVG notes become clicks.
// This file wires the jobs together; the page's state is state.mjs's.
import example from 'mml-example';
import { createEditor } from './editor.mjs';
import { kvmc } from './module.mjs';
import { play, stop } from './playback.mjs';
import { showDiagnostics } from './problems.mjs';
import { followClicks, markCursorNotes, showRoll } from './roll.mjs';
import { shareLink, sharedSource } from './share.mjs';
import { $, state } from './state.mjs';
import { acceptDrops, downloadMidi, downloadSong, downloadWav } from './storage.mjs';

window.playground = state;

function refresh(view) {
  const started = performance.now();
  const shown = kvmc.view(view.state.doc.toString(), { file: state.name });
  state.moduleTimings.push(performance.now() - started);
  state.shown = shown;
  showDiagnostics(view, shown.check);
  showRoll(shown);
  markCursorNotes(view);
  state.timings.push(performance.now() - started);
  view.dom.dispatchEvent(new Event('kvmc-refreshed'));
}

const playKey = {
  key: 'Mod-Enter',
  run: (view) => {
    play(view);
    return true;
  },
};

const view = createEditor({
  parent: $('editor'),
  doc: (await sharedSource()) ?? example,
  keys: [playKey],
  onUpdate(update) {
    if (update.docChanged) refresh(update.view);
    else if (update.selectionSet) markCursorNotes(update.view);
  },
});
state.view = view;

$('play').addEventListener('click', () => play(view));
$('stop').addEventListener('click', () => stop(view));
$('download-song').addEventListener('click', () => downloadSong(view));
$('download-midi').addEventListener('click', () => downloadMidi(view));
$('download-wav').addEventListener('click', () => downloadWav(view));
$('share').addEventListener('click', () => shareLink(view));
followClicks(view);
acceptDrops(view);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && !view.hasFocus) {
    event.preventDefault();
    play(view);
  }
  if (event.key === 'Escape' && state.playing) stop(view);
});
window.addEventListener('hashchange', async () => {
  const source = await sharedSource();
  if (source !== null) view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: source } });
});

refresh(view);
state.timings.length = 0;
state.ready = performance.now();
document.body.dataset.ready = 'true';
