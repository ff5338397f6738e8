// The playground page: an editor for MML, its diagnostics and piano roll
// redrawn on every edit, playing through WebAudio, downloads and share links.
// Everything it shows comes from the kvmc module (window.kvmc); the page only
// places it: byte columns become editor positions, SVG notes become clicks.
import { EditorState, StateEffect, StateField, RangeSetBuilder } from '@codemirror/state';
import {
  Decoration, EditorView, ViewPlugin, drawSelection, highlightActiveLine, hoverTooltip, keymap, lineNumbers,
} from '@codemirror/view';
import { defaultKeymap, history as undoHistory, historyKeymap } from '@codemirror/commands';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import loadKvmc from 'kvmc';
import wasmBinary from 'kvmc-wasm';
import grammar from 'mml-grammar';
import example from 'mml-example';
import { compileGrammar } from './grammar.mjs';

const FILE = 'song.mml';
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const $ = (id) => document.getElementById(id);

const kvmc = await loadKvmc({ wasmBinary });
window.kvmc = kvmc;

// ---- Byte columns (the compiler's) and editor positions.

function byteLength(text) {
  return encoder.encode(text).length;
}

// The editor position of byte column `column` (from 1) of line `number`.
function positionOf(doc, number, column) {
  const line = doc.line(Math.min(Math.max(number, 1), doc.lines));
  const bytes = encoder.encode(line.text);
  const prefix = decoder.decode(bytes.subarray(0, Math.max(column - 1, 0)));
  return line.from + Math.min(prefix.length, line.length);
}

function byteColumnAt(doc, pos) {
  const line = doc.lineAt(pos);
  return { line: line.number, column: byteLength(line.text.slice(0, pos - line.from)) + 1 };
}

// ---- Syntax colours: the editor files' grammar, a class per scope.

const SCOPE_CLASSES = [
  ['keyword.control.channel', 'mml-channel'],
  ['entity.name.tag.note', 'mml-note'],
  ['entity.name.tag.rest', 'mml-rest'],
  ['constant.numeric.length', 'mml-length'],
  ['constant.numeric', 'mml-number'],
  ['keyword', 'mml-command'],
  ['entity.name.constant', 'mml-definition'],
  ['comment', 'mml-comment'],
  ['punctuation', 'mml-punctuation'],
  ['invalid', 'mml-invalid'],
];
const spansOf = compileGrammar(grammar);
const marks = new Map(SCOPE_CLASSES.map(([, name]) => [name, Decoration.mark({ class: name })]));
const classOf = (scope) => SCOPE_CLASSES.find(([prefix]) => scope.startsWith(prefix))?.[1];

