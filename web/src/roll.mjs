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
const scratch = document.createElementNS(SVG, 'svg'); // where the frame's new elements are parsed
const WIDTH_STEP = 256; // pixels: the drawing's width is a multiple of it

// The frame as the roll writes it, an element to a line: the root's
// attributes, the lines of the elements before the groups of notes, and each
// group's fill (a group is opened and closed on two lines).
function frameParts(text) {
  const lines = text.split('\n');
  const root = Object.fromEntries(attributesOf(lines[1]));
  const elements = [];
  const fills = [];
  for (const line of lines.slice(2)) {
    if (line.startsWith('<g class="notes"')) fills.push(Object.fromEntries(attributesOf(line)).fill);
    else if (fills.length || line.startsWith('</svg')) continue;
    else if (line.startsWith('<') || !elements.length) elements.push(line);
    else elements[elements.length - 1] += `\n${line}`; // a title that holds a line break
  }
  return { root, elements, fills };
}

function attributesOf(line) {
  return [...line.slice(0, line.indexOf('>')).matchAll(/ ([\w-]+)="([^"]*)"/g)].map((match) => match.slice(1));
}

// An element's line, for a change in place: split at its quotes (the values
// of its attributes at odd places), its shape (its tag, class and the names of
// its attributes) and what it holds, plain text or not, and the plain text
// of a title where it holds one and nothing else (a channel's end); null
// where a value holds an entity, which the page would have to read.
const TITLE = /^<title>([^<&]*)<\/title>$/;
function partsOf(line) {
  const split = line.split('"');
  const last = split.length - 1;
  const end = split[last].indexOf('>');
  let shape = '';
  for (let k = 0; k < last; k += 2) {
    if (split[k + 1].includes('&')) return null;
    shape += split[k].endsWith(' class=') ? split[k] + split[k + 1] : split[k];
  }
  shape += split[last].slice(0, end);
  const held = split[last][end - 1] === '/' ? '' : split[last].slice(end + 1, split[last].lastIndexOf('</'));
  return { split, shape, held, plain: !/[<&]/.test(held), title: TITLE.exec(held)?.[1] };
}

// Whether the element of `before` (a line's parts) can become that of
// `after` in place: the same shape, holding the same, plain text or a title.
const changesInPlace = (before, after) =>
  before !== null &&
  after !== null &&
  before.shape === after.shape &&
  (before.held === after.held ||
    (before.plain && after.plain) ||
    (before.title !== undefined && after.title !== undefined));

// The name of the attribute whose value follows `before` (` x=`).
const attributeBefore = (before) => before.slice(before.lastIndexOf(' ') + 1, -1);

// Changes `node`, the element of `before`, into that of `after` (parts of the same shape).
function changeInPlace(node, before, after) {
  for (let k = 1; k < after.split.length; k += 2) {
    if (after.split[k] !== before.split[k]) node.setAttribute(attributeBefore(after.split[k - 1]), after.split[k]);
  }
  if (after.held === before.held) return;
  if (after.title !== undefined) node.firstElementChild.textContent = after.title;
  else node.textContent = after.held;
}

// The element of a line's parts, made without the parser where it holds
// plain text or a title (a bar's number, a shaded end, a channel's end:
// most lines that come); null else.
function madeOf(parts) {
  if (!parts || !(parts.plain || parts.title !== undefined)) return null;
  const opening = parts.split[0];
  if (!opening.includes(' ')) return null;
  const node = document.createElementNS(SVG, opening.slice(1, opening.indexOf(' ')));
  for (let k = 1; k < parts.split.length; k += 2)
    node.setAttribute(attributeBefore(parts.split[k - 1]), parts.split[k]);
  if (parts.title !== undefined) {
    node.append(document.createElementNS(SVG, 'title'));
    node.firstChild.textContent = parts.title;
  } else if (parts.held) {
    node.textContent = parts.held;
  }
  return node;
}

// How far on from `from` (up to LOOK_AHEAD lines, short of `end`) `lines`
// holds `line`, or -1.
const LOOK_AHEAD = 8;
function ahead(lines, from, end, line) {
  for (let k = from + 1; k < Math.min(end, from + 1 + LOOK_AHEAD); k += 1) if (lines[k] === line) return k;
  return -1;
}

