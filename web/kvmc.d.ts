// Types of kvmc.mjs: the loader (the default export) and the functions of the
// library it gives. A source is a string (written as UTF-8) or bytes.

export type Source = string | Uint8Array;

export interface FileOption {
  /** The name kvmtool would be given: in the JSON, in messages, the roll's title. song.mml when absent. */
  file?: string;
}

export interface MeterOption {
  /** N/D, as `--meter` takes it: the bars of the roll, the summary and the hover. 4/4 when absent. */
  meter?: string;
}

/** One change to a source: `length` bytes at line:column (bytes from 1, carriage returns not counted) replaced by `text`; a length of 0 inserts. */
export interface Edit {
  line: number;
  column: number;
  length: number;
  text: string;
}

/** A mend of what a diagnostic found: its edits, made together. A preferred fix is the one sound mend (`kvmtool check --fix` makes it); any other is a guess. */
export interface Fix {
  title: string;
  preferred: boolean;
  /** In source order, none overlapping another. */
  edits: Edit[];
}

export interface Diagnostic {
  severity: 'error' | 'warning';
  code: string;
  message: string;
  /** What was read and what is wanted, for an error. */
  note?: string;
  /** The place, in lines and byte columns from 1; absent for a summary such as "N more errors not shown". */
  line?: number;
  column?: number;
  length?: number;
  /** The mends offered, the preferred one first; absent when there is none. */
  fixes?: Fix[];
}

export interface ChannelSummary {
  channel: number;
  bars: number;
  ticks: number;
  notes: number;
  rests: number;
  whole_notes: number;
  code_bytes: number;
  code_capacity: number;
  events: { kind: string; code: number; tick: number; ticks: number; line: number; column: number }[];
}

/** The file object of `kvmtool check --json`. */
export interface CheckFile {
  file: string;
  ok: boolean;
  diagnostics: Diagnostic[];
  summary?: { channels: ChannelSummary[]; entries: Record<string, number>; meter: string };
}

/** `kvmtool dump --json`: the song file's header, tables and each channel's events. */
export interface Dump {
  file: string;
  title: string;
  size: number;
  header: { file_paragraphs: number; fixed_words: number[]; table_offsets: number[] };
  tables: {
    letter: string;
    paragraph: number;
    table_paragraphs: number;
    entries: { id: number; item_offset: number }[];
  }[];
  channels: {
    channel: number;
    offset: number;
    bytes: number;
    end_tick: number;
    events: {
      offset: number;
      bytes: string;
      kind: string;
      meaning: string;
      tick: number;
      ticks: number;
      seconds: number;
      line?: number;
      column?: number;
    }[];
  }[];
}

/** A note of the roll: its channel, ticks, seconds, MIDI key and velocity, where the roll draws it, and the token it came from. */
export interface Note {
  channel: number;
  tick: number;
  ticks: number;
  start: number;
  end: number;
  key: number;
  velocity: number;
  /** Where the roll draws it, in pixels: its left edge, top and width (its height is the timeline's note_height). */
  x: number;
  y: number;
  width: number;
  /** 1 at full loudness, fainter as the note is softer. */
  opacity: number;
  /** Its width drawn a tick to a unit (x is then its tick): scaled by the timeline's pixels_per_tick from plot_left, where the roll draws it. */
  ticks_wide: number;
  line?: number;
  column?: number;
  length?: number;
}

export interface View {
  /** The check's file object less its summary. */
  check: Omit<CheckFile, 'summary'>;
  /** The roll's SVG with each channel's group of notes left empty, and its notes, only when the source compiled. */
  frame?: string;
  timeline?: {
    /** Made from the numbers below when first read. */
    notes: Note[];
    /** The names of a note's numbers in values, in order. */
    fields: string[];
    /** Note i's field fields[f] at i * fields.length + f; shared by views of the same song, never written. */
    values: Float64Array;
    /** The names of a note's token's numbers in tokens: line (0: no token), column, length. */
    token_fields: string[];
    /** Note i's token_fields[f] at i * token_fields.length + f. */
    tokens: Float64Array;
    note_height: number;
    /** Where the roll's tick 0 is, in pixels, and its pixels a tick. */
    plot_left: number;
    pixels_per_tick: number;
    /** The channel of each group of notes in the frame, in order. */
    channels: number[];
    end_tick: number;
    seconds: number;
    /** The second at which each bar of the meter begins. */
    bar_starts: number[];
  };
}

