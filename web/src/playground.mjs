// The playground page: an editor for MML, its diagnostics and piano roll
// brought up to date once a frame as you type, playing through WebAudio, files, downloads and share
// links. Everything it shows comes from the kvmc module (window.kvmc); the
// page only places it: byte columns become editor positions, the roll's
// notes become rectangles and clicks. This file wires the jobs together; the page's state is
// state.mjs's.
import example from 'mml-example';
import { followChannels, followMeter, offerExamples, offerKeys, setMeter } from './controls.mjs';
import { createEditor, replaceText } from './editor.mjs';
import { kvmc } from './module.mjs';
import { play, playChange, stop } from './playback.mjs';
import { showDiagnostics } from './problems.mjs';
import { followClicks, markCursorNotes, showRoll } from './roll.mjs';
import { followAddress, fragmentSource, shareLink } from './share.mjs';
import { $, record, setStatus, state } from './state.mjs';
import { acceptFiles, downloadMidi, downloadSong, downloadWav, keep, keptSource, save } from './storage.mjs';

window.playground = state;

// Typing pauses this long before the source is kept and put in the address:
// a burst of keys is one write.
const FOLLOW_DELAY_MS = 300;

// Edits are answered at once while the page keeps up with them: until the
// answers since the last frame was drawn have taken ANSWER_BUDGET_MS, and
// never twice in one run of script (none of its edits is drawn apart). An
// edit past that waits, together with those that follow it, for the next
// frame, and is answered with the text as it is then.
const ANSWER_BUDGET_MS = 8;
let budgetFrame = -1; // the frame (its document.timeline time) the budget is of
let spent = 0; // milliseconds of answers in that frame
let inRun = false; // an answer was made in this run of script

// The milliseconds of answers since the last frame was drawn.
function spentThisFrame() {
  const frame = document.timeline.currentTime;
  if (frame !== budgetFrame) {
    budgetFrame = frame;
    spent = 0;
  }
  return spent;
}

function refresh(view) {
  cancelAnimationFrame(state.refreshing);
  state.refreshing = 0;
  const started = performance.now();
  const shown = kvmc.view(view.state.doc.toString(), { file: state.name, meter: state.meter });
  record(state.moduleTimings, performance.now() - started);
  state.shown = shown;
  showDiagnostics(view, shown.check);
  showRoll(shown);
  markCursorNotes(view);
  record(state.timings, performance.now() - started);
  view.dom.dispatchEvent(new Event('kvmc-refreshed'));
  spent = spentThisFrame() + (performance.now() - started);
  // Heard from the next bar on, when it compiles.
  if (state.playing && shown.timeline) playChange(view);
}

function edited(view) {
  if (state.refreshing) return;
  if (inRun || spentThisFrame() >= ANSWER_BUDGET_MS) {
    state.refreshing = requestAnimationFrame(() => refresh(view));
    return;
  }
  inRun = true;
  queueMicrotask(() => {
    inRun = false;
  });
  refresh(view);
}

// The source kept and in the address now, and no write left waiting.
function followNow(view) {
  clearTimeout(state.following);
  state.following = 0;
  const source = view.state.doc.toString();
  keep(source);
  followAddress(source, () => view.state.doc.toString() === source);
}

function follow(view) {
  clearTimeout(state.following);
  state.following = setTimeout(() => followNow(view), FOLLOW_DELAY_MS);
}

const playKeys = [
  {
    key: 'Mod-Enter',
    run: (view) => {
      play(view);
      return true;
    },
  },
  {
    key: 'Alt-l',
    run: (view) => {
      play(view, { looping: true });
      return true;
    },
  },
];

// The first text: the one kept in this browser, else the link's, else the
// example. A link over a kept text replaces it as an edit, one Ctrl-Z away.
const kept = keptSource();
const linked = await fragmentSource(location.hash);
if (kept?.name) state.name = kept.name;
if (typeof kept?.meter === 'string') setMeter(kept.meter, () => {});
const view = createEditor({
  parent: $('editor'),
  doc: kept?.source ?? linked?.source ?? example,
  keys: playKeys,
  onUpdate(update) {
    if (update.docChanged) {
      edited(update.view);
      follow(update.view);
    } else if (update.selectionSet && !state.refreshing) markCursorNotes(update.view);
  },
});
state.view = view;
if (linked?.problem) setStatus(linked.problem);
else if (kept && linked && linked.source !== kept.source) replaceText(view, linked.source, "Opened the link's song");
else if (kept) setStatus('Your last source is back: this browser keeps it as you type');
// A refused link stays in the address until the first edit.
if (!linked?.problem) followNow(view);

$('play').addEventListener('click', () => play(view));
$('stop').addEventListener('click', () => stop(view));
$('loop').addEventListener('click', () => play(view, { looping: true }));
$('save').addEventListener('click', () => save(view));
$('download-song').addEventListener('click', () => downloadSong(view));
$('download-midi').addEventListener('click', () => downloadMidi(view));
$('download-wav').addEventListener('click', () => downloadWav(view));
$('share').addEventListener('click', () => shareLink(view));
followClicks(view);
followChannels(view);
offerExamples(view);
offerKeys();
followMeter(() => {
  refresh(view);
  followNow(view);
});
acceptFiles(view);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && !view.hasFocus) {
    event.preventDefault();
    play(view);
  }
  if (event.code === 'KeyL' && event.altKey && !view.hasFocus) {
    event.preventDefault();
    play(view, { looping: true });
  }
  if (event.key === 'Escape' && state.playing) stop(view);
});
window.addEventListener('hashchange', async () => {
  const found = await fragmentSource(location.hash);
  if (found?.problem) setStatus(found.problem);
  else if (found) replaceText(view, found.source, "Opened the link's song");
});
// A reload or a closed tab keeps what was typed since the last write.
window.addEventListener('pagehide', () => {
  if (state.following) keep(view.state.doc.toString());
});

refresh(view);
state.timings.length = 0;
state.ready = performance.now();
document.body.dataset.ready = 'true';