// Makes the roll's SVG the frame `text`: the root's size, then its elements
// as the lines changed. Walked side by side, an equal line keeps its element,
// and one of the same shape (a bar line moved) is changed in place, the
// attributes that differ; else a few lines gone or come (a bar more, a shaded
// end) are taken out or put in, or the element is made anew.
function patchFrame(svg, text) {
  const { root, elements, fills } = frameParts(text);
  // The drawing's width in steps, blank on the right: a song a note longer
  // or shorter seldom changes it, and a change of it lays out every element.
  const width = String(Math.ceil(Number(root.width) / WIDTH_STEP) * WIDTH_STEP);
  const size = { width, height: root.height, viewBox: `0 0 ${width} ${root.height}` };
  for (const name of ['width', 'height', 'viewBox']) {
    if (svg.getAttribute(name) !== size[name]) svg.setAttribute(name, size[name]);
  }
  const old = state.frameLines;
  const nodes = state.frameNodes;
  // Each line's parts, read when first needed and kept with the frame.
  const oldParts = state.frameParts;
  const nowParts = new Array(elements.length);
  const partsAt = (lines, parts, k) => {
    if (parts[k] === undefined) parts[k] = partsOf(lines[k]);
    return parts[k];
  };
  const now = new Array(elements.length).fill(null); // the element of each line kept, or null
  const made = []; // the lines made anew: [line, the element it replaces or null]
  let i = 0;
  let j = 0;
  while (j < elements.length) {
    if (i < old.length && old[i] === elements[j]) {
      nowParts[j] = oldParts[i];
      now[j++] = nodes[i++];
      continue;
    }
    const before = i < old.length ? partsAt(old, oldParts, i) : null;
    const after = partsAt(elements, nowParts, j);
    if (changesInPlace(before, after)) {
      changeInPlace(nodes[i], before, after);
      now[j++] = nodes[i++];
      continue;
    }
    const gone = ahead(old, i, old.length, elements[j]);
    const come = i < old.length ? ahead(elements, j, elements.length, old[i]) : -1;
    if (gone >= 0 && (come < 0 || gone - i <= come - j)) {
      while (i < gone) nodes[i++].remove();
    } else if (come >= 0) {
      while (j < come) made.push([j++, null]);
    } else {
      made.push([j++, i < old.length ? nodes[i++] : null]);
    }
  }
  while (i < old.length) nodes[i++].remove();
  if (made.length) {
    // The lines the page cannot make itself go through the parser, together.
    const parsed = made.map(([k]) => madeOf(partsAt(elements, nowParts, k)));
    const hard = made.filter((_, m) => !parsed[m]);
    if (hard.length) {
      scratch.innerHTML = hard.map(([k]) => elements[k]).join('');
      const children = [...scratch.children];
      parsed.forEach((node, m) => {
        if (!node) parsed[m] = children.shift();
      });
    }
    // Last first, each before the element that follows it.
    for (let m = made.length - 1; m >= 0; m -= 1) {
      const [k, replaced] = made[m];
      if (replaced) replaced.replaceWith(parsed[m]);
      else svg.insertBefore(parsed[m], now[k + 1] ?? svg.querySelector('g.notes, line.playhead'));
      now[k] = parsed[m];
    }
  }
  state.frameLines = elements;
  state.frameParts = nowParts;
  state.frameNodes = now;
  return fills;
}

// One group of notes per channel, in the frame's order and colours, each
// scaled from the timeline's ticks to the roll's pixels.
function patchGroups(svg, fills, { channels, plot_left: left, pixels_per_tick: scale }) {
  const transform = `translate(${left} 0) scale(${scale} 1)`;
  for (const group of state.groups.slice(fills.length)) group.remove();
  const groups = state.groups.slice(0, fills.length);
  fills.forEach((fill, index) => {
    if (!groups[index]) {
      groups[index] = document.createElementNS(SVG, 'g');
      groups[index].setAttribute('class', 'notes');
      svg.insertBefore(groups[index], svg.querySelector('line.playhead'));
    }
    setIfChanged(groups[index], 'fill', fill);
    setIfChanged(groups[index], 'transform', transform);
    setIfChanged(groups[index], 'data-channel', channels[index]);
  });
  return groups;
}

