// The kvmc library in JavaScript: the compiler and kvmtool's commands,
// running in the WebAssembly module built by the wasm preset. Each function
// gives exactly what the native program gives for the same input.
//
//   import loadKvmc from './kvmc.mjs';
//   const kvmc = await loadKvmc();
//   const { status, message, song } = kvmc.compile('#0 t120 o5 l8 c d e4.');
//
// A source may be a string (written as UTF-8) or bytes (a Uint8Array). A
// number outside what it takes (a rate, a grid, a line, a column) is a
// RangeError that names the range; a file name that is not a string or holds
// a NUL, or a number that is not a number, is a TypeError.
import createKvmcCore from './kvmc-core.mjs';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

async function moduleBytes() {
  const url = new URL('./kvmc-core.wasm', import.meta.url);
  if (url.protocol === 'file:' && typeof process === 'object' && process.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The module numbers its replies' statuses: 0 done, 1 failed, and this.
const OUT_OF_RANGE = 2;

function fileName(value) {
  if (typeof value !== 'string') throw new TypeError('a file name is a string');
  if (value.includes('\0')) throw new TypeError('a file name holds no NUL');
  return value;
}

// A number is handed to the module whole, which checks it against its range.
function number(value, what) {
  if (typeof value !== 'number') throw new TypeError(`the ${what} is a number`);
  return value;
}

// A meter's text, N/D ('' for 4/4): the module says which it takes.
function meterText(value) {
  if (value === undefined) return '';
  if (typeof value !== 'string') throw new TypeError('a meter is a string, N/D');
  if (value.includes('\0')) throw new TypeError('a meter holds no NUL');
  return value;
}

// The channels `list` names (0 to 3) as the module's bits, one a channel.
function channelBits(list = []) {
  let bits = 0;
  for (const channel of list) {
    if (!Number.isInteger(channel) || channel < 0 || channel > 3) throw new RangeError('a channel is 0 to 3');
    bits |= 1 << channel;
  }
  return bits;
}

// The view's notes as objects, from its numbers: {fields[f]: values[i *
// fields.length + f], token_fields[f]: tokens[i * token_fields.length + f]}.
function notesOf({ fields, values, token_fields: tokenFields, tokens }) {
  const notes = [];
  for (let i = 0; i < values.length / fields.length; i += 1) {
    const note = {};
    fields.forEach((field, f) => {
      note[field] = values[i * fields.length + f];
    });
    if (tokens[i * tokenFields.length] !== 0) {
      tokenFields.forEach((field, f) => {
        note[field] = tokens[i * tokenFields.length + f];
      });
    }
    notes.push(note);
  }
  return notes;
}

function bytesOf(input) {
  if (typeof input === 'string') return encoder.encode(input);
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  throw new TypeError('a source is a string or a Uint8Array');
}

// Loads the module; `options.wasmBinary` hands it the bytes of kvmc-core.wasm
// (the playground page does), else they are read beside this file.
export default async function loadKvmc(options = {}) {
  const wasmBinary = options.wasmBinary ?? (await moduleBytes());
  const core = await createKvmcCore({ wasmBinary });

  // Copies `input` into the module's memory: {at, size}. A string is written
  // as UTF-8 straight there, in its length of bytes when it is ASCII.
  function copyIn(input) {
    if (typeof input === 'string') {
      const at = core._malloc(Math.max(input.length, 1));
      const { read, written } = encoder.encodeInto(input, core.HEAPU8.subarray(at, at + input.length));
      if (read === input.length) return { at, size: written };
      core._free(at);
    }
    const bytes = bytesOf(input);
    const at = core._malloc(Math.max(bytes.length, 1));
    core.HEAPU8.set(bytes, at);
    return { at, size: bytes.length };
  }

  // Calls `name` with the input copied in, and the reply read out and freed.
  function call(name, input, ...rest) {
    const { at, size } = copyIn(input);
    const strings = [];
    try {
      const args = rest.map((value) => {
        if (typeof value !== 'string') return value;
        const text = encoder.encode(value);
        const where = core._malloc(text.length + 1);
        core.HEAPU8.set(text, where);
        core.HEAPU8[where + text.length] = 0;
        strings.push(where);
        return where;
      });
      const reply = core[`_kvmc_${name}`](at, size, ...args);
      if (reply === 0) throw new RangeError('kvmc: out of memory');
      try {
        const textAt = (at, size) => decoder.decode(core.HEAPU8.subarray(at, at + size));
        const bytesAt = core._kvmc_reply_bytes(reply);
        const status = core._kvmc_reply_status(reply);
        const text = textAt(core._kvmc_reply_text(reply), core._kvmc_reply_text_size(reply));
        if (status === OUT_OF_RANGE) throw new RangeError(text);
        const numbersAt = core._kvmc_reply_numbers(reply);
        return {
          status,
          text,
          bytes: core.HEAPU8.slice(bytesAt, bytesAt + core._kvmc_reply_bytes_size(reply)),
          message: textAt(core._kvmc_reply_message(reply), core._kvmc_reply_message_size(reply)),
          numbers: new Float64Array(core.HEAPU8.buffer, numbersAt, core._kvmc_reply_numbers_size(reply)).slice(),
        };
      } finally {
        core._kvmc_free(reply);
      }
    } finally {
      core._free(at);
      for (const where of strings) core._free(where);
    }
  }

  // The bytes of a command that succeeded; else an Error with its message.
  function bytesOrThrow(reply) {
    if (reply.status !== 0) throw new Error(reply.text.replace(/\n$/, ''));
    return reply.bytes;
  }

  function jsonOrThrow(reply) {
    if (reply.status !== 0) throw new Error(reply.text.replace(/\n$/, ''));
    return JSON.parse(reply.text);
  }

  const name = (options, absent = 'song.mml') => fileName(options?.file ?? absent);
  // The roll the module drew last that a view was given: its generation, the
  // notes' values and the frame; a view of the same song is not given them again.
  let drawn = { generation: 0, values: null, frame: '' };

  return {
    // As kvmc: status 0 and the song file, or status 1 and its one message.
    compile(source) {
      const reply = call('compile', source);
      return { status: reply.status, message: reply.text, song: reply.status === 0 ? reply.bytes : null };
    },
    // The file object of `kvmtool check --json [-Werror] FILE`; its JSON
    // text as kvmtool indents it with {text: true}.
    check(source, options = {}) {
      const reply = call('check', source, name(options), options.werror ? 1 : 0);
      return options.text ? reply.text : JSON.parse(reply.text);
    },
    // `kvmtool dump --json FILE` of a song file or a source (text: as above).
    dump(bytes, options = {}) {
      const reply = call('dump', bytes, name(options));
      return options.text && reply.status === 0 ? reply.text : jsonOrThrow(reply);
    },
    // `kvmtool midi`: {midi, warnings}, the bytes it writes and what it warns
    // of, each warning as kvmtool words it after "FILE: warning: ". options.file
    // stands for the input's name (in messages, and the roll's title below).
    midi(source, options = {}) {
      const reply = call('midi', source, name(options));
      return { midi: bytesOrThrow(reply), warnings: JSON.parse(reply.text).warnings };
    },
    // The bytes `kvmtool wav [--rate N]` and `roll` write.
    // A rate of undefined or 0 is kvmtool's default. options.silent lists
    // channels that sound nothing (a preview's mute); the samples last as long.
    wav(source, rate, options = {}) {
      const silent = channelBits(options.silent);
      return bytesOrThrow(call('wav', source, name(options), number(rate ?? 0, 'rate'), silent));
    },
    roll(source, options = {}) {
      return bytesOrThrow(call('roll', source, name(options)));
    },
    // kvmtool import of a MIDI file's bytes: {mml, warnings, largestShift}, as
    // `kvmtool import [--grid ticks:N] FILE out.mml` writes and warns. When
    // there is no source, an Error with kvmtool's message and, as its own
    // fields, the warnings and largestShift found before the import failed.
    // options.file names the MIDI file (song.mid when absent), options.grid
    // the grid in ticks (undefined or 0: kvmtool's default).
    importMidi(bytes, options = {}) {
      const reply = call('import_midi', bytes, name(options, 'song.mid'), number(options.grid ?? 0, 'grid'));
      const found = JSON.parse(reply.text);
      const told = { warnings: found.warnings, largestShift: found.largest_shift };
      if (reply.status !== 0) throw Object.assign(new Error(reply.message), told);
      return { mml: decoder.decode(reply.bytes), ...told };
    },
    // For the playground, in one call after an edit: {check, frame, timeline};
    // check is the check's file object less its summary; frame (the SVG of
    // `roll` with each channel's group of notes empty) and timeline {notes,
    // fields, values, token_fields, tokens, note_height, plot_left and
    // pixels_per_tick (where tick 0 is, and the scale of ticks_wide),
    // channels (of the frame's groups), end_tick, seconds, bar_starts (the
    // seconds each bar begins at)} only when the source compiled. The notes are
    // the roll's in its drawing order: {channel, tick, ticks, start, end
    // (seconds), key, velocity, x, y, width (where the roll draws it, in
    // pixels), opacity, ticks_wide (its width drawn a tick to a unit), and for
    // a source line, column, length of the token it came from}. They come
    // as numbers: note i's field fields[f] is values[i * fields.length + f],
    // and its token's token_fields[f] tokens[i * token_fields.length + f]
    // (line 0: none); `notes` makes objects of them when first read. A view of
    // the song viewed before (an edit in a comment) shares its frame and
    // values, which are read, never written. options.meter, N/D, counts the
    // bars (of the roll) as --meter does; 4/4 when absent.
    view(source, options = {}) {
      const reply = call('view', source, name(options), meterText(options.meter), drawn.generation);
      const shown = JSON.parse(reply.text);
      const { timeline } = shown;
      if (timeline) {
        if (timeline.generation !== drawn.generation) {
          const count = reply.numbers.length / (timeline.fields.length + timeline.token_fields.length);
          const values = reply.numbers.subarray(0, count * timeline.fields.length);
          drawn = { generation: timeline.generation, values, frame: decoder.decode(reply.bytes) };
          timeline.tokens = reply.numbers.subarray(values.length);
        } else {
          timeline.tokens = reply.numbers;
        }
        delete timeline.generation;
        timeline.values = drawn.values;
        Object.defineProperty(timeline, 'notes', {
          enumerable: true,
          configurable: true,
          get() {
            const notes = notesOf(this);
            Object.defineProperty(this, 'notes', { value: notes, enumerable: true, writable: true });
            return notes;
          },
        });
        shown.frame = drawn.frame;
      }
      return shown;
    },
    // The language server's hover at a line and byte column (from 1), or
    // null; its bars and beats of options.meter (N/D, 4/4 when absent).
    hover(source, line, column, options = {}) {
      const at = [number(line, 'line'), number(column, 'column')];
      return JSON.parse(call('hover', source, ...at, meterText(options.meter)).text);
    },
    // The language server's completion at a line and byte column (from 1),
    // the cursor standing in front of the byte there: [{label, kind
    // ('line-head', 'note', 'command' or 'mark'), detail (how it is written),
    // documentation, line, column, length (the part typed that it takes the
    // place of)}], empty where nothing is offered.
    complete(source, line, column) {
      const at = [number(line, 'line'), number(column, 'column')];
      return JSON.parse(call('complete', source, ...at).text);
    },
    // Where the bar of options.meter holding line:column begins: {tick,
    // seconds, bar (from 0)}. Between tokens or past a line's end, the bar of
    // the token before on the line; on a channel line's head, its first.
    barStart(source, line, column, options = {}) {
      const at = [number(line, 'line'), number(column, 'column')];
      return jsonOrThrow(call('bar_start', source, ...at, meterText(options.meter)));
    },
  };
}
