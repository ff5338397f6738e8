// The piano roll of `kvmtool roll`, kept up to date rather than rebuilt: the
// module's frame (lanes, bars, tempo, labels) patched where it changed, and
// the notes drawn from the timeline into each channel's group, a rectangle
// changed only when its note did. The note under the cursor is marked, the
// notes sounding and the playhead while the song plays, and a note clicked
// leads to its token.
import { moveTo } from './editor.mjs';
import { $, state } from './state.mjs';
import { byteColumnAt, counted } from './text.mjs';

const SVG = 'http://www.w3.org/2000/svg';
const parser = new DOMParser();

// The children the page adds or keeps itself, which a new frame leaves alone.
const ownChild = (node) => node.matches('g.notes, line.playhead');

// Makes the roll's SVG the frame `text`: the root's size, then the children
// between the longest equal head and tail replaced.
function patchFrame(svg, text) {
  const fresh = parser.parseFromString(text, 'image/svg+xml').documentElement;
  for (const name of ['width', 'height', 'viewBox']) {
    if (svg.getAttribute(name) !== fresh.getAttribute(name)) svg.setAttribute(name, fresh.getAttribute(name));
  }
  const old = [...svg.children].filter((node) => !ownChild(node));
  const made = [...fresh.children].filter((node) => !ownChild(node));
  let head = 0;
  while (head < old.length && head < made.length && old[head].isEqualNode(made[head])) head += 1;
  let tail = 0;
  while (
    tail < old.length - head &&
    tail < made.length - head &&
    old[old.length - 1 - tail].isEqualNode(made[made.length - 1 - tail])
  ) {
    tail += 1;
  }
  const before = old[old.length - tail] ?? svg.querySelector('g.notes, line.playhead');
  for (const node of old.slice(head, old.length - tail)) node.remove();
  for (const node of made.slice(head, made.length - tail)) svg.insertBefore(document.importNode(node, true), before);
  return [...fresh.children].filter((node) => node.matches('g.notes'));
}

// One group of notes per channel, in the frame's order and colours.
function patchGroups(svg, freshGroups, channels) {
  const groups = [...svg.querySelectorAll(':scope > g.notes')];
  for (const group of groups.slice(freshGroups.length)) group.remove();
  freshGroups.forEach((fresh, index) => {
    let group = groups[index];
    if (!group) {
      group = document.createElementNS(SVG, 'g');
      group.setAttribute('class', 'notes');
      svg.insertBefore(group, svg.querySelector('line.playhead'));
    }
    if (group.getAttribute('fill') !== fresh.getAttribute('fill'))
      group.setAttribute('fill', fresh.getAttribute('fill'));
    group.dataset.channel = channels[index];
  });
  return [...svg.querySelectorAll(':scope > g.notes')];
}

function setIfChanged(node, name, value) {
  const text = String(value);
  if (node.getAttribute(name) !== text) node.setAttribute(name, text);
}

// Each group's rectangles made to stand for its notes, the same element
// kept for the same place in the group.
function drawNotes(groups, timeline) {
  const byChannel = new Map(groups.map((group) => [Number(group.dataset.channel), []]));
  for (const note of timeline.notes) byChannel.get(note.channel)?.push(note);
  const rects = [];
  for (const group of groups) {
    const notes = byChannel.get(Number(group.dataset.channel));
    const drawn = group.children;
    while (drawn.length > notes.length) drawn[drawn.length - 1].remove();
    notes.forEach((note, index) => {
      let rect = drawn[index];
      if (!rect) {
        rect = document.createElementNS(SVG, 'rect');
        group.append(rect);
      }
      setIfChanged(rect, 'x', note.x);
      setIfChanged(rect, 'y', note.y);
      setIfChanged(rect, 'width', note.width);
      setIfChanged(rect, 'height', timeline.note_height);
      if (note.opacity < 1) setIfChanged(rect, 'opacity', note.opacity);
      else if (rect.hasAttribute('opacity')) rect.removeAttribute('opacity');
      rects.push(rect);
    });
  }
  return rects;
}

// The roll of `shown`; while the source has a mistake the last roll stays,
// and a note on it says it is of the last version that compiled.
export function showRoll(shown) {
  state.stale = !shown.frame && state.timeline !== null;
  $('roll-stale').hidden = !state.stale;
  if (!shown.frame) return;
  let svg = $('roll').querySelector('svg');
  if (!svg) {
    svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('aria-hidden', 'true');
    $('roll').append(svg);
  }
  if (shown.frame !== state.frameText) {
    state.frameText = shown.frame;
    state.groups = patchGroups(svg, patchFrame(svg, shown.frame), shown.timeline.channels);
  }
  state.rects = drawNotes(state.groups, shown.timeline);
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
    const rect = state.rects[index];
    if (rect && rect.classList.contains('current') !== on) rect.classList.toggle('current', on);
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
  for (const note of notes) {
    if (note.start <= seconds && (!before || note.start >= before.t)) before = { t: note.start, x: note.x };
    if (note.start > seconds && (!after || note.start < after.t)) after = { t: note.start, x: note.x };
  }
  if (!before) return null;
  if (!after) {
    const last = notes.reduce((most, note) => Math.max(most, note.x + note.width), 0);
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
      line = document.createElementNS(SVG, 'line');
      line.setAttribute('class', 'playhead');
      line.setAttribute('y1', '0');
      svg.append(line);
    }
    setIfChanged(line, 'y2', svg.getAttribute('height'));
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
    const rect = event.target.closest?.('g.notes rect');
    const note = rect ? state.timeline?.notes[state.rects.indexOf(rect)] : undefined;
    if (note?.line) moveTo(view, note.line, note.column, note.length);
  });
}