function colours(view) {
  const builder = new RangeSetBuilder();
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = view.state.doc.lineAt(pos);
      const spans = spansOf(line.text).sort((a, b) => a.from - b.from || b.to - a.to);
      let end = 0;
      for (const span of spans) {
        const name = classOf(span.scope);
        if (!name || span.from < end) continue;
        builder.add(line.from + span.from, line.from + span.to, marks.get(name));
        end = span.to;
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

const syntaxColours = ViewPlugin.fromClass(
  class {
    constructor(view) { this.decorations = colours(view); }
    update(update) {
      if (update.docChanged || update.viewportChanged) this.decorations = colours(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

// ---- The tokens being played, marked in the editor.

const setPlaying = StateEffect.define();
const playingMark = Decoration.mark({ class: 'mml-playing' });
const playingField = StateField.define({
  create: () => Decoration.none,
  update(marks, transaction) {
    marks = marks.map(transaction.changes);
    for (const effect of transaction.effects) if (effect.is(setPlaying)) marks = effect.value;
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// ---- The state of the page.

const state = {
  shown: null,   // the module's view of the current source
  rollText: '',  // the SVG shown
  rects: [],     // the roll's note rectangles, in the order of shown.timeline.notes
  timings: [],   // milliseconds from an edit to its diagnostics and roll
  moduleTimings: [], // of which in the module's view
  audio: null,
  playing: null, // {source, startedAt, buffer, frame}
  lastWav: null,
  lastBuffer: null,
};
window.playground = state;

function setStatus(text) {
  $('status').textContent = text;
}

// ---- Diagnostics: squiggles and the problems list.

function problemLine(entry, severity) {
  const where = entry.line ? `${entry.line}:${entry.column} ` : '';
  return `${where}${severity}: ${entry.message}`;
}

function showDiagnostics(view, check) {
  // Most edits change nothing here: the list and the squiggles stay.
  const said = JSON.stringify(check.diagnostics);
  if (said === state.diagnosticsText) return;
  state.diagnosticsText = said;
  const doc = view.state.doc;
  const found = [];
  const list = $('problems');
  list.replaceChildren();
  const item = (text, className, entry) => {
    const li = document.createElement('li');
    li.textContent = text;
    li.className = className;
    if (entry.line) li.addEventListener('click', () => moveTo(view, entry.line, entry.column, entry.length ?? 1));
    list.append(li);
  };
  for (const diagnostic of check.diagnostics) {
    item(problemLine(diagnostic, diagnostic.severity), diagnostic.severity, diagnostic);
    // An error's note (what was read and what is wanted) stands at its place.
    const notes = diagnostic.note ? [{ ...diagnostic, message: diagnostic.note }] : [];
    for (const note of notes) item(problemLine(note, 'note'), 'note', note);
    const line = diagnostic.line ?? 1;
    const from = positionOf(doc, line, diagnostic.column ?? 1);
    const to = Math.max(positionOf(doc, line, (diagnostic.column ?? 1) + (diagnostic.length ?? 1)), from);
    const noteText = notes.map((note) => `\n${problemLine(note, 'note')}`).join('');
    found.push({ from, to, severity: diagnostic.severity, message: diagnostic.message + noteText, source: diagnostic.code });
  }
  view.dispatch(setDiagnostics(view.state, found));
}

function moveTo(view, line, column, length) {
  const from = positionOf(view.state.doc, line, column);
  const to = positionOf(view.state.doc, line, column + length);
  view.dispatch({ selection: { anchor: from, head: to }, scrollIntoView: true });
  view.focus();
}

// ---- The roll.

function showRoll(shown) {
  if (!shown.roll) return; // the last roll stays while the source has a mistake
  if (shown.roll !== state.rollText) {
    state.rollText = shown.roll;
    $('roll').innerHTML = shown.roll.replace(/^<\?xml[^>]*>\s*/, '');
    const svg = $('roll').querySelector('svg');
    svg.setAttribute('aria-hidden', 'true');
    state.rects = [...svg.querySelectorAll('g.notes rect')];
    state.rects.forEach((rect, index) => { rect.dataset.note = index; });
  }
  state.timeline = shown.timeline;
}

// The notes whose token holds the editor's cursor.
function markCursorNotes(view) {
  if (!state.timeline) return;
  const { line, column } = byteColumnAt(view.state.doc, view.state.selection.main.head);
  state.timeline.notes.forEach((note, index) => {
    const on = note.line === line && column >= note.column && column <= note.column + note.length;
    state.rects[index]?.classList.toggle('current', on);
  });
}

function refresh(view) {
  const started = performance.now();
  const shown = kvmc.view(view.state.doc.toString(), { file: FILE });
  state.moduleTimings.push(performance.now() - started);
  state.shown = shown;
  showDiagnostics(view, shown.check);
  showRoll(shown);
  markCursorNotes(view);
  state.timings.push(performance.now() - started);
  view.dom.dispatchEvent(new Event('kvmc-refreshed'));
}

// ---- Playing.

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
    const last = state.rects.reduce((most, rect) => Math.max(most, Number(rect.getAttribute('x')) + Number(rect.getAttribute('width'))), 0);
    after = { t: state.timeline.seconds, x: last };
  }
  return after.t > before.t ? before.x + ((after.x - before.x) * (seconds - before.t)) / (after.t - before.t) : before.x;
}

function frame(view) {
  const playing = state.playing;
  if (!playing) return;
  const seconds = state.audio.currentTime - playing.startedAt;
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
    if (x !== null) { line.setAttribute('x1', x); line.setAttribute('x2', x); }
  }
  const builder = [];
  (state.timeline?.notes ?? []).forEach((note, index) => {
    const on = note.start <= seconds && seconds < note.end;
    state.rects[index]?.classList.toggle('sounding', on);
    if (on && note.line) {
      const from = positionOf(view.state.doc, note.line, note.column);
      builder.push(playingMark.range(from, positionOf(view.state.doc, note.line, note.column + note.length)));
    }
  });
  builder.sort((a, b) => a.from - b.from);
  view.dispatch({ effects: setPlaying.of(Decoration.set(builder, true)) });
  playing.frame = requestAnimationFrame(() => frame(view));
}

function stop(view) {
  const playing = state.playing;
  if (!playing) return;
  state.playing = null;
  playing.source.onended = null;
  playing.source.stop();
  cancelAnimationFrame(playing.frame);
  $('roll').querySelector('line.playhead')?.remove();
  for (const rect of state.rects) rect.classList.remove('sounding');
  view.dispatch({ effects: setPlaying.of(Decoration.none) });
  $('stop').disabled = true;
  setStatus('Stopped');
}

async function play(view) {
  stop(view);
  const source = view.state.doc.toString();
  let wav;
  let from;
  try {
    wav = kvmc.wav(source, undefined, { file: FILE });
    const cursor = byteColumnAt(view.state.doc, view.state.selection.main.head);
    from = kvmc.barStart(source, cursor.line, cursor.column).seconds;
  } catch (error) {
    setStatus(error.message.split('\n')[0]);
    return;
  }
  state.lastWav = wav;
  const rate = new DataView(wav.buffer, wav.byteOffset).getUint32(24, true); // the WAV header's rate
  if (!state.audio || state.audio.sampleRate !== rate) {
    await state.audio?.close();
    state.audio = new AudioContext({ sampleRate: rate });
  }
  await state.audio.resume();
  const buffer = await state.audio.decodeAudioData(wav.slice().buffer);
  state.lastBuffer = buffer;
  const node = state.audio.createBufferSource();
  node.buffer = buffer;
  node.connect(state.audio.destination);
  node.onended = () => stop(view);
  node.start(0, Math.min(from, buffer.duration));
  state.playing = { source: node, startedAt: state.audio.currentTime - from, frame: 0 };
  $('stop').disabled = false;
  setStatus(`Playing from ${from.toFixed(2)} s`);
  frame(view);
}

// ---- Downloads and the share link.

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function downloadWith(view, make, name, type) {
  try {
    download(make(view.state.doc.toString()), name, type);
    setStatus(`Saved ${name}`);
  } catch (error) {
    setStatus(error.message.split('\n')[0]);
  }
}

function base64url(bytes) {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(plain, (c) => c.charCodeAt(0));
}

async function through(bytes, transform) {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(transform)).arrayBuffer());
}

async function shareLink(view) {
  const packed = await through(encoder.encode(view.state.doc.toString()), new CompressionStream('deflate'));
  const url = `${location.href.split('#')[0]}#mml=${base64url(packed)}`;
  history.replaceState(null, '', url);
  try {
    await navigator.clipboard.writeText(url);
    setStatus('Link copied; it is also in the address bar');
  } catch {
    setStatus('The link is in the address bar');
  }
  return url;
}

async function sharedSource() {
  const match = /^#mml=([A-Za-z0-9_-]*)$/.exec(location.hash);
  if (!match) return null;
  try {
    return decoder.decode(await through(fromBase64url(match[1]), new DecompressionStream('deflate')));
  } catch {
    setStatus('The link holds no song');
    return null;
  }
}

// ---- The page.

const hover = hoverTooltip((view, pos) => {
  const { line, column } = byteColumnAt(view.state.doc, pos);
  const found = kvmc.hover(view.state.doc.toString(), line, column);
  if (!found) return null;
  return {
    pos: positionOf(view.state.doc, found.line, found.column),
    end: positionOf(view.state.doc, found.line, found.column + found.length),
    create() {
      const dom = document.createElement('pre');
      dom.className = 'mml-hover';
      dom.textContent = found.text;
      return { dom };
    },
  };
});

const view = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: (await sharedSource()) ?? example,
    extensions: [
      lineNumbers(),
      undoHistory(),
      drawSelection(),
      highlightActiveLine(),
      lintGutter(),
      syntaxColours,
      playingField,
      hover,
      keymap.of([{ key: 'Mod-Enter', run: (v) => { play(v); return true; } }, ...defaultKeymap, ...historyKeymap]),
      EditorView.contentAttributes.of({ 'aria-label': 'MML source' }),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) refresh(update.view);
        else if (update.selectionSet) markCursorNotes(update.view);
      }),
    ],
  }),
});
state.view = view;