// Where each of a note's fields stands among the timeline's values (and
// of its token's among the tokens), and how many values (tokens) a note has.
function fieldsOf(timeline) {
  const at = { stride: timeline.fields.length, tokenStride: timeline.token_fields.length };
  timeline.fields.forEach((field, index) => {
    at[field] = index;
  });
  timeline.token_fields.forEach((field, index) => {
    at[field] = index;
  });
  return at;
}

// Note `index` of the timeline shown, as an object with the fields the page
// tells (line 0: no token).
function noteAt(index) {
  const { values, tokens } = state.timeline;
  const at = fieldsOf(state.timeline);
  const note = {};
  for (const field of ['channel', 'key', 'start', 'end']) note[field] = values[index * at.stride + at[field]];
  for (const field of ['line', 'column', 'length']) note[field] = tokens[index * at.tokenStride + at[field]];
  return note;
}

// A note's rectangle, drawn a tick to a unit: its group scales the ticks
// to the roll's pixels, so a roll narrowed or widened moves no note.
// Its lengths are set as numbers, which is quicker than as attributes' text.
function drawRect(rect, values, from, at, height) {
  rect.x.baseVal.value = values[from + at.tick];
  rect.y.baseVal.value = values[from + at.y];
  rect.width.baseVal.value = values[from + at.ticks_wide];
  if (height !== undefined) rect.height.baseVal.value = height;
  const opacity = values[from + at.opacity];
  if (opacity < 1) rect.setAttribute('opacity', opacity);
  else rect.removeAttribute('opacity');
}

// Whether note `from` of `values` is drawn as note `old` of `before`.
const drawnAlike = (values, from, before, old, at) =>
  values[from + at.tick] === before[old + at.tick] &&
  values[from + at.y] === before[old + at.y] &&
  values[from + at.ticks_wide] === before[old + at.ticks_wide] &&
  values[from + at.opacity] === before[old + at.opacity];

// Each group's rectangles made to stand for its notes, the same element kept
// for the same place in the group, and a rectangle's attributes set only where
// the note drawn there before, `drawn` (the values and each group's first
// note), is drawn otherwise. The notes come channel by channel in the groups'
// order.
function drawNotes(groups, timeline, drawn) {
  const { values } = timeline;
  const at = fieldsOf(timeline);
  const count = values.length / at.stride;
  const rects = [];
  const firsts = [];
  let index = 0;
  groups.forEach((group, g) => {
    const channel = Number(group.dataset.channel);
    const first = index;
    while (index < count && values[index * at.stride + at.channel] === channel) index += 1;
    firsts.push(first);
    const notes = index - first;
    const same = drawn !== null && g < drawn.firsts.length && drawn.height === timeline.note_height;
    const before = same ? drawn.firsts[g] : 0;
    const had = same ? (drawn.firsts[g + 1] ?? drawn.values.length / at.stride) - before : 0;
    const shown = group.children;
    while (shown.length > notes) shown[shown.length - 1].remove();
    for (let n = 0; n < notes; n += 1) {
      const from = (first + n) * at.stride;
      let rect = shown[n];
      if (!rect) {
        rect = document.createElementNS(SVG, 'rect');
        drawRect(rect, values, from, at, timeline.note_height);
        group.append(rect);
      } else if (n >= had) {
        drawRect(rect, values, from, at, timeline.note_height);
      } else if (!drawnAlike(values, from, drawn.values, (before + n) * at.stride, at)) {
        drawRect(rect, values, from, at);
      }
      rects.push(rect);
    }
  });
  state.drawn = { values, firsts, height: timeline.note_height };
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
    const groups = patchGroups(svg, patchFrame(svg, shown.frame), shown.timeline);
    // A group that now draws another channel keeps its rectangles, which are redrawn.
    if (groups.some((group, g) => group !== state.groups[g] || group.dataset.channel !== state.channels?.[g])) {
      state.drawn = null;
    }
    state.groups = groups;
    state.channels = groups.map((group) => group.dataset.channel);
  }
  // A view of the same song shares its values: its notes are drawn already.
  if (shown.timeline.values !== state.drawn?.values) state.rects = drawNotes(state.groups, shown.timeline, state.drawn);
  state.timeline = shown.timeline;
}

