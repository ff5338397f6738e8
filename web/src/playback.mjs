// Playing: the samples of `kvmtool wav` through WebAudio, with the roll and
// the editor following the song. The muted (or not soloed) channels are left
// out of what is played, never out of a download. A loop plays the bars of
// the selection over until Stop. An edit made while playing is rendered and
// takes over at the next bar line, the song playing on meanwhile.
import { markPlaying } from './editor.mjs';
import { kvmc } from './module.mjs';
import { clearPlaying, showPlaying } from './roll.mjs';
import { $, CHANNELS, setStatus, state } from './state.mjs';
import { byteColumnAt } from './text.mjs';

const WAV_RATE_OFFSET = 24; // where a WAV header holds its sample rate
// How far ahead of the clock a change is scheduled: time for WebAudio to
// start a node on the sample it is given.
const LEAD_SECONDS = 0.05;

// The channels the preview leaves out: the muted ones, and when any channel
// is soloed, every one that is not.
export function silentChannels() {
  const anySolo = state.soloed.includes(true);
  return CHANNELS.filter((channel) => state.muted[channel] || (anySolo && !state.soloed[channel]));
}

// The song of `source` as played: its WAV bytes, their samples and its bar starts.
async function render(source) {
  const wav = kvmc.wav(source, undefined, { file: state.name, silent: silentChannels() });
  const bars = kvmc.view(source, { file: state.name, meter: state.meter }).timeline.bar_starts;
  const rate = new DataView(wav.buffer, wav.byteOffset).getUint32(WAV_RATE_OFFSET, true);
  if (!state.audio || state.audio.sampleRate !== rate) {
    await state.audio?.close();
    state.audio = new AudioContext({ sampleRate: rate });
  }
  const buffer = await state.audio.decodeAudioData(wav.slice().buffer);
  return { source, wav, buffer, bars };
}

// The loop's {first, last} bars, in seconds of `song`: to the next bar's
// start, or the song's end.
function loopSeconds(loop, song) {
  if (!loop) return null;
  const start = Math.min(song.bars[loop.first] ?? song.buffer.duration, song.buffer.duration);
  const end = Math.min(song.bars[loop.last + 1] ?? song.buffer.duration, song.buffer.duration);
  return end > start ? { start, end } : null;
}

// Seconds into the song that `part` (a node started at context time `at`
// from `offset`, looping or not) plays at context time `time`.
function songTime(part, time) {
  const seconds = part.offset + Math.max(time - part.at, 0);
  const loop = part.seconds;
  if (!loop || seconds < loop.end) return seconds;
  return loop.start + ((seconds - loop.start) % (loop.end - loop.start));
}

// Starts `song` at context time `at` from `offset` seconds into it (from
// bar `bar`, when a change takes over at a bar line).
function startPart(view, song, at, offset, bar = null) {
  const playing = state.playing;
  const node = state.audio.createBufferSource();
  node.buffer = song.buffer;
  const seconds = loopSeconds(playing.loop, song);
  if (seconds) {
    node.loop = true;
    node.loopStart = seconds.start;
    node.loopEnd = seconds.end;
  }
  node.connect(state.audio.destination);
  const part = { node, song, at, offset, seconds, bar };
  // The song ends when its last part does, not a part a change took over from.
  node.onended = () => {
    if (state.playing === playing && playing.parts.at(-1) === part) stop(view);
  };
  node.start(at, Math.min(offset, song.buffer.duration));
  playing.parts.push(part);
  playing.scheduled.push({ at, offset, bar, loop: seconds });
  state.lastWav = song.wav;
  state.lastBuffer = song.buffer;
  return part;
}

// The part sounding at context time `time`; the ones it took over from are dropped.
function partAt(playing, time) {
  while (playing.parts.length > 1 && playing.parts[1].at <= time) playing.parts.shift();
  return playing.parts[0];
}

