// kvmc.mjs against the native programs: every function on every fuzz seed
// and the example gives the bytes, and the warnings, kvmc and kvmtool give.
//
//   KVMC_WEB=build/wasm/web KVMC_BIN=build/release/src node --test web/test/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ChangeSet, Text } from '@codemirror/state';
import { changesOf } from '../src/text.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const web = path.resolve(root, process.env.KVMC_WEB ?? 'build/wasm/web');
const bin = path.resolve(root, process.env.KVMC_BIN ?? 'build/release/src');
const { default: loadKvmc } = await import(path.join(web, 'kvmc.mjs'));
const kvmc = await loadKvmc();

// Each source is run from its own folder and named by its file name alone.
// The import's seeds hold tempos slower than a MIDI file can hold.
const sources = [
  ...['fuzz/seeds', 'fuzz/midi-seeds'].flatMap((folder) =>
    readdirSync(path.join(root, folder))
      .filter((name) => name.endsWith('.mml'))
      .map((name) => path.join(root, folder, name)),
  ),
  path.join(root, 'examples/little-waltz.mml'),
];
const scratch = mkdtempSync(path.join(tmpdir(), 'kvmc-module-'));

function run(program, args, cwd) {
  const done = spawnSync(path.join(bin, program), args, { cwd, encoding: 'buffer' });
  return { status: done.status, out: done.stdout, err: done.stderr.toString('latin1') };
}

// What `thunk` throws, or null.
function thrown(thunk) {
  try {
    thunk();
  } catch (error) {
    return error;
  }
  return null;
}

// The module's failure, as kvmtool says it on standard error.
const failureOf = (thunk) => thrown(thunk)?.message ?? null;

// Warnings about `file` as kvmtool prints them on standard error.
const warningLines = (file, warnings) => warnings.map((warning) => `kvmtool: ${file}: warning: ${warning}\n`).join('');

function sameFailure(native, message, label) {
  assert.notEqual(native.status, 0, label);
  assert.ok(message !== null, `${label}: the module gave no error`);
  const said = [`${message}\n`, `kvmtool: ${message}\n`];
  assert.ok(said.includes(native.err), `${label}: ${JSON.stringify(native.err)} vs ${JSON.stringify(message)}`);
}

for (const file of sources) {
  const name = path.basename(file);
  const cwd = path.dirname(file);
  const source = readFileSync(file);

  test(`compile ${name}`, () => {
    const out = path.join(scratch, `${name}.bin`);
    const native = run('kvmc', [name, path.relative(cwd, out)], cwd);
    const mine = kvmc.compile(source);
    assert.equal(mine.status, native.status);
    assert.equal(mine.message, native.err);
    if (native.status === 0) assert.deepEqual(mine.song, new Uint8Array(readFileSync(out)));
    // The string form of a source compiles as its bytes do.
    assert.deepEqual(
      kvmc.compile(source.toString('latin1') === source.toString('utf8') ? source.toString() : source),
      mine,
    );
  });

  test(`check ${name}`, () => {
    for (const werror of [false, true]) {
      const native = run('kvmtool', ['check', '--json', ...(werror ? ['-Werror'] : []), name], cwd);
      const text = kvmc.check(source, { file: name, werror, text: true });
      const indented = text.split('\n').join('\n    ');
      assert.equal(`{\n  "files": [\n    ${indented}\n  ]\n}\n`, native.out.toString('latin1'));
      assert.deepEqual(kvmc.check(source, { file: name, werror }), JSON.parse(text));
    }
  });

  test(`dump ${name}`, () => {
    const native = run('kvmtool', ['dump', '--json', name], cwd);
    if (native.status !== 0) {
      sameFailure(
        native,
        failureOf(() => kvmc.dump(source, { file: name })),
        name,
      );
      return;
    }
    assert.equal(`${kvmc.dump(source, { file: name, text: true })}\n`, native.out.toString('latin1'));
    // And the song file kvmc wrote, dumped as a file (a song file named as the
    // source is dumped as one above, but kvmc refuses to compile it).
    const made = kvmc.compile(source);
    if (made.status !== 0) return;
    const song = made.song;
    const out = path.join(scratch, `${name}.song`);
    execFileSync(path.join(bin, 'kvmc'), [name, path.relative(cwd, out)], { cwd });
    const fromFile = run('kvmtool', ['dump', '--json', path.relative(cwd, out)], cwd);
    assert.equal(
      `${kvmc.dump(song, { file: path.relative(cwd, out), text: true })}\n`,
      fromFile.out.toString('latin1'),
    );
  });

  // Each gives its bytes and what kvmtool warns of (midi alone warns).
  const renders = [
    ['midi', [], (options) => kvmc.midi(source, options)],
    ['roll', [], (options) => ({ roll: kvmc.roll(source, options), warnings: [] })],
    ['wav', [], (options) => ({ wav: kvmc.wav(source, 44100, options), warnings: [] })],
    ['wav', ['--rate', '8000'], (options) => ({ wav: kvmc.wav(source, 8000, options), warnings: [] })],
  ];
  for (const [command, flags, render] of renders) {
    test(`${command} ${flags.join(' ')} ${name}`.replace('  ', ' '), () => {
      const out = path.join(scratch, `${name}.${command}`);
      const native = run('kvmtool', [command, ...flags, name, path.relative(cwd, out)], cwd);
      if (native.status !== 0) {
        sameFailure(
          native,
          failureOf(() => render({ file: name })),
          `${command} ${name}`,
        );
        return;
      }
      const rendered = render({ file: name });
      assert.deepEqual(rendered[command], new Uint8Array(readFileSync(out)));
      assert.equal(warningLines(name, rendered.warnings), native.err);
    });
  }
}