$('play').addEventListener('click', () => play(view));
$('stop').addEventListener('click', () => stop(view));
$('download-song').addEventListener('click', () => downloadWith(view, (source) => {
  const made = kvmc.compile(source);
  if (made.status !== 0) throw new Error(made.message.trim());
  return made.song;
}, 'song.bin', 'application/octet-stream'));
$('download-midi').addEventListener('click', () => downloadWith(view, (source) => kvmc.midi(source, { file: FILE }), 'song.mid', 'audio/midi'));
$('download-wav').addEventListener('click', () => downloadWith(view, (source) => kvmc.wav(source, undefined, { file: FILE }), 'song.wav', 'audio/wav'));
$('share').addEventListener('click', () => shareLink(view));
$('roll').addEventListener('click', (event) => {
  const index = event.target.closest?.('rect[data-note]')?.dataset.note;
  const note = index !== undefined ? state.timeline?.notes[Number(index)] : undefined;
  if (note?.line) moveTo(view, note.line, note.column, note.length);
});
document.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && !view.hasFocus) { event.preventDefault(); play(view); }
  if (event.key === 'Escape' && state.playing) stop(view);
});
// A MIDI file dropped on the page is imported as kvmtool import does: its
// source takes the editor's place, and the status says what the import found.
async function importDropped(view, file) {
  try {
    const imported = kvmc.importMidi(new Uint8Array(await file.arrayBuffer()), { file: file.name });
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: imported.mml } });
    const warned = imported.warnings.length ? `; ${imported.warnings.join('; ')}` : '';
    setStatus(`Imported ${file.name}${warned}`);
  } catch (error) {
    setStatus(error.message);
  }
}
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  const file = event.dataTransfer?.files?.[0];
  if (!file) return;
  event.preventDefault();
  importDropped(view, file);
});
window.addEventListener('hashchange', async () => {
  const source = await sharedSource();
  if (source !== null) view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: source } });
});

refresh(view);
state.timings.length = 0;
state.ready = performance.now();
document.body.dataset.ready = 'true';
