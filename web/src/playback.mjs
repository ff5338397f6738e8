// Playing: the samples of `kvmtool wav` from the cursor's bar through
// WebAudio, with the roll and the editor following the song.
import { markPlaying } from './editor.mjs';
import { kvmc } from './module.mjs';
import { clearPlaying, showPlaying } from './roll.mjs';
import { $, setStatus, state } from './state.mjs';
import { byteColumnAt } from './text.mjs';

const WAV_RATE_OFFSET = 24; // where a WAV header holds its sample rate

function frame(view) {
  const playing = state.playing;
  if (!playing) return;
  markPlaying(view, showPlaying(state.audio.currentTime - playing.startedAt));
  playing.frame = requestAnimationFrame(() => frame(view));
}

export function stop(view) {
  const playing = state.playing;
  if (!playing) return;
  state.playing = null;
  playing.source.onended = null;
  playing.source.stop();
  cancelAnimationFrame(playing.frame);
  clearPlaying();
  markPlaying(view, []);
  // Stop is disabled now: the focus it had goes to Play, not to the page.
  if (document.activeElement === $('stop')) $('play').focus();
  $('stop').disabled = true;
  setStatus('Stopped');
}

export async function play(view) {
  stop(view);
  const source = view.state.doc.toString();
  let wav;
  let from;
  try {
    wav = kvmc.wav(source, undefined, { file: state.name });
    const cursor = byteColumnAt(view.state.doc, view.state.selection.main.head);
    from = kvmc.barStart(source, cursor.line, cursor.column).seconds;
  } catch (error) {
    setStatus(error.message.split('\n')[0]);
    return;
  }
  state.lastWav = wav;
  const rate = new DataView(wav.buffer, wav.byteOffset).getUint32(WAV_RATE_OFFSET, true);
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