test('a song file that is cut short, and bytes that are neither song nor source', () => {
  for (const [bytes, label] of [
    [new Uint8Array([0x5a, 0x54, 0x4b, 0x56, 0, 0]), 'cut.bin'],
    [new Uint8Array([0x61, 0, 0x62]), 'nul.bin'],
  ]) {
    const file = path.join(scratch, label);
    execFileSync('sh', [
      '-c',
      `printf '${[...bytes].map((b) => `\\${b.toString(8).padStart(3, '0')}`).join('')}' > '${file}'`,
    ]);
    sameFailure(
      run('kvmtool', ['dump', '--json', label], scratch),
      failureOf(() => kvmc.dump(bytes, { file: label })),
      label,
    );
    sameFailure(
      run('kvmtool', ['midi', label, 'x.mid'], scratch),
      failureOf(() => kvmc.midi(bytes, { file: label })),
      label,
    );
  }
});

test('a wav rate outside what the synthesizer takes is refused', () => {
  for (const rate of [7999, 192001]) assert.throws(() => kvmc.wav('#0 c', rate), /8000 to 192000/);
  assert.equal(kvmc.wav('#0 c', 8000)[0], 0x52); // "RIFF"
});

test('the view of an edit: the check, and the roll with its notes in drawing order', () => {
  const source = readFileSync(path.join(root, 'examples/little-waltz.mml'));
  const shown = kvmc.view(source, { file: 'little-waltz.mml' });
  const { summary, ...checked } = kvmc.check(source, { file: 'little-waltz.mml' });
  assert.ok(summary);
  assert.deepEqual(shown.check, checked);
  // The frame is the roll less its notes; each note is where the roll draws it.
  const roll = new TextDecoder().decode(kvmc.roll(source, { file: 'little-waltz.mml' }));
  const drawn = [...roll.matchAll(/<rect x="([^"]*)" y="([^"]*)" width="([^"]*)" height="([^"]*)"/g)];
  const { notes, note_height: height } = shown.timeline;
  assert.deepEqual(
    notes.map((note) => [note.x, note.y, note.width, height]),
    drawn.map((match) => match.slice(1).map(Number)),
  );
  assert.equal(shown.frame, roll.replace(/<rect x=[^\n]*<\/rect>\n/g, ''));
  // Drawn a tick to a unit and scaled, each note is where the roll has it, but for its rounding.
  const { plot_left: left, pixels_per_tick: scale } = shown.timeline;
  for (const note of notes) {
    assert.ok(Math.abs(left + note.tick * scale - note.x) < 0.01, JSON.stringify(note));
    assert.ok(Math.abs(note.ticks_wide * scale - note.width) < 0.01, JSON.stringify(note));
  }
  const first = shown.timeline.notes[0];
  assert.ok(first.line >= 1 && first.column >= 1 && first.length >= 1);
  assert.ok(shown.timeline.seconds > 0);
  // A mistake: the check says where, and there is no roll.
  const broken = kvmc.view('#0 c d x', { file: 'x.mml' });
  assert.equal(broken.check.diagnostics.at(-1).column, 8);
  assert.equal(broken.frame, undefined);
});