export interface Hover {
  line: number;
  column: number;
  length: number;
  text: string;
}

/** What the editor offers to type at a place: its label is what is typed. */
export interface CompletionItem {
  label: string;
  kind: 'line-head' | 'note' | 'command' | 'mark';
  /** How it is written: "v n", "c [+ # -] [length] [.]". */
  detail: string;
  /** What the hover says of it, with its number's range. */
  documentation: string;
  /** The part already typed that it takes the place of: `length` bytes from line:column (0 where it is inserted at the cursor). */
  line: number;
  column: number;
  length: number;
}

/** `kvmtool midi`: the bytes it writes, and each warning it gives, as worded after "FILE: warning: ". */
export interface Midi {
  midi: Uint8Array;
  warnings: string[];
}

/** What an import found: kvmtool's warnings, and how far it moved a note onto the grid, in ticks. */
export interface ImportFound {
  warnings: string[];
  largestShift: number;
}

/** The Error importMidi throws when there is no source: its message is kvmtool's. */
export type ImportFailure = Error & ImportFound;

export interface Kvmc {
  /** As kvmc: status 0 and the song file, or status 1 and its one message. */
  compile(source: Source): { status: number; message: string; song: Uint8Array | null };
  /** `kvmtool check --json [-Werror]`; the JSON text itself with {text: true}. */
  check(source: Source, options: FileOption & { werror?: boolean; text: true }): string;
  check(source: Source, options?: FileOption & { werror?: boolean; text?: false }): CheckFile;
  /** `kvmtool dump --json` of a song file or a source; throws kvmtool's message where it fails. */
  dump(bytes: Source, options: FileOption & { text: true }): string;
  dump(bytes: Source, options?: FileOption & { text?: false }): Dump;
  /** `kvmtool midi`; throws kvmtool's message where it fails. */
  midi(source: Source, options?: FileOption): Midi;
  /**
   * The bytes of `kvmtool wav [--rate N]`; a rate of undefined or 0 is kvmtool's default. The channels in
   * `silent` (0 to 3) sound nothing, as a preview's mute: then the bytes are not kvmtool's.
   */
  wav(source: Source, rate?: number, options?: FileOption & { silent?: number[] }): Uint8Array;
  /** The bytes of `kvmtool roll`: an SVG. */
  roll(source: Source, options?: FileOption): Uint8Array;
  /**
   * `kvmtool import [--grid ticks:N]` of a MIDI file's bytes. Where there is no
   * source it throws an {@link ImportFailure}: kvmtool's message, and what it warned of.
   */
  importMidi(
    bytes: Uint8Array | ArrayBuffer,
    options?: { file?: string; grid?: number },
  ): ImportFound & { mml: string };
  /** The playground's one call after an edit. */
  view(source: Source, options?: FileOption & MeterOption): View;
  /** The language server's hover at a line and byte column (from 1), or null. */
  hover(source: Source, line: number, column: number, options?: MeterOption): Hover | null;
  /** The language server's completion at a line and byte column (from 1): the cursor in front of the byte there. */
  complete(source: Source, line: number, column: number): CompletionItem[];
  /** Where the bar holding line:column begins (the token's, or the one before it on the line), its number from 0. */
  barStart(
    source: Source,
    line: number,
    column: number,
    options?: MeterOption,
  ): { tick: number; seconds: number; bar: number };
}

/** Loads the module; wasmBinary hands it the bytes of kvmc-core.wasm, else they are read beside kvmc.mjs. */
export default function loadKvmc(options?: { wasmBinary?: Uint8Array | ArrayBuffer }): Promise<Kvmc>;
