// The piano roll of `kvmtool roll`: the note under the cursor marked, the
// notes sounding and the playhead while the song plays, a note clicked
// leading to its token.
import { moveTo } from './editor.mjs';
import { $, state } from './state.mjs';
import { byteColumnAt, counted } from './text.mjs';

// The roll of `shown`; while the source has a mistake the last roll stays,
// and a note on it says it is of the last version that compiled.
export function showRoll(shown) {
  state.stale = !shown.roll && state.rollText !== '';
  $('roll-stale').hidden = !state.stale;
  if (!shown.roll) return;
  if (shown.roll !== state.rollText) {
    state.rollText = shown.roll;
    $('roll').innerHTML = shown.roll.replace(/^<\?xml[^>]*>\s*/, '');
    const svg = $('roll').querySelector('svg');
    svg.setAttribute('aria-hidden', 'true');
    state.rects = [...svg.querySelectorAll('g.notes rect')];
    state.rects.forEach((rect, index) => {
      rect.dataset.note = index;
    });
  }
  state.timeline = shown.timeline;
}

const seconds = (value) => `${value.toFixed(2)} s`;

// The roll's text: how many notes on which channels over how long, and the
// notes whose token holds the cursor.
function describe(under) {
  const { notes, seconds: length } = state.timeline;
  const channels = [...new Set(notes.map((note) => note.channel))].sort((a, b) => a - b);
  const said = [`${counted(notes.length, 'note')} on channels ${channels.join(', ')}, ${seconds(length)}.`];
  for (const note of under) {
    said.push(
      `At the cursor: channel ${note.channel}, key ${note.key}, from ${seconds(note.start)} to ${seconds(note.end)}.`,
    );
  }
  return said.join(' ');
}

// The notes whose token holds the editor's cursor, marked and told.
export function markCursorNotes(view) {
  if (!state.timeline) return;
  const { line, column } = byteColumnAt(view.state.doc, view.state.selection.main.head);
  const under = [];
  state.timeline.notes.forEach((note, index) => {
    const on = note.line === line && column >= note.column && column <= note.column + note.length;
    state.rects[index]?.classList.toggle('current', on);
    if (on) under.push(note);
  });
  const text = describe(under);
  if ($('roll-summary').textContent !== text) $('roll-summary').textContent = text;
}

function playheadAt(seconds) {
  // Between two note starts the playhead moves evenly across the roll.
  const notes = state.timeline?.notes ?? [];
  let before = null;
  let after = null;
  notes.forEach((note, index) => {
    const x = Number(state.rects[index]?.getAttribute('x'));
    if (note.start <= seconds && (!before || note.start >= before.t)) before = { t: note.start, x };
    if (note.start > seconds && (!after || note.start < after.t)) after = { t: note.start, x };
  });
  if (!before) return null;
  if (!after) {
    const last = state.rects.reduce(
      (most, rect) => Math.max(most, Number(rect.getAttribute('x')) + Number(rect.getAttribute('width'))),
      0,
    );
    after = { t: state.timeline.seconds, x: last };
  }
  return after.t > before.t
    ? before.x + ((after.x - before.x) * (seconds - before.t)) / (after.t - before.t)
    : before.x;
}

// The roll at `seconds` into the song: the playhead there and the notes
// sounding marked. The notes sounding are returned.
export function showPlaying(seconds) {
  const svg = $('roll').querySelector('svg');
  if (svg) {
    let line = svg.querySelector('line.playhead');
    if (!line) {
      line = document.createElementNS('http://www.w3.org/2000/svg', 'line');
      line.setAttribute('class', 'playhead');
      line.setAttribute('y1', '0');
      line.setAttribute('y2', svg.getAttribute('height'));
      svg.append(line);
    }
    const x = playheadAt(seconds);
    if (x !== null) {
      line.setAttribute('x1', x);
      line.setAttribute('x2', x);
    }
  }
  const sounding = [];
  (state.timeline?.notes ?? []).forEach((note, index) => {
    const on = note.start <= seconds && seconds < note.end;
    state.rects[index]?.classList.toggle('sounding', on);
    if (on) sounding.push(note);
  });
  return sounding;
}

export function clearPlaying() {
  $('roll').querySelector('line.playhead')?.remove();
  for (const rect of state.rects) rect.classList.remove('sounding');
}

// A note clicked puts the cursor on its token.
export function followClicks(view) {
  $('roll').addEventListener('click', (event) => {
    const index = event.target.closest?.('rect[data-note]')?.dataset.note;
    const note = index !== undefined ? state.timeline?.notes[Number(index)] : undefined;
    if (note?.line) moveTo(view, note.line, note.column, note.length);
  });
}