// The view keeps the roll of the song before: an edit that leaves the song
// file as it was shares its frame and values, each note at its token as now;
// a new name or meter draws afresh. The numbers are the notes' fields.
test('a view after an edit that keeps the song: the roll as it was, the tokens where they are now', () => {
  const source = '#0 t120 l4 c d e ; a comment\n#1 o3 c2\n';
  const first = kvmc.view(source);
  const { fields, values, token_fields: tokenFields, tokens } = first.timeline;
  const count = values.length / fields.length;
  assert.equal(count, 4);
  assert.equal(tokens.length, count * tokenFields.length);
  const row = (numbers, width, i) => [...numbers.subarray(i * width, (i + 1) * width)];
  assert.deepEqual(
    first.timeline.notes.map((note) => [fields.map((field) => note[field]), tokenFields.map((field) => note[field])]),
    Array.from({ length: count }, (_, i) => [row(values, fields.length, i), row(tokens, tokenFields.length, i)]),
  );
  // A line above, and a space before the first note: each token a line on, and those of line 1 a column.
  const moved = kvmc.view(`;\n${source.replace('l4 c', 'l4  c').replace('a comment', 'another')}`);
  assert.equal(moved.frame, first.frame);
  assert.equal(moved.timeline.values, values);
  assert.deepEqual(
    moved.timeline.notes,
    first.timeline.notes.map((note) => ({ ...note, line: note.line + 1, column: note.column + (note.line === 1) })),
  );
  const named = kvmc.view(source, { file: 'other.mml' });
  assert.match(named.frame, /<title>other\.mml<\/title>/);
  assert.notEqual(named.timeline.values, values);
  assert.equal(kvmc.view(source, { meter: '3/4' }).timeline.bar_starts.length, 1);
  const again = kvmc.view(source);
  assert.equal(again.frame, first.frame);
  assert.deepEqual(again.timeline.values, values);
  assert.deepEqual(again.timeline.tokens, tokens);
  assert.equal(again.timeline.bar_starts.length, 1);
  assert.deepEqual(kvmc.view(source.replace('e ', 'e f g ')).timeline.bar_starts, [0, 2]);
});

// At t120 a quarter (48 ticks) is 0.5 s; q n sounds n eighths of a note, q8 all of it.
test('a view note ends where its sounding part ends, not its length', () => {
  const { notes } = kvmc.view('#0 t120 q4 c4 q8 d8 q2 e2', { file: 'q.mml' }).timeline;
  const seen = notes.map(({ tick, ticks, start, end }) => [tick, ticks, start, end]);
  assert.deepEqual(seen, [
    [0, 48, 0, 0.25],
    [48, 24, 0.5, 0.75],
    [72, 96, 0.75, 1],
  ]);
});

// Four quarters to the bar; t60 at tick 96 makes the second half of bar 1 a
// second a quarter, so bar 2 begins at 3 s and its second quarter at 4 s.
// Line 2 goes on at tick 288: a blank before its first note, its head and
// its end lie in bar 2. In 3/4 bar 2 begins at tick 144, 2 s.
test('barStart gives the tick and seconds of the bar that holds a place on a line', () => {
  const source = '#0 t120 l4 c d t60 e f g a\n#0 b  c  \n; a comment';
  const cases = [
    [1, 12, undefined, { tick: 0, seconds: 0, bar: 0 }], // c
    [1, 20, undefined, { tick: 0, seconds: 0, bar: 0 }], // e, behind the tempo change
    [1, 24, undefined, { tick: 192, seconds: 3, bar: 1 }], // g, the bar's first note
    [1, 26, undefined, { tick: 192, seconds: 3, bar: 1 }], // a, a quarter into it
    [1, 3, undefined, { tick: 0, seconds: 0, bar: 0 }], // the line's head: its first code
    [1, 27, undefined, { tick: 192, seconds: 3, bar: 1 }], // past the line's end: a's
    [2, 2, undefined, { tick: 192, seconds: 3, bar: 1 }], // line 2's head: b's
    [2, 6, undefined, { tick: 192, seconds: 3, bar: 1 }], // between b and c: b's
    [2, 10, undefined, { tick: 192, seconds: 3, bar: 1 }], // past its end: c's
    [3, 4, undefined, { tick: 0, seconds: 0, bar: 0 }], // no channel line: the start
    [1, 22, '3/4', { tick: 144, seconds: 2, bar: 1 }], // f, the second bar of 3/4
    [1, 20, '3/4', { tick: 0, seconds: 0, bar: 0 }], // e
    [2, 10, '3/4', { tick: 288, seconds: 5, bar: 2 }], // c
  ];
  for (const [line, column, meter, expected] of cases) {
    assert.deepEqual(kvmc.barStart(source, line, column, { meter }), expected, `${line}:${column} ${meter}`);
  }
});