function frame(view) {
  const playing = state.playing;
  if (!playing) return;
  state.position = songTime(partAt(playing, state.audio.currentTime), state.audio.currentTime);
  markPlaying(view, showPlaying(state.position));
  playing.frame = requestAnimationFrame(() => frame(view));
}

export function stop(view) {
  const playing = state.playing;
  if (!playing) return;
  state.playing = null;
  for (const part of playing.parts) {
    part.node.onended = null;
    part.node.stop();
  }
  cancelAnimationFrame(playing.frame);
  clearPlaying();
  markPlaying(view, []);
  // Stop is disabled now: the focus it had goes to Play (or Loop), not to the page.
  if (document.activeElement === $('stop')) $(playing.loop ? 'loop' : 'play').focus();
  $('stop').disabled = true;
  setStatus('Stopped');
}

// The bar that holds editor position `pos`, as the module counts it.
function barAt(view, source, pos) {
  const { line, column } = byteColumnAt(view.state.doc, pos);
  return kvmc.barStart(source, line, column, { meter: state.meter });
}

// Plays from the cursor's bar; with `looping`, the bars of the selection
// over and over, from the first.
export async function play(view, { looping = false } = {}) {
  stop(view);
  const source = view.state.doc.toString();
  let song;
  let from;
  let loop = null;
  try {
    const { from: selFrom, to: selTo, head } = view.state.selection.main;
    from = barAt(view, source, looping ? selFrom : head);
    // A selection that ends on a line's first column holds none of that line.
    if (looping) loop = { first: from.bar, last: barAt(view, source, Math.max(selFrom, selTo)).bar };
    song = await render(source);
  } catch (error) {
    setStatus(error.message.split('\n')[0]);
    return;
  }
  await state.audio.resume();
  state.playing = { parts: [], loop, scheduled: [], frame: 0, changes: 0 };
  const at = state.audio.currentTime + LEAD_SECONDS;
  startPart(view, song, at, from.seconds);
  state.position = from.seconds;
  $('stop').disabled = false;
  if (!loop) setStatus(`Playing from ${from.seconds.toFixed(2)} s`);
  else if (loop.last > loop.first) setStatus(`Looping bars ${loop.first + 1} to ${loop.last + 1} until Stop`);
  else setStatus(`Looping bar ${loop.first + 1} until Stop`);
  frame(view);
}

// The source as it now is takes over from what plays: at the next bar line
// (an edit), or at once (`now`: a channel muted or soloed). A change that
// does not compile leaves the song playing as it was; a change made while
// another is rendered replaces it.
export async function playChange(view, { now = false } = {}) {
  const playing = state.playing;
  if (!playing) return;
  const change = ++playing.changes;
  let song;
  try {
    song = await render(view.state.doc.toString());
  } catch {
    return;
  }
  if (state.playing !== playing || change !== playing.changes) return;
  const ahead = state.audio.currentTime + LEAD_SECONDS;
  // A change scheduled and not yet begun is taken back: this one replaces it.
  while (playing.parts.length > 1 && playing.parts.at(-1).at > ahead) {
    const dropped = playing.parts.pop();
    dropped.node.onended = null;
    dropped.node.stop();
  }
  const current = partAt(playing, ahead);
  const position = songTime(current, ahead);
  let at = ahead;
  let offset = position;
  let bar = null;
  if (!now) {
    const bars = current.song.bars;
    bar = bars.findLastIndex((start) => start <= position) + 1;
    let boundary = bars[bar];
    if (current.seconds && (boundary === undefined || boundary >= current.seconds.end)) {
      // The loop's end is the next bar line: the change begins the loop again.
      boundary = current.seconds.end;
      bar = playing.loop.first;
    }
    // Within the song's last bar: it ends as it was.
    if (boundary === undefined) return;
    at = ahead + (boundary - position);
    offset = song.bars[bar] ?? song.buffer.duration;
  }
  current.node.stop(at);
  startPart(view, song, at, offset, bar);
}
