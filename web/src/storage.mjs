// Files in and out: the song file, MIDI and WAV downloaded, and a MIDI file
// dropped on the page imported as `kvmtool import` does.
import { kvmc } from './module.mjs';
import { setStatus, state } from './state.mjs';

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

export function downloadSong(view) {
  downloadWith(
    view,
    (source) => {
      const made = kvmc.compile(source);
      if (made.status !== 0) throw new Error(made.message.trim());
      return made.song;
    },
    'song.bin',
    'application/octet-stream',
  );
}

export function downloadMidi(view) {
  downloadWith(view, (source) => kvmc.midi(source, { file: state.name }), 'song.mid', 'audio/midi');
}

export function downloadWav(view) {
  downloadWith(view, (source) => kvmc.wav(source, undefined, { file: state.name }), 'song.wav', 'audio/wav');
}

// A MIDI file dropped on the page: its source takes the editor's place, and
// the status says what the import found.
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

export function acceptDrops(view) {
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    const file = event.dataTransfer?.files?.[0];
    if (!file) return;
    event.preventDefault();
    importDropped(view, file);
  });
}