// The meter counts the bars of the view (its roll as `kvmtool roll --meter`
// draws it, and the bars' starts) and of the hover.
test('a meter counts the bars of the view, the roll and the hover as --meter does', () => {
  const dir = mkdtempSync(path.join(scratch, 'meter-'));
  const source = readFileSync(path.join(root, 'examples/little-waltz.mml'));
  writeFileSync(path.join(dir, 'waltz.mml'), source);
  for (const meter of ['3/4', '6/8', '4/4']) {
    const native = run('kvmtool', ['roll', '--meter', meter, 'waltz.mml', 'waltz.svg'], dir);
    assert.equal(native.status, 0, native.err);
    const shown = kvmc.view(source, { file: 'waltz.mml', meter });
    const native_roll = readFileSync(path.join(dir, 'waltz.svg'), 'utf8');
    assert.equal(shown.frame, native_roll.replace(/<rect x=[^\n]*<\/rect>\n/g, ''), meter);
    const { summary, ...checked } = JSON.parse(
      run('kvmtool', ['check', '--json', '--meter', meter, 'waltz.mml'], dir).out,
    ).files[0];
    assert.equal(summary.meter, meter);
    assert.deepEqual(shown.check, checked, meter);
  }
  // 3/4 at t132: 144 ticks, 3 quarters of 60/132 s, to the bar; 12 bars.
  const starts = kvmc.view(source, { meter: '3/4' }).timeline.bar_starts;
  assert.equal(starts.length, 12);
  starts.forEach((seconds, bar) => assert.ok(Math.abs(seconds - (bar * 3 * 60) / 132) < 1e-9, `bar ${bar}`));
  assert.equal(kvmc.view(source).timeline.bar_starts.length, 9);
  // Line 15's a2, at tick 144: the second bar of 3/4, the last beat of 4/4's first.
  assert.match(kvmc.hover(source, 15, 14, { meter: '3/4' }).text, /= bar 2, beat 1$/);
  assert.match(kvmc.hover(source, 15, 14).text, /= bar 1, beat 4$/);
  // What is no meter is refused as --meter refuses it.
  const form = /^the meter takes N\/D, N beats of a 1\/D note \(D 1, 2, 4 \.\.\. 64\), as in 3\/4$/;
  for (const meter of ['3', '3/5', '0/4', '65/4', '3/128', ' 3/4', '3/4 ']) {
    for (const [label, thunk] of [
      ['view', () => kvmc.view(source, { meter })],
      ['hover', () => kvmc.hover(source, 15, 4, { meter })],
      ['barStart', () => kvmc.barStart(source, 15, 4, { meter })],
    ])
      assert.throws(thunk, (error) => error instanceof RangeError && form.test(error.message), `${label} ${meter}`);
  }
  assert.throws(() => kvmc.view(source, { meter: 3 }), TypeError);
  assert.throws(() => kvmc.view(source, { meter: '3/4\0' }), /NUL/);
});

// Channel 1 silent sounds as the song without it: the tempo is channel 0's
// and channel 0 is the longest, so the samples are the same.
test('wav with silent channels: their samples gone, the length kept, nothing else changed', () => {
  const lines = ['#0 t150 o5 l8 c d e f g a b > c', '#1 o4 l4 e g', '#2 o3 l2 c'];
  const without = (left) => lines.filter((_, channel) => !left.includes(channel)).join('\n');
  for (const silent of [[1], [1, 2], [2], []]) {
    assert.deepEqual(kvmc.wav(lines.join('\n'), 8000, { silent }), kvmc.wav(without(silent), 8000), `${silent}`);
  }
  assert.notDeepEqual(kvmc.wav(lines.join('\n'), 8000), kvmc.wav(without([1]), 8000));
  // All silent: as long as before, every sample 0.
  const quiet = kvmc.wav(lines.join('\n'), 8000, { silent: [0, 1, 2, 3] });
  assert.equal(quiet.length, kvmc.wav(lines.join('\n'), 8000).length);
  assert.ok(quiet.subarray(44).every((byte) => byte === 0));
  for (const channel of [4, -1, 1.5, '1'])
    assert.throws(() => kvmc.wav('#0 c', 8000, { silent: [channel] }), RangeError, `${channel}`);
});

