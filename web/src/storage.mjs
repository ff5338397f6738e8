// Files and keeping: the source kept in this browser as it is typed and
// brought back on reload, Open (a chooser, or a file dropped on the page)
// and Save of the source, the song file, MIDI and WAV downloaded, and a MIDI
// file opened imported as `kvmtool import` does.
import { replaceText } from './editor.mjs';
import { kvmc } from './module.mjs';
import { $, setStatus, state } from './state.mjs';
import { encoder } from './text.mjs';

// ---- The source kept in this browser, one for each page's address.

const KEPT_KEY = `kvmc-playground:${location.pathname}`;

// The kept {name, source, meter}, or null.
export function keptSource() {
  try {
    const kept = JSON.parse(localStorage.getItem(KEPT_KEY));
    return typeof kept?.source === 'string' ? kept : null;
  } catch {
    return null;
  }
}

export function keep(source) {
  try {
    localStorage.setItem(KEPT_KEY, JSON.stringify({ name: state.name, source, meter: state.meter }));
  } catch {
    setStatus('This browser does not keep the source (its storage is off or full): Save it to keep it');
  }
}

// ---- Downloads.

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

const stem = () => state.name.replace(/\.[^.]*$/, '') || 'song';

function downloadWith(view, make, suffix, type) {
  const name = `${stem()}${suffix}`;
  try {
    download(make(view.state.doc.toString()), name, type);
    setStatus(`Saved ${name}`);
  } catch (error) {
    setStatus(error.message.split('\n')[0]);
  }
}

export function downloadSong(view) {
  downloadWith(
    view,
    (source) => {
      const made = kvmc.compile(source);
      if (made.status !== 0) throw new Error(made.message.trim());
      return made.song;
    },
    '.bin',
    'application/octet-stream',
  );
}

export function downloadMidi(view) {
  downloadWith(view, (source) => kvmc.midi(source, { file: state.name }).midi, '.mid', 'audio/midi');
}

export function downloadWav(view) {
  downloadWith(view, (source) => kvmc.wav(source, undefined, { file: state.name }), '.wav', 'audio/wav');
}

// The source under its name, with the line break of the file it came from.
export function save(view) {
  download(encoder.encode(view.state.doc.toJSON().join(state.lineBreak)), state.name, 'text/plain');
  setStatus(`Saved ${state.name}`);
}

// ---- Open.

const MIDI_MAGIC = [0x4d, 0x54, 0x68, 0x64]; // "MThd"
const isMidi = (file, bytes) => MIDI_MAGIC.every((byte, i) => bytes[i] === byte) || /\.midi?$/i.test(file.name);

// A MIDI file is imported; any other file is opened as MML text.
export async function openFile(view, file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (isMidi(file, bytes)) {
    const warned = (warnings) => (warnings?.length ? `; ${warnings.join('; ')}` : '');
    let imported;
    try {
      imported = kvmc.importMidi(bytes, { file: file.name });
    } catch (error) {
      setStatus(`${error.message}${warned(error.warnings)}`);
      return;
    }
    state.name = `${file.name.replace(/\.[^.]*$/, '')}.mml`;
    state.lineBreak = '\n';
    replaceText(view, imported.mml, `Imported ${file.name}${warned(imported.warnings)}`);
    return;
  }
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    setStatus(`${file.name} is not UTF-8 text: nothing was opened`);
    return;
  }
  state.name = file.name;
  state.lineBreak = /\r\n|\r|\n/.exec(text)?.[0] ?? '\n';
  replaceText(view, text, `Opened ${file.name}`);
}

// Open's chooser, and a file dropped anywhere on the page: opened, never
// pasted into the text where it fell.
export function acceptFiles(view) {
  const chooser = $('open-file');
  $('open').addEventListener('click', () => chooser.click());
  chooser.addEventListener('change', () => {
    const file = chooser.files?.[0];
    chooser.value = '';
    if (file) openFile(view, file);
  });
  const carriesFiles = (event) => event.dataTransfer?.types?.includes('Files');
  window.addEventListener(
    'dragover',
    (event) => {
      if (carriesFiles(event)) event.preventDefault();
    },
    true,
  );
  window.addEventListener(
    'drop',
    (event) => {
      const file = event.dataTransfer?.files?.[0];
      if (!file) return;
      event.preventDefault();
      event.stopPropagation();
      openFile(view, file);
    },
    true,
  );
}
