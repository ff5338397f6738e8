// The page's state, declared in one place: the modules read and write these
// fields and keep nothing of their own between events.
export const state = {
  view: null, // the editor (an EditorView)
  name: 'song.mml', // the source's file name: Save's, the downloads' stem, the module's
  lineBreak: '\n', // the opened file's line break, which Save writes back
  shown: null, // the module's view of the current source
  diagnosticsText: '', // the diagnostics listed, as JSON: an edit that changes none redraws nothing
  timeline: null, // the notes of the roll shown, in its drawing order (kvmc.view's timeline)
  frameText: '', // the roll's frame shown (its SVG less the notes)
  frameLines: [], // its elements' lines, before the groups of notes
  frameParts: [], // their parts, where read (the roll's partsOf)
  frameNodes: [], // and the elements that stand for them
  groups: [], // the roll's groups of notes, one per channel, in the frame's order
  channels: [], // the channel each group drew last (its data-channel)
  drawn: null, // what the rectangles show: the timeline's values and each group's first note
  rects: [], // the roll's note rectangles, in the timeline's order
  current: [], // the rectangles marked as the cursor's notes
  sounding: [], // the rectangles marked as sounding
  refreshing: 0, // the animation frame that will compile the source, while an edit waits for it
  stale: false, // the source has an error: the roll is of the last version that compiled
  timings: [], // milliseconds from an edit to its diagnostics and roll (the last TIMINGS_KEPT)
  moduleTimings: [], // of which in the module's view
  following: 0, // the timer that keeps the source and puts it in the address
  audio: null, // the AudioContext, made on the first Play
  playing: null, // while a song plays: playback.mjs's parts, loop and schedule
  position: 0, // the seconds into the song last shown playing
  meter: '4/4', // N/D, the bars of the roll, the hover and Play's
  muted: [false, false, false, false], // the channels the preview leaves out
  soloed: [false, false, false, false], // when any is, the preview plays only those
  lastWav: null, // the WAV bytes last played
  lastBuffer: null, // and their decoded samples
  ready: 0, // when the page had drawn its first source (performance.now)
};

export const TIMINGS_KEPT = 400;

export const CHANNELS = [0, 1, 2, 3]; // the player's channels

// Adds `value` to a timing list, which keeps only its last TIMINGS_KEPT.
export function record(list, value) {
  list.push(value);
  if (list.length > TIMINGS_KEPT) list.splice(0, list.length - TIMINGS_KEPT);
}

export const $ = (id) => document.getElementById(id);

export function setStatus(text) {
  $('status').textContent = text;
}