test('hover tells what the language server tells', () => {
  const hover = kvmc.hover('#0 t120 o5 c4', 1, 12);
  assert.match(hover.text, /^c4: note c, octave 5/);
  assert.deepEqual([hover.line, hover.column, hover.length], [1, 12, 2]);
  assert.equal(kvmc.hover('; a comment', 1, 3), null);
});

test('importMidi gives what kvmtool import writes and says', () => {
  const dir = mkdtempSync(path.join(scratch, 'import-'));
  const source = readFileSync(path.join(root, 'examples/little-waltz.mml'));
  writeFileSync(path.join(dir, 'waltz.mid'), kvmc.midi(source).midi);
  for (const grid of [undefined, 6]) {
    const flags = grid ? ['--grid', `ticks:${grid}`] : [];
    const native = run('kvmtool', ['import', ...flags, 'waltz.mid', 'waltz.mml'], dir);
    assert.equal(native.status, 0, native.err);
    const imported = kvmc.importMidi(readFileSync(path.join(dir, 'waltz.mid')), { file: 'waltz.mid', grid });
    assert.equal(imported.mml, readFileSync(path.join(dir, 'waltz.mml'), 'utf8'));
    assert.deepEqual(imported.warnings, []);
    rmSync(path.join(dir, 'waltz.mml'));
  }
  // Not MIDI: kvmtool's one line, and nothing.
  writeFileSync(path.join(dir, 'notes.mid'), 'MThd but not');
  const native = run('kvmtool', ['import', 'notes.mid', 'notes.mml'], dir);
  assert.equal(native.status, 1);
  sameFailure(
    native,
    failureOf(() => kvmc.importMidi(readFileSync(path.join(dir, 'notes.mid')), { file: 'notes.mid' })),
    'notes.mid',
  );
  const failure = thrown(() => kvmc.importMidi(readFileSync(path.join(dir, 'notes.mid'))));
  assert.deepEqual([failure.warnings, failure.largestShift], [[], 0]);
});

// A format 0 file, 48 ticks a quarter, of `notes` [start, end, key] on MIDI
// channel 1, in bars of 64/1, the longest a meter has.
function midiFile(notes) {
  const NOTE_ON = 0x90;
  const NOTE_OFF = 0x80;
  const events = notes
    .flatMap(([start, end, key]) => [
      [start, NOTE_ON, key, 100],
      [end, NOTE_OFF, key, 0],
    ])
    .sort((a, b) => a[0] - b[0]);
  const track = [0, 0xff, 0x58, 4, 64, 0, 24, 8]; // the time signature, 64 beats of 2^0
  let now = 0;
  for (const [tick, status, key, velocity] of events) {
    const delta = [];
    for (let rest = tick - now; delta.length === 0 || rest > 0; rest >>= 7) {
      delta.unshift((rest & 0x7f) | (delta.length > 0 ? 0x80 : 0));
    }
    now = tick;
    track.push(...delta, status, key, velocity);
  }
  track.push(0, 0xff, 0x2f, 0); // end of track
  const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
  const be = (n, size) => Array.from({ length: size }, (_, i) => (n >>> (8 * (size - 1 - i))) & 0xff);
  return new Uint8Array([
    ...ascii('MThd'),
    ...be(6, 4),
    ...be(0, 2),
    ...be(1, 2),
    ...be(48, 2),
    ...ascii('MTrk'),
    ...be(track.length, 4),
    ...track,
  ]);
}