const seconds = (value) => `${value.toFixed(2)} s`;

// The roll's text: how many notes on which channels over how long, and the
// notes whose token holds the cursor.
function describe(under) {
  const { values, seconds: length } = state.timeline;
  const at = fieldsOf(state.timeline);
  const channels = new Set();
  for (let from = at.channel; from < values.length; from += at.stride) channels.add(values[from]);
  const said = [
    `${counted(values.length / at.stride, 'note')} on channels ${[...channels].sort((a, b) => a - b).join(', ')}, ${seconds(length)}.`,
  ];
  for (const note of under.map(noteAt)) {
    said.push(
      `At the cursor: channel ${note.channel}, key ${note.key}, from ${seconds(note.start)} to ${seconds(note.end)}.`,
    );
  }
  return said.join(' ');
}

// Gives `name` to the rectangles of the notes `indexes` and takes it from the
// others that had it (`had`, as this returns them).
function classNotes(name, had, indexes) {
  const rects = indexes.map((index) => state.rects[index]).filter(Boolean);
  const now = new Set(rects);
  for (const rect of had) if (!now.has(rect)) rect.classList.remove(name);
  for (const rect of rects) if (!rect.classList.contains(name)) rect.classList.add(name);
  return rects;
}

// The notes whose token holds the editor's cursor, marked and told.
export function markCursorNotes(view) {
  if (!state.timeline) return;
  const { line, column } = byteColumnAt(view.state.doc, view.state.selection.main.head);
  const { tokens } = state.timeline;
  const at = fieldsOf(state.timeline);
  const under = [];
  for (let index = 0, from = 0; from < tokens.length; index += 1, from += at.tokenStride) {
    const start = tokens[from + at.column];
    if (tokens[from + at.line] === line && column >= start && column <= start + tokens[from + at.length]) {
      under.push(index);
    }
  }
  state.current = classNotes('current', state.current, under);
  const text = describe(under);
  if ($('roll-summary').textContent !== text) $('roll-summary').textContent = text;
}

function playheadAt(seconds) {
  // Between two note starts the playhead moves evenly across the roll.
  const { values } = state.timeline ?? { values: [] };
  const at = state.timeline ? fieldsOf(state.timeline) : null;
  let before = null;
  let after = null;
  let last = 0;
  for (let from = 0; from < values.length; from += at.stride) {
    const t = values[from + at.start];
    const x = values[from + at.x];
    if (t <= seconds && (!before || t >= before.t)) before = { t, x };
    if (t > seconds && (!after || t < after.t)) after = { t, x };
    last = Math.max(last, x + values[from + at.width]);
  }
  if (!before) return null;
  if (!after) after = { t: state.timeline.seconds, x: last };
  return after.t > before.t
    ? before.x + ((after.x - before.x) * (seconds - before.t)) / (after.t - before.t)
    : before.x;
}

function setIfChanged(node, name, value) {
  const text = String(value);
  if (node.getAttribute(name) !== text) node.setAttribute(name, text);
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
  if (state.timeline) {
    const { values } = state.timeline;
    const at = fieldsOf(state.timeline);
    for (let index = 0, from = 0; from < values.length; index += 1, from += at.stride) {
      if (values[from + at.start] <= seconds && seconds < values[from + at.end]) sounding.push(index);
    }
  }
  state.sounding = classNotes('sounding', state.sounding, sounding);
  return sounding.map(noteAt);
}

export function clearPlaying() {
  $('roll').querySelector('line.playhead')?.remove();
  state.sounding = classNotes('sounding', state.sounding, []);
}

// A note clicked puts the cursor on its token.
export function followClicks(view) {
  $('roll').addEventListener('click', (event) => {
    const rect = event.target.closest?.('g.notes rect');
    const index = rect ? state.rects.indexOf(rect) : -1;
    const note = index >= 0 ? noteAt(index) : undefined;
    if (note?.line) moveTo(view, note.line, note.column, note.length);
  });
}