// kvmtool warns of what it found before the import failed, then says why.
test('an import that fails gives its message and what it warned of apart', () => {
  const dir = mkdtempSync(path.join(scratch, 'import-'));
  // Notes of changing lengths pass a channel's code area within the first
  // bar on a grid of one tick; the first is below what the player sounds,
  // and is moved.
  const notes = [[0, 5, 10]];
  for (let i = 1, tick = 5; i < 700; i += 1) {
    notes.push([tick, tick + 5 + (i % 3), 60]);
    tick += 5 + (i % 3);
  }
  writeFileSync(path.join(dir, 'long.mid'), midiFile(notes));
  const native = run('kvmtool', ['import', '--grid', 'ticks:1', 'long.mid', 'long.mml'], dir);
  assert.equal(native.status, 1);
  const failure = thrown(() =>
    kvmc.importMidi(readFileSync(path.join(dir, 'long.mid')), { file: 'long.mid', grid: 1 }),
  );
  assert.ok(failure instanceof Error);
  assert.match(failure.message, /^long\.mid: channel \d needs \d+ bytes of event code.*; nothing written$/);
  assert.ok(failure.warnings.length > 0, 'the fixture warns');
  assert.equal(`${warningLines('long.mid', failure.warnings)}kvmtool: ${failure.message}\n`, native.err);
  assert.equal(typeof failure.largestShift, 'number');
});

// Each source's first fix for a finding, through the module: whether it is
// the sound mend, its edits ([line, column, length, text]), and the source
// after the page makes them in the editor's positions, as one change; the
// check of that source no longer finds it there.
test('fixes through the module: the edits of each, and the source after the page makes them', () => {
  const cases = [
    ['#0 c4^8', 'tie-dropped', true, [[1, 5, 3, '4.']], '#0 c4.'],
    ['#0 l4 c4^16\n#1 l4 d\n', 'tie-dropped', true, [[1, 8, 4, '%60']], '#0 l4 c%60\n#1 l4 d\n'],
    [
      '#0 l4 c4# d\n',
      'compile-error',
      true,
      [
        [1, 8, 0, '#'],
        [1, 9, 1, ''],
      ],
      '#0 l4 c#4 d\n',
    ],
    ['0 c d', 'skipped-line', true, [[1, 1, 0, '#']], '#0 c d'],
    ['#0 l4 [d e]2 f\n', 'compile-error', true, [[1, 7, 6, 'd e d e']], '#0 l4 d e d e f\n'],
    ['#0 l4 v99 c\n', 'volume-range', false, [[1, 7, 3, 'v20']], '#0 l4 v20 c\n'],
    ['#0 c d\n#0 e\n', 'no-default-length', false, [[1, 3, 0, ' l4']], '#0 l4 c d\n#0 e\n'],
    ['@A2 strings\n#0 l4 c\n', 'definition-text-ignored', false, [[1, 5, 0, '; ']], '@A2 ; strings\n#0 l4 c\n'],
  ];
  for (const [before, code, preferred, edits, after] of cases) {
    const found = kvmc.view(before).check.diagnostics.find((diagnostic) => diagnostic.code === code);
    assert.ok(found?.fixes, `${before}: no fix for ${code}`);
    const [fix] = found.fixes;
    assert.ok(fix.title.length > 0, before);
    assert.equal(fix.preferred, preferred, `${before}: ${fix.title}`);
    assert.deepEqual(
      fix.edits.map((edit) => [edit.line, edit.column, edit.length, edit.text]),
      edits,
      before,
    );
    const doc = Text.of(before.split('\n'));
    assert.equal(ChangeSet.of(changesOf(doc, fix.edits), doc.length).apply(doc).toString(), after, before);
    const left = kvmc.check(after).diagnostics;
    assert.ok(!left.some((d) => d.code === code && d.line === found.line && d.column === found.column), after);
  }
});

// What `kvmtool lsp` answers to textDocument/completion at each of `places`
// ([line, column] from 1) in `source`, ASCII: the items as the module gives
// them, the range of the textEdit as line, column and length.
function serverCompletions(source, places) {
  const uri = 'file:///song.mml';
  const messages = [
    { id: 0, method: 'initialize', params: { capabilities: {} } },
    { method: 'initialized', params: {} },
    { method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'mml', version: 1, text: source } } },
    ...places.map(([line, column], n) => ({
      id: n + 1,
      method: 'textDocument/completion',
      params: { textDocument: { uri }, position: { line: line - 1, character: column - 1 } },
    })),
    { id: places.length + 1, method: 'shutdown' },
    { method: 'exit' },
  ];
  const input = messages
    .map((message) => JSON.stringify({ jsonrpc: '2.0', ...message }))
    .map((body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`)
    .join('');
  const done = spawnSync(path.join(bin, 'kvmtool'), ['lsp'], { input });
  assert.equal(done.status, 0, done.stderr.toString());
  const replies = done.stdout
    .toString()
    .split(/Content-Length: \d+\r\n\r\n/)
    .filter(Boolean)
    .map((body) => JSON.parse(body));
  return places.map((_, n) =>
    replies
      .find((reply) => reply.id === n + 1)
      .result.map((item) => ({
        label: item.label,
        detail: item.detail,
        documentation: item.documentation,
        line: item.textEdit.range.start.line + 1,
        column: item.textEdit.range.start.character + 1,
        length: item.textEdit.range.end.character - item.textEdit.range.start.character,
      })),
  );
}

test('complete offers what the language server offers, at every place of a source', () => {
  const source = '#0 l4 c v @\n  \n@A2\n#1 o4 ; c d\n@\n#';
  const lines = source.split('\n');
  const places = lines.flatMap((text, n) => Array.from({ length: text.length + 1 }, (_, i) => [n + 1, i + 1]));
  const served = serverCompletions(source, places);
  places.forEach(([line, column], n) => {
    const items = kvmc.complete(source, line, column);
    assert.deepEqual(
      items.map(({ kind, ...item }) => item),
      served[n],
      `${line}:${column}`,
    );
    for (const item of items) assert.ok(['line-head', 'note', 'command', 'mark'].includes(item.kind), item.kind);
  });
  // A line's start offers the line heads, each told of.
  const heads = kvmc.complete('#0 l4 c\n', 2, 1);
  assert.deepEqual(
    heads.map((item) => item.label),
    ['#0', '#1', '#2', '#3', '@', '@A', '@P', ';'],
  );
  assert.deepEqual(heads[0], {
    label: '#0',
    kind: 'line-head',
    detail: '#0',
    documentation: heads[0].documentation,
    line: 2,
    column: 1,
    length: 0,
  });
  assert.ok(heads.every((item) => item.documentation.length > 0));
  assert.match(kvmc.complete('#0 l4 c v', 1, 10)[0].documentation, /0\.\.20/);
});

// The members kvmc.d.ts declares for `interface name`: its lines at the first
// depth, each `name(` or `name:` (optional or not).
function declared(types, name) {
  const body = types.slice(types.indexOf(`export interface ${name} {`));
  const block = body.slice(0, body.indexOf('\n}\n'));
  return [...new Set([...block.matchAll(/^ {2}(\w+)\??[(:]/gm)].map((match) => match[1]))].sort();
}

test('kvmc.d.ts types the loader and exactly the functions and fields the module gives', () => {
  const types = readFileSync(path.join(web, 'kvmc.d.ts'), 'utf8');
  assert.match(types, /^export default function loadKvmc\(options\?: \{ wasmBinary\?: [^}]*\}\): Promise<Kvmc>;$/m);
  assert.deepEqual(declared(types, 'Kvmc'), Object.keys(kvmc).sort());
  const source = readFileSync(path.join(root, 'examples/little-waltz.mml'));
  const shown = kvmc.view(source);
  assert.deepEqual(declared(types, 'View'), Object.keys(shown).sort());
  assert.deepEqual(declared(types, 'Note'), Object.keys(shown.timeline.notes[0]).sort());
  assert.deepEqual(declared(types, 'CheckFile'), Object.keys(kvmc.check(source)).sort());
  assert.deepEqual(declared(types, 'Hover'), Object.keys(kvmc.hover(source, 15, 4)).sort());
  assert.deepEqual(declared(types, 'CompletionItem'), Object.keys(kvmc.complete('', 1, 1)[0]).sort());
  const diagnostics = kvmc.check('#0 x\n#0 c v25').diagnostics;
  assert.deepEqual(declared(types, 'Diagnostic'), [...new Set(diagnostics.flatMap(Object.keys))].sort());
  const fixes = diagnostics.flatMap((diagnostic) => diagnostic.fixes ?? []);
  assert.deepEqual(declared(types, 'Fix'), [...new Set(fixes.flatMap(Object.keys))].sort());
  assert.deepEqual(
    declared(types, 'Edit'),
    [...new Set(fixes.flatMap((fix) => fix.edits).flatMap(Object.keys))].sort(),
  );
  assert.deepEqual(declared(types, 'Dump'), Object.keys(kvmc.dump(source)).sort());
  const { midi } = kvmc.midi(source);
  assert.deepEqual(declared(types, 'Midi'), Object.keys(kvmc.midi(source)).sort());
  assert.deepEqual([...declared(types, 'ImportFound'), 'mml'].sort(), Object.keys(kvmc.importMidi(midi)).sort());
  const failure = thrown(() => kvmc.importMidi(new Uint8Array()));
  assert.deepEqual(declared(types, 'ImportFound'), Object.keys(failure).sort());
});

// Each number goes to the module whole: none wraps modulo 2^32, and none that
// is not an integer of its range is taken for another.
test('a number outside its range is a RangeError naming the range', () => {
  const { midi } = kvmc.midi('#0 c d e');
  const rate = /^the rate takes 8000 to 192000 samples per second$/;
  const grid = /^the grid takes 1 to 4095 ticks$/;
  const line = /^the line takes 1 to 4294967295$/;
  const column = /^the column takes 1 to 4294967295$/;
  const cases = [
    ...[2 ** 32 + 8000, 7999, 192001, 8000.5, NaN, Infinity, -44100].map((n) => [
      `wav ${n}`,
      () => kvmc.wav('#0 c', n),
      rate,
    ]),
    ...[2 ** 32 + 1, 4096, 1.5, -1, NaN].map((n) => [`grid ${n}`, () => kvmc.importMidi(midi, { grid: n }), grid]),
    ...[2 ** 32 + 1, 2 ** 32, 0, 0.5, NaN].flatMap((n) => [
      [`hover line ${n}`, () => kvmc.hover('#0 c', n, 4), line],
      [`hover column ${n}`, () => kvmc.hover('#0 c', 1, n), column],
      [`barStart line ${n}`, () => kvmc.barStart('#0 c', n, 4), line],
      [`barStart column ${n}`, () => kvmc.barStart('#0 c', 1, n), column],
      [`complete line ${n}`, () => kvmc.complete('#0 c', n, 4), line],
      [`complete column ${n}`, () => kvmc.complete('#0 c', 1, n), column],
    ]),
  ];
  for (const [label, thunk, message] of cases)
    assert.throws(thunk, (error) => error instanceof RangeError && message.test(error.message), label);
  // The ends of each range are in it; 0 is the default rate and grid.
  for (const n of [8000, 192000, 0, undefined]) assert.equal(kvmc.wav('#0 c', n)[0], 0x52, `wav ${n}`); // "RIFF"
  for (const n of [1, 4095, 0]) assert.match(kvmc.importMidi(midi, { grid: n }).mml, /^; /, `grid ${n}`);
  assert.equal(kvmc.hover('#0 c', 2 ** 32 - 1, 2 ** 32 - 1), null);
  assert.equal(kvmc.hover('#0 c', 1, 4).text.slice(0, 2), 'c:');
  assert.deepEqual(kvmc.barStart('#0 c', 2 ** 32 - 1, 1), { tick: 0, seconds: 0, bar: 0 });
});

test('a file name with a NUL, or an argument of the wrong type, is a TypeError', () => {
  const named = (file) => [
    ['check', () => kvmc.check('#0 c', { file })],
    ['dump', () => kvmc.dump('#0 c', { file })],
    ['midi', () => kvmc.midi('#0 c', { file })],
    ['wav', () => kvmc.wav('#0 c', 8000, { file })],
    ['roll', () => kvmc.roll('#0 c', { file })],
    ['view', () => kvmc.view('#0 c', { file })],
    ['importMidi', () => kvmc.importMidi(kvmc.midi('#0 c').midi, { file })],
  ];
  const cases = [
    ...named('song\0.mml').map(([label, thunk]) => [`${label} NUL`, thunk, /NUL/]),
    ...named(5).map(([label, thunk]) => [`${label} number`, thunk, /string/]),
    ['wav rate string', () => kvmc.wav('#0 c', '8000'), /rate is a number/],
    ['grid string', () => kvmc.importMidi(kvmc.midi('#0 c').midi, { grid: '6' }), /grid is a number/],
    ['hover line bigint', () => kvmc.hover('#0 c', 1n, 4), /line is a number/],
    ['barStart column string', () => kvmc.barStart('#0 c', 1, '4'), /column is a number/],
    ['complete line string', () => kvmc.complete('#0 c', '1', 4), /line is a number/],
  ];
  for (const [label, thunk, message] of cases)
    assert.throws(thunk, (error) => error instanceof TypeError && message.test(error.message), label);
  // The name as given is the name that comes back, all of it.
  assert.equal(kvmc.check('#0 c', { file: 'a b/ü.mml' }).file, 'a b/ü.mml');
});
