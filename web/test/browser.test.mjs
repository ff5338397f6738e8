// The built playground in headless chromium: diagnostics as you type, the
// song file, samples and share link against the native programs, keyboard
// and narrow-window use, and a screenshot kept under build/.
//
//   KVMC_PLAYGROUND=build/wasm/web/kvmc-playground.html KVMC_BIN=build/release/src \
//     node --test web/test/browser.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { isUtf8 } from 'node:buffer';
import { deflateSync, gzipSync } from 'node:zlib';
import { bin, launch, openPlayground, playground, root, setSource, settled } from './chromium.mjs';

const scratch = mkdtempSync(path.join(tmpdir(), 'kvmc-browser-'));
const example = path.join(root, 'examples/little-waltz.mml');
let browser;
let context;
let page;

before(async () => {
  browser = await launch();
  context = await browser.newContext({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  page = await openPlayground(context);
});

after(async () => {
  assert.deepEqual(page.errors, []);
  await browser?.close();
});

// The Problems listed once the page has answered the last edit, each
// entry's own text (a fix's button beside it left out).
async function problems() {
  await settled(page);
  return page
    .getByRole('list', { name: 'Problems' })
    .locator('li')
    .evaluateAll((items) => items.map((li) => (li.querySelector('.place') ?? li).textContent));
}

// The file the native program writes, or its message.
function native(program, args) {
  const out = path.join(scratch, 'native.out');
  // kvmtool will not replace a song file with another kind: each run starts afresh.
  rmSync(out, { force: true });
  const done = spawnSync(path.join(bin, program), [...args, path.relative(scratch, out)], { cwd: scratch });
  return done.status === 0 ? readFileSync(out) : done.stderr.toString();
}

// The file a click on `button` downloads. Chromium under load has once let a
// click pass with no download at all: the click is made once more before the
// test fails, and the page's status (what it said of the click) is told.
async function downloaded(button) {
  for (const timeout of [10000, 30000]) {
    try {
      const [download] = await Promise.all([
        page.waitForEvent('download', { timeout }),
        page.getByRole('button', { name: button, exact: true }).click(),
      ]);
      return readFileSync(await download.path());
    } catch (error) {
      if (error.name !== 'TimeoutError' || timeout === 30000) {
        error.message += ` (status: ${await page.locator('#status').textContent()})`;
        throw error;
      }
    }
  }
  throw new Error('unreachable');
}

test('the page, module inlined, is at most 300 KB gzip', () => {
  const size = gzipSync(readFileSync(playground), { level: 9 }).length;
  assert.ok(size <= 300000, `${size} bytes gzip`);
});

test('every control has its name, and the example is loaded first', async () => {
  await assert.doesNotReject(page.getByRole('textbox', { name: 'MML source' }).waitFor());
  for (const [role, name] of [
    ['list', 'Problems'],
    ['region', 'Piano roll'],
    ['button', 'Play'],
    ['button', 'Stop'],
  ]) {
    assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `${role} ${name}`);
  }
  const text = await page.evaluate(() => window.playground.view.state.doc.toString());
  assert.equal(text, readFileSync(example, 'utf8'));
  const notes = await page.evaluate(() => window.playground.timeline.notes.length);
  assert.ok(notes > 0);
  assert.equal(await page.locator('#roll g.notes rect').count(), notes);
  assert.equal(await page.evaluate(() => typeof window.kvmc.compile), 'function');
});

test('a mistake typed shows at its line and column, and goes when it is fixed', async () => {
  const line = readFileSync(example, 'utf8').split('\n')[14];
  await page.evaluate((n) => {
    const { view } = window.playground;
    view.dispatch({ selection: { anchor: view.state.doc.line(n).to } });
    view.focus();
  }, 15);
  await page.keyboard.type(' x');
  // The error, and its note saying what was read and what is wanted.
  assert.deepEqual(await problems(), [
    `15:${line.length + 2} error: Invalid MML`,
    `15:${line.length + 2} note: 'x' begins no command`,
  ]);
  assert.equal(await page.locator('.cm-lintRange-error').count(), 1);
  // A warning too: each in source order, the error last.
  await page.keyboard.press('Backspace');
  await page.keyboard.type('v25');
  assert.deepEqual(await problems(), [
    `15:${line.length + 2} warning: volume 25 is outside 0..20: its byte E4 reads as an unknown byte`,
  ]);
  for (let i = 0; i < 4; i += 1) await page.keyboard.press('Backspace');
  assert.deepEqual(await problems(), []);
  assert.equal(await page.locator('.cm-lintRange-error, .cm-lintRange-warning').count(), 0);
});

test('the song file downloaded is what kvmc writes, for the example and every fuzz seed', async () => {
  // The editor holds text: a seed with a NUL byte or bytes that are not UTF-8
  // (a song file named as the source) cannot be typed, and the Node tests
  // give it to the module as bytes.
  const seeds = readdirSync(path.join(root, 'fuzz/seeds'))
    .map((name) => path.join(root, 'fuzz/seeds', name))
    .filter((file) => {
      const bytes = readFileSync(file);
      return !bytes.includes(0) && isUtf8(bytes);
    });
  for (const file of [example, ...seeds]) {
    writeFileSync(path.join(scratch, 'song.mml'), readFileSync(file));
    const expected = native('kvmc', ['song.mml']);
    await setSource(page, readFileSync(file, 'utf8'));
    if (typeof expected === 'string') {
      await page.getByRole('button', { name: 'Download song file' }).click();
      assert.equal(await page.locator('#status').textContent(), expected.trim(), file);
    } else {
      assert.deepEqual(await downloaded('Download song file'), expected, file);
    }
  }
  await setSource(page, readFileSync(example, 'utf8'));
});

test('MIDI and WAV downloads, and the samples played, are what kvmtool writes', async () => {
  writeFileSync(path.join(scratch, 'song.mml'), readFileSync(example));
  assert.deepEqual(await downloaded('Download MIDI'), native('kvmtool', ['midi', 'song.mml']));
  const wav = native('kvmtool', ['wav', 'song.mml']);
  assert.deepEqual(await downloaded('Download WAV'), wav);
  // Played from the start: the module's bytes, decoded sample for sample.
  await page.evaluate(() => window.playground.view.dispatch({ selection: { anchor: 0 } }));
  await page.getByRole('button', { name: 'Play' }).click();
  await page.waitForFunction(() => window.playground.playing !== null);
  const played = await page.evaluate(() => {
    const { lastWav, lastBuffer } = window.playground;
    const samples = lastBuffer.getChannelData(0);
    // Chromium's WAV decoder scales a positive sample by 1/32767, a negative one by 1/32768.
    const ints = Array.from(samples, (s) => Math.round(s * (s >= 0 ? 32767 : 32768)));
    return { bytes: Array.from(lastWav), ints, rate: lastBuffer.sampleRate };
  });
  assert.deepEqual(Buffer.from(played.bytes), wav);
  const data = wav.subarray(44);
  const expected = Array.from({ length: data.length / 2 }, (_, i) => data.readInt16LE(2 * i));
  assert.equal(played.rate, wav.readUInt32LE(24));
  assert.deepEqual(played.ints, expected);
  // The playhead moves and the token being played is marked; Stop ends it.
  await page.waitForSelector('#roll line.playhead', { state: 'attached' });
  await page.waitForSelector('.mml-playing');
  await page.getByRole('button', { name: 'Stop' }).click();
  assert.equal(await page.evaluate(() => window.playground.playing), null);
  assert.equal(await page.locator('#roll line.playhead').count(), 0);
});

test('play starts at the bar of the cursor', async () => {
  // Line 16 is the melody's second line: its first note, c., begins a bar of
  // four quarters; the cursor stands on d8, the next note, inside that bar.
  await page.evaluate(() => {
    const { view } = window.playground;
    view.dispatch({ selection: { anchor: view.state.doc.line(16).from + 6 } });
  });
  await page.getByRole('button', { name: 'Play' }).click();
  await page.waitForFunction(() => window.playground.playing !== null);
  const status = await page.locator('#status').textContent();
  // The bar's first note and the cursor's, as the roll's timeline has them.
  const [first, cursor] = await page.evaluate(() =>
    window.playground.timeline.notes.filter((note) => note.line === 16 && note.column <= 7),
  );
  assert.equal(first.tick % 192, 0);
  assert.ok(first.tick > 0 && cursor.tick > first.tick && cursor.start > first.start);
  assert.equal(status, `Playing from ${first.start.toFixed(2)} s`);
  await page.getByRole('button', { name: 'Stop' }).click();
  // Past the line's end, the bar of its last note; on its head, of its first.
  for (const [end, note] of [
    [true, (notes) => notes.at(-1)],
    [false, (notes) => notes[0]],
  ]) {
    await page.evaluate((atEnd) => {
      const line = window.playground.view.state.doc.line(16);
      window.playground.view.dispatch({ selection: { anchor: atEnd ? line.to : line.from } });
    }, end);
    await page.getByRole('button', { name: 'Play' }).click();
    await page.waitForFunction(() => window.playground.playing !== null);
    const { start, bars } = await page.evaluate(() => ({
      start: window.playground.playing.scheduled[0].offset,
      bars: window.playground.shown.timeline.bar_starts,
    }));
    const line = (await page.evaluate(() => window.playground.timeline.notes)).filter((n) => n.line === 16);
    const bar = bars.findLastIndex((seconds) => seconds <= note(line).start + 1e-9);
    assert.equal(start, bars[bar], end ? "the line's end" : "the line's head");
    await page.getByRole('button', { name: 'Stop' }).click();
  }
});

// Three channels, the tempo on channel 0, the longest: channel 1 left out
// sounds as the source without its line.
const trio = ['#0 t120 o5 l8 c d e f g a b > c < b a g f e d c d', '#1 o4 l4 e g e g', '#2 o3 l2 c g'];

// The samples of the AudioBuffer last played, as 16-bit integers.
const playedSamples = () =>
  page.evaluate(() => {
    const samples = window.playground.lastBuffer.getChannelData(0);
    // Chromium's WAV decoder scales a positive sample by 1/32767, a negative one by 1/32768.
    return Array.from(samples, (s) => Math.round(s * (s >= 0 ? 32767 : 32768)));
  });
const samplesOf = (wav) => Array.from({ length: (wav.length - 44) / 2 }, (_, i) => wav.readInt16LE(44 + 2 * i));

test("mute and solo leave channels out of what is played; the WAV download stays kvmtool wav's", async () => {
  await setSource(page, `${trio.join('\n')}\n`);
  await page.evaluate(() => window.playground.view.dispatch({ selection: { anchor: 0 } }));
  const mute = page.getByRole('button', { name: 'Mute channel 1' });
  await mute.click();
  assert.equal(await mute.getAttribute('aria-pressed'), 'true');
  await page.getByRole('button', { name: 'Play' }).click();
  await page.waitForFunction(() => window.playground.playing !== null);
  writeFileSync(path.join(scratch, 'song.mml'), `${trio.filter((_, n) => n !== 1).join('\n')}\n`);
  const without = native('kvmtool', ['wav', 'song.mml']);
  assert.deepEqual(await playedSamples(), samplesOf(without));
  // Solo while playing: at once only channel 2 is played, from where the song is.
  const before = await page.evaluate(() => window.playground.playing.scheduled.length);
  await page.getByRole('button', { name: 'Solo channel 2' }).click();
  await page.waitForFunction((n) => window.playground.playing?.scheduled.length > n, before);
  const solo = await page.evaluate(() => {
    const { lastWav, playing, view } = window.playground;
    const expected = window.kvmc.wav(view.state.doc.toString(), undefined, { silent: [0, 1, 3] });
    return { same: lastWav.every((byte, i) => byte === expected[i]), bar: playing.scheduled.at(-1).bar };
  });
  assert.deepEqual(solo, { same: true, bar: null });
  await page.getByRole('button', { name: 'Stop' }).click();
  writeFileSync(path.join(scratch, 'song.mml'), `${trio.join('\n')}\n`);
  assert.deepEqual(await downloaded('Download WAV'), native('kvmtool', ['wav', 'song.mml']));
  await page.getByRole('button', { name: 'Solo channel 2' }).click();
  await mute.click();
  await page.getByRole('button', { name: 'Play' }).click();
  await page.waitForFunction(() => window.playground.playing !== null);
  assert.deepEqual(await playedSamples(), samplesOf(native('kvmtool', ['wav', 'song.mml'])));
  await page.getByRole('button', { name: 'Stop' }).click();
});

test('Loop plays the bar of the cursor again and again until Stop', async () => {
  await setSource(page, readFileSync(example, 'utf8'));
  await page.evaluate(() => {
    const { view } = window.playground;
    view.dispatch({ selection: { anchor: view.state.doc.line(16).from + 6 } });
  });
  await page.getByRole('button', { name: 'Loop' }).click();
  await page.waitForFunction(() => window.playground.playing !== null);
  const { loop, node, bars } = await page.evaluate(() => {
    const { playing, shown } = window.playground;
    const { loop: on, loopStart, loopEnd } = playing.parts[0].node;
    return { loop: playing.scheduled[0].loop, node: { on, loopStart, loopEnd }, bars: shown.timeline.bar_starts };
  });
  // Line 16 begins the song's fourth bar of 4/4; WebAudio plays it over.
  assert.deepEqual(loop, { start: bars[3], end: bars[4] });
  assert.deepEqual(node, { on: true, loopStart: bars[3], loopEnd: bars[4] });
  assert.equal(await page.locator('#status').textContent(), 'Looping bar 4 until Stop');
  // The song's place, read each frame for a bar and a half: in the bar, and back to its start once.
  const seen = await page.evaluate(
    (length) =>
      new Promise((resolve) => {
        const places = [];
        const started = performance.now();
        const look = () => {
          places.push(window.playground.position);
          if (performance.now() - started < length * 1500) requestAnimationFrame(look);
          else resolve(places);
        };
        look();
      }),
    bars[4] - bars[3],
  );
  assert.ok(
    seen.every((at) => at >= bars[3] && at < bars[4]),
    `${seen.find((at) => at < bars[3] || at >= bars[4])} outside`,
  );
  assert.equal(seen.filter((at, i) => i > 0 && at < seen[i - 1]).length, 1, 'played again once');
  await page.getByRole('button', { name: 'Stop' }).click();
  assert.equal(await page.evaluate(() => window.playground.playing), null);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'loop');
});

test('an edit while playing is scheduled at the next bar line, the song playing on', async () => {
  await setSource(page, readFileSync(example, 'utf8'));
  await page.evaluate(() => window.playground.view.dispatch({ selection: { anchor: 0 } }));
  await page.getByRole('button', { name: 'Play' }).click();
  await page.waitForFunction(() => window.playground.playing !== null);
  const oldBars = await page.evaluate(() => {
    window.oldWav = window.playground.lastWav;
    return window.playground.shown.timeline.bar_starts;
  });
  // Line 16's "c." becomes "c": its notes after it come an eighth sooner.
  const edited = await page.evaluate(() => {
    const { view } = window.playground;
    const at = view.state.doc.line(16).from + 4;
    view.dispatch({ changes: { from: at, to: at + 1 } });
    return { at: window.playground.audio.currentTime, position: window.playground.position };
  });
  await page.waitForFunction(() => window.playground.playing?.scheduled.length === 2);
  const { first, next, newBars, played, status } = await page.evaluate(() => {
    const { playing, lastWav, view, shown } = window.playground;
    const same = (one, other) => one.length === other.length && one.every((byte, i) => byte === other[i]);
    return {
      first: playing.scheduled[0],
      next: playing.scheduled[1],
      newBars: shown.timeline.bar_starts,
      played: { edit: same(lastWav, window.kvmc.wav(view.state.doc.toString())), before: same(lastWav, window.oldWav) },
      status: document.querySelector('#status').textContent,
    };
  });
  assert.deepEqual(played, { edit: true, before: false });
  // The bar after the one playing when the edit was made, from its start in the edited song.
  assert.ok(
    oldBars[next.bar - 1] <= edited.position + 0.1 && edited.position < oldBars[next.bar],
    JSON.stringify(next),
  );
  assert.equal(next.offset, newBars[next.bar]);
  assert.ok(Math.abs(next.at - first.at - (oldBars[next.bar] - first.offset)) < 1e-6);
  assert.equal(status, 'Playing from 0.00 s');
  // An edit that does not compile is not played: the song plays on as scheduled.
  await page.evaluate(() => window.playground.view.dispatch({ changes: { from: 0, insert: '#0 x\n' } }));
  await page.waitForSelector('.cm-lintRange-error');
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.playground.playing?.scheduled.length), 2);
  await page.getByRole('button', { name: 'Stop' }).click();
});

test('the Meter counts the roll bars as kvmtool roll --meter does, is kept, and a wrong one is refused', async () => {
  await setSource(page, readFileSync(example, 'utf8'));
  const meter = page.getByRole('textbox', { name: 'Meter' });
  await meter.fill('3/4');
  writeFileSync(path.join(scratch, 'song.mml'), readFileSync(example));
  // The page draws the notes itself into the roll's frame: the SVG less its notes.
  const roll = native('kvmtool', ['roll', '--meter', '3/4', 'song.mml'])
    .toString()
    .replace(/<rect x=[^\n]*<\/rect>\n/g, '');
  await page.waitForFunction((svg) => window.playground.frameText === svg, roll);
  // Kept with the source: a new page of this browser counts in 3/4 too.
  await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
  const other = await openPlayground(context);
  assert.equal(await other.getByRole('textbox', { name: 'Meter' }).inputValue(), '3/4');
  assert.equal(await other.evaluate(() => window.playground.frameText), roll);
  await other.close();
  await meter.fill('3/5');
  assert.equal(await meter.getAttribute('aria-invalid'), 'true');
  assert.match(await page.locator('#status').textContent(), /^Meter: the meter takes N\/D.*; the bars stay in 3\/4$/);
  assert.equal(await page.evaluate(() => window.playground.meter), '3/4');
  await meter.fill('4/4');
  assert.equal(await meter.getAttribute('aria-invalid'), null);
  await page.waitForFunction(() => window.playground.shown.timeline.bar_starts.length === 9);
});

test('a note clicked puts the cursor on its token, and the cursor marks its note', async () => {
  const rect = page.locator('#roll g.notes rect').nth(3);
  await rect.click();
  const where = await page.evaluate(() => {
    const { view, timeline } = window.playground;
    const head = view.state.selection.main;
    const line = view.state.doc.lineAt(head.from);
    return {
      line: line.number,
      column: head.from - line.from + 1,
      length: head.to - head.from,
      note: timeline.notes[3],
    };
  });
  assert.deepEqual([where.line, where.column, where.length], [where.note.line, where.note.column, where.note.length]);
  assert.ok(await rect.evaluate((node) => node.classList.contains('current')));
});

test('keys are answered once a frame, and the roll is updated in place, not rebuilt', async () => {
  await setSource(page, readFileSync(example, 'utf8'));
  // Thirty keys in one task: the first answered at once, the rest together at the next frame.
  const seen = await page.evaluate(async () => {
    const { view } = window.playground;
    const rects = [...document.querySelectorAll('#roll g.notes rect')];
    const frame = document.querySelector('#roll svg');
    let answers = 0;
    const count = () => {
      answers += 1;
    };
    view.dom.addEventListener('kvmc-refreshed', count);
    const end = view.state.doc.line(15).to;
    for (let key = 0; key < 30; key += 1) view.dispatch({ changes: { from: end + key, insert: key % 2 ? 'c' : ' ' } });
    const before = answers;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    view.dom.removeEventListener('kvmc-refreshed', count);
    const now = [...document.querySelectorAll('#roll g.notes rect')];
    return {
      before,
      after: answers,
      notes: window.playground.timeline.notes.length,
      added: now.length - rects.length,
      kept: rects.every((rect) => rect.isConnected),
      sameSvg: document.querySelector('#roll svg') === frame,
    };
  });
  assert.deepEqual(seen, { before: 1, after: 2, notes: seen.notes, added: 15, kept: true, sameSvg: true });
  assert.equal(await page.locator('#roll g.notes rect').count(), seen.notes);
  await setSource(page, readFileSync(example, 'utf8'));
  assert.equal(await page.locator('#roll g.notes rect').count(), seen.notes - 15);
});

// Each edit patches the roll's frame where its lines changed: the elements
// shown are those of the module's frame parsed afresh, whatever the edit.
test('the roll patched edit by edit is the frame parsed afresh', async () => {
  const waltz = readFileSync(example, 'utf8');
  const edits = [
    [waltz.replace('#0 e. f8 g |', '#0 e. f8 g a b |')], // longer: every bar line moves
    [waltz.replace('#0 t132', '#0 t132 l8 t90')], // a tempo mark more
    [waltz.replace(/^#3 .*$/gm, '')], // a channel fewer
    ['#1 o3 c1\n', 'a & "b" <c>.mml'], // little left, and a title of XML escapes
    [waltz],
  ];
  for (const [source, name = 'song.mml'] of edits) {
    await page.evaluate((named) => {
      window.playground.name = named;
    }, name);
    await setSource(page, source);
    const same = await page.evaluate(() => {
      const svg = document.querySelector('#roll svg');
      const fresh = new DOMParser().parseFromString(window.playground.frameText, 'image/svg+xml').documentElement;
      const own = (node) => node.matches('g.notes, line.playhead');
      const shown = [...svg.children].filter((node) => !own(node));
      const made = [...fresh.children].filter((node) => !own(node));
      const fills = (root) => [...root.querySelectorAll(':scope > g.notes')].map((group) => group.getAttribute('fill'));
      // The drawing is as high as the frame, and as wide in steps of 256 pixels, blank on the right.
      const [width, height] = ['width', 'height'].map((name) => Number(fresh.getAttribute(name)));
      const stepped = Math.ceil(width / 256) * 256;
      return {
        root:
          svg.getAttribute('height') === String(height) &&
          svg.getAttribute('width') === String(stepped) &&
          svg.getAttribute('viewBox') === `0 0 ${stepped} ${height}`,
        elements: shown.length === made.length && shown.every((node, i) => node.isEqualNode(made[i])),
        groups: JSON.stringify(fills(svg)) === JSON.stringify(fills(fresh)),
      };
    });
    assert.deepEqual(same, { root: true, elements: true, groups: true }, source.slice(0, 40));
  }
});

test('in the roll, repeated notes of one key stand apart and tempo labels do not overlap', async () => {
  await setSource(page, '#0 t141 c16 t138 c16 t135 c16 t136 c16 c4 c4 d4 t90 e4\n#1 o3 c1\n');
  const { gaps, labels } = await page.evaluate(() => {
    // On the screen: the notes are drawn in ticks and scaled.
    const boxes = [...document.querySelectorAll('#roll g.notes')][0].querySelectorAll('rect');
    const edges = [...boxes].map((rect) => rect.getBoundingClientRect());
    const shown = [...document.querySelectorAll('#roll text.tempo-text')].map((text) => {
      const box = text.getBBox();
      return { text: text.textContent, left: box.x, right: box.x + box.width };
    });
    return {
      gaps: edges.slice(1).map((box, i) => box.x - (edges[i].x + edges[i].width)),
      labels: shown,
    };
  });
  // c c c c c c d e: a gap of a pixel or more between two c's, none where the key changes.
  assert.equal(gaps.length, 7);
  gaps.slice(0, 5).forEach((gap) => assert.ok(gap >= 1, String(gaps)));
  gaps.slice(5).forEach((gap) => assert.ok(Math.abs(gap) < 0.01, String(gaps)));
  assert.ok(labels.length >= 2, JSON.stringify(labels));
  labels.slice(1).forEach((label, i) => assert.ok(label.left >= labels[i].right, JSON.stringify(labels)));
  assert.equal(await page.locator('#roll line.tempo').count(), 5);
  await setSource(page, readFileSync(example, 'utf8'));
});

test('hover tells what the language server tells', async () => {
  // The mouse over "e." of line 15, the melody's first note.
  await page.evaluate(() => {
    const { view } = window.playground;
    view.dispatch({ selection: { anchor: view.state.doc.line(15).from }, scrollIntoView: true });
  });
  await page.waitForTimeout(100);
  const at = await page.evaluate(() => {
    const { view } = window.playground;
    return view.coordsAtPos(view.state.doc.line(15).from + 3);
  });
  await page.mouse.move(at.left + 3, (at.top + at.bottom) / 2);
  const tip = page.locator('.cm-tooltip-hover');
  await tip.waitFor();
  const expected = await page.evaluate(
    () => window.kvmc.hover(window.playground.view.state.doc.toString(), 15, 4).text,
  );
  assert.equal(await tip.textContent(), expected);
});

test('a MIDI file dropped on the page is imported as kvmtool import writes it', async () => {
  writeFileSync(path.join(scratch, 'song.mml'), readFileSync(example));
  const midi = native('kvmtool', ['midi', 'song.mml']);
  writeFileSync(path.join(scratch, 'waltz.mid'), midi);
  rmSync(path.join(scratch, 'waltz.mml'), { force: true });
  const done = spawnSync(path.join(bin, 'kvmtool'), ['import', 'waltz.mid', 'waltz.mml'], { cwd: scratch });
  assert.equal(done.status, 0, done.stderr.toString());
  const dropped = await page.evaluateHandle((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'waltz.mid', { type: 'audio/midi' }));
    return transfer;
  }, Array.from(midi));
  await page.dispatchEvent('#editor', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Imported'));
  const text = await page.evaluate(() => window.playground.view.state.doc.toString());
  assert.equal(text, readFileSync(path.join(scratch, 'waltz.mml'), 'utf8'));
  await setSource(page, readFileSync(example, 'utf8'));
});

const textOf = (which) => which.evaluate(() => window.playground.view.state.doc.toString());
const statusOf = (which) => which.locator('#status').textContent();

// The source the address's fragment holds, inflated in the page.
const addressSource = (which) =>
  which.evaluate(async () => {
    const text = location.hash
      .replace(/^#mml=/, '')
      .replace(/-/g, '+')
      .replace(/_/g, '/');
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const inflated = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(inflated).text();
  });

// Waits until the address holds `text`: it follows the source a moment after an edit.
async function untilAddressHolds(which, text) {
  for (let tries = 0; (await addressSource(which).catch(() => '')) !== text; tries += 1) {
    assert.ok(tries < 100, 'the address never held the text');
    await which.waitForTimeout(50);
  }
}

test('a share link opened in a new tab restores the source', async () => {
  const source = '#0 t150 o5 l8 c d e f g4 g4 ; a shared tune\n#1 o3 c2 g2\n';
  await setSource(page, source);
  await page.getByRole('button', { name: 'Share link' }).click();
  await untilAddressHolds(page, source);
  const hash = await page.evaluate(() => location.hash);
  const other = await openPlayground(context, hash);
  assert.equal(await other.evaluate(() => window.playground.view.state.doc.toString()), source);
  assert.deepEqual(other.errors, []);
  await other.close();
  await setSource(page, readFileSync(example, 'utf8'));
});

test('nothing typed is lost: a reload keeps the text, and the address opens it in a new browser', async () => {
  const fresh = await browser.newContext();
  const first = await openPlayground(fresh);
  await first.evaluate(() => {
    const { view } = window.playground;
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    view.focus();
  });
  await first.keyboard.type('#1 o4 l4 c e g ; typed, é\n');
  const typed = await textOf(first);
  assert.notEqual(typed, readFileSync(example, 'utf8'));
  // The address follows the typing with no Share.
  await untilAddressHolds(first, typed);
  await first.reload();
  await first.waitForSelector('body[data-ready="true"]');
  assert.equal(await textOf(first), typed);
  assert.match(await statusOf(first), /^Your last source is back/);
  const elsewhere = await browser.newContext();
  const opened = await openPlayground(elsewhere, new URL(first.url()).hash);
  assert.equal(await textOf(opened), typed);
  assert.deepEqual([...first.errors, ...opened.errors], []);
  await elsewhere.close();
  await fresh.close();
});

test('Open replaces the text, one Ctrl-Z from the text before; Save downloads it byte for byte; a drop opens', async () => {
  // CRLF line breaks and a letter beyond ASCII, which Save gives back as they were.
  const bytes = Buffer.from('; a tune, é\r\n#0 t120 o5 l8 c d e f\r\n#1 o3 c2 g2\r\n');
  writeFileSync(path.join(scratch, 'tune.mml'), bytes);
  await setSource(page, readFileSync(example, 'utf8'));
  const before = await textOf(page);
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('button', { name: 'Open', exact: true }).click(),
  ]);
  await chooser.setFiles(path.join(scratch, 'tune.mml'));
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Opened tune.mml'));
  assert.equal(await textOf(page), bytes.toString().replace(/\r\n/g, '\n'));
  assert.match(await statusOf(page), /Ctrl-Z brings back the text before/);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Save', exact: true }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'tune.mml');
  assert.deepEqual(readFileSync(await download.path()), bytes);
  await page.getByRole('textbox', { name: 'MML source' }).focus();
  await page.keyboard.press('Control+z');
  assert.equal(await textOf(page), before);
  // A text file dropped on the editor is opened, not pasted where it fell:
  // one Ctrl-Z gives back the text before it.
  await setSource(page, before);
  const dropped = '#0 o4 l4 g f e d\n';
  const transfer = await page.evaluateHandle((text) => {
    const data = new DataTransfer();
    data.items.add(new File([text], 'dropped.txt', { type: 'text/plain' }));
    return data;
  }, dropped);
  const box = await page.locator('.cm-content').boundingBox();
  const at = { clientX: box.x + 40, clientY: box.y + 40 };
  await page.dispatchEvent('.cm-content', 'drop', { dataTransfer: transfer, ...at });
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Opened dropped.txt'));
  await page.waitForTimeout(100);
  assert.equal(await textOf(page), dropped);
  await page.keyboard.press('Control+z');
  assert.equal(await textOf(page), before);
  await setSource(page, readFileSync(example, 'utf8'));
  await page.evaluate(() => {
    window.playground.name = 'song.mml';
  });
});

test('a link that holds no song says why, and the editor stays as it was', async () => {
  const packed = (bytes) => deflateSync(bytes).toString('base64url');
  const song = Buffer.from('#0 t120 o5 c d e f');
  const standard = deflateSync(song).toString('base64');
  assert.match(standard, /=$/);
  const cases = [
    [`#song=${packed(song)}`, /its fragment begins "#song=", not "#mml="/],
    [`#mml=${packed(song)})`, /it holds "\)" at character/],
    [`#mml=${standard}`, /it holds "=" at character/],
    [`#mml=%41${packed(song)}`, /it holds "%" at character 6 of/],
    ['#mml=A', /its song is cut short/],
    [`#mml=${Buffer.from('not deflated at all').toString('base64url')}`, /it is damaged/],
    [`#mml=${packed(Buffer.alloc((1 << 20) + 1, 0x20))}`, /its song inflates past 1 MiB/],
    [`#mml=${packed(Buffer.from([0x23, 0x30, 0x20, 0xff]))}`, /its song is not UTF-8 text/],
  ];
  const before = await textOf(page);
  for (const [hash, message] of cases) {
    await page.evaluate((fragment) => {
      document.querySelector('#status').textContent = '';
      location.hash = fragment;
    }, hash);
    await page.waitForFunction(() => document.querySelector('#status').textContent !== '');
    const said = await statusOf(page);
    assert.match(said, message, hash.slice(0, 40));
    assert.match(said, /^The link was not opened: .*; the editor is as it was$/);
    assert.equal(await textOf(page), before, hash.slice(0, 40));
  }
  // Opened in a new browser, a refused link leaves the example.
  const fresh = await browser.newContext();
  const opened = await openPlayground(fresh, cases[1][0]);
  assert.match(await statusOf(opened), /it holds "\)"/);
  assert.equal(await textOf(opened), readFileSync(example, 'utf8'));
  await fresh.close();
  await setSource(page, before);
});

test('a share link longer than a browser opens is refused, and the address holds none', async () => {
  // Comments of random printable characters, which deflate shrinks little: 2.4 MB of text.
  let seed = 29;
  const letter = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return String.fromCharCode(33 + ((seed >>> 16) % 94));
  };
  const lines = Array.from({ length: 30000 }, () => `; ${Array.from({ length: 78 }, letter).join('')}`);
  await setSource(page, `#0 c\n${lines.join('\n')}\n`);
  await page.getByRole('button', { name: 'Share link' }).click();
  const refused =
    /^The source is too long for a link \((\d+) characters; a browser opens at most 2000000\): Save it instead$/;
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('The source is too long'));
  assert.ok(Number(refused.exec(await statusOf(page))[1]) > 2000000);
  await page.waitForFunction(() => window.playground.following === 0 && location.hash === '');
  assert.match(await statusOf(page), refused);
  await setSource(page, readFileSync(example, 'utf8'));
});

test('errors: the roll says it is of the last version that compiled; a summary is listed, not placed', async () => {
  await setSource(page, readFileSync(example, 'utf8'));
  const stale = page.locator('#roll-stale');
  assert.equal(await stale.isVisible(), false);
  const notes = await page.locator('#roll g.notes rect').count();
  // 25 errors: 20 listed with their notes, then how many more there are.
  await setSource(page, `${Array.from({ length: 25 }, () => '#0 x').join('\n')}\n`);
  assert.equal(await stale.isVisible(), true);
  assert.match(await stale.textContent(), /the last version that compiled/);
  assert.equal(await page.locator('#roll g.notes rect').count(), notes);
  const listed = await problems();
  assert.equal(listed.length, 41);
  assert.equal(listed.at(-1), 'error: 5 more errors not shown');
  assert.equal(await page.locator('.cm-lintRange-error').count(), 20);
  // The timings of many edits keep only the last few hundred: an edit each frame.
  await page.evaluate(async () => {
    const { view } = window.playground;
    for (let i = 0; i < 520; i += 1) {
      view.dispatch({ changes: { from: 0, insert: ' ' } });
      await new Promise((done) => requestAnimationFrame(done));
    }
  });
  const kept = await page.evaluate(() => [window.playground.timings.length, window.playground.moduleTimings.length]);
  assert.ok(
    kept.every((length) => length > 0 && length <= 500),
    String(kept),
  );
  await setSource(page, readFileSync(example, 'utf8'));
  assert.equal(await stale.isVisible(), false);
});

test('keyboard only: Tab reaches every control in order, Ctrl-Enter plays', async () => {
  const fresh = await browser.newContext();
  const other = await openPlayground(fresh);
  const order = [];
  const focused = () =>
    other.evaluate(
      () =>
        document.activeElement.getAttribute('aria-label') ??
        document.activeElement.labels?.[0]?.textContent ??
        document.activeElement.textContent.trim(),
    );
  for (let i = 0; i < 21; i += 1) {
    await other.keyboard.press('Tab');
    order.push(await focused());
  }
  // The roll scrolls, so it takes the focus too (arrow keys scroll it).
  const channels = [0, 1, 2, 3].flatMap((n) => [`Mute channel ${n}`, `Solo channel ${n}`]);
  assert.deepEqual(order, [
    'Play',
    'Loop',
    'Examples',
    'Open',
    'Save',
    'Download song file',
    'Download MIDI',
    'Download WAV',
    'Share link',
    'Meter',
    'Keys',
    'MML source',
    ...channels,
    'Piano roll',
  ]);
  for (let i = 0; i < channels.length + 1; i += 1) await other.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'MML source');
  await other.keyboard.press('Control+Enter');
  await other.waitForFunction(() => window.playground.playing !== null);
  await other.keyboard.press('Escape');
  assert.equal(await other.evaluate(() => window.playground.playing), null);
  await fresh.close();
});

test("keyboard only: a channel muted, the Keys list by '?', an example opened, a bar looped", async () => {
  const fresh = await browser.newContext();
  const other = await openPlayground(fresh);
  const mute = other.getByRole('button', { name: 'Mute channel 1' });
  await mute.focus();
  await other.keyboard.press('Space');
  assert.equal(await mute.getAttribute('aria-pressed'), 'true');
  await other.keyboard.press('Space');
  assert.equal(await mute.getAttribute('aria-pressed'), 'false');
  // '?' where the focus is not in the text opens the list; Escape closes it and the focus is back.
  await other.keyboard.press('?');
  const keys = other.getByRole('dialog', { name: 'Keys' });
  await keys.waitFor();
  assert.match(await keys.textContent(), /Ctrl-Enter\s*Play from the cursor's bar/);
  await other.keyboard.press('Escape');
  await keys.waitFor({ state: 'hidden' });
  // The dialog's close event, which puts the focus back, comes after it is hidden.
  await other.waitForFunction(() => document.activeElement.id === 'keys');
  // In the text, '?' is a character like any other.
  await other.getByRole('textbox', { name: 'MML source' }).focus();
  await other.keyboard.press('?');
  assert.equal(await keys.isVisible(), false);
  await other.keyboard.press('Backspace');
  // Examples: Enter opens the list on its first example, Enter on it opens it.
  await other.getByRole('button', { name: 'Examples' }).focus();
  await other.keyboard.press('Enter');
  assert.equal(await other.getByRole('button', { name: 'Examples' }).getAttribute('aria-expanded'), 'true');
  assert.equal(await other.evaluate(() => document.activeElement.textContent), 'little-waltz.mml');
  await other.keyboard.press('Escape');
  assert.equal(await other.getByRole('button', { name: 'Examples' }).getAttribute('aria-expanded'), 'false');
  assert.equal(await other.evaluate(() => document.activeElement.id), 'examples');
  await setSource(other, '#0 c\n');
  await other.getByRole('button', { name: 'Examples' }).focus();
  await other.keyboard.press('Enter');
  await other.keyboard.press('Enter');
  assert.equal(await other.evaluate(() => window.playground.view.state.doc.toString()), readFileSync(example, 'utf8'));
  assert.match(await other.locator('#status').textContent(), /^Opened the example little-waltz\.mml; Ctrl-Z/);
  assert.equal(await other.getByRole('list', { name: 'Examples' }).isVisible(), false);
  // Alt-L in the text loops the cursor's bar.
  await other.keyboard.press('Alt+L');
  await other.waitForFunction(() => window.playground.playing?.loop);
  await other.keyboard.press('Escape');
  assert.equal(await other.evaluate(() => window.playground.playing), null);
  await fresh.close();
});

// axe-core's violations on the page as it stands, by rule and where.
async function violations(which) {
  await which.addScriptTag({ path: path.join(root, 'web/node_modules/axe-core/axe.min.js') });
  const found = await which.evaluate(async () => (await window.axe.run()).violations);
  return found.map(
    (violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`,
  );
}

test('axe-core finds nothing on the page, with an error shown, while playing, and 375 px wide', async () => {
  const fresh = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const other = await openPlayground(fresh);
  assert.deepEqual(await violations(other), [], 'the page as it opens');
  await setSource(other, `${readFileSync(example, 'utf8')}#0 x\n`);
  await other.waitForSelector('.cm-lintRange-error');
  assert.deepEqual(await violations(other), [], 'with an error');
  await setSource(other, '#0 c4^8\n');
  await other.waitForSelector('#problems button.fix');
  assert.deepEqual(await violations(other), [], 'with a fix offered');
  // The completion's list open, under the fix offered.
  await other.evaluate(() => {
    const { view } = window.playground;
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    view.focus();
  });
  await other.keyboard.press('Control+Space');
  await other.waitForSelector('.cm-tooltip-autocomplete');
  assert.deepEqual(await violations(other), [], 'with the completion offered');
  await setSource(other, readFileSync(example, 'utf8'));
  // The musician's controls: a channel muted, another soloed, the Examples list and the Keys list open.
  await other.getByRole('button', { name: 'Mute channel 0' }).click();
  await other.getByRole('button', { name: 'Solo channel 2' }).click();
  await other.getByRole('button', { name: 'Examples' }).click();
  assert.deepEqual(await violations(other), [], 'with the examples listed, a channel muted and one soloed');
  await other.getByRole('button', { name: 'Keys' }).click();
  assert.deepEqual(await violations(other), [], 'with the keys listed');
  await other.keyboard.press('Escape');
  await other.getByRole('button', { name: 'Play' }).click();
  await other.waitForSelector('.mml-playing');
  // Held still (the clock suspended) so that axe-core reads one frame, the marks drawn.
  await other.evaluate(() => window.playground.audio.suspend());
  assert.deepEqual(await violations(other), [], 'while playing');
  await other.getByRole('button', { name: 'Stop' }).click();
  await fresh.close();
  const narrow = await browser.newContext({ viewport: { width: 375, height: 800 } });
  const small = await openPlayground(narrow);
  assert.deepEqual(await violations(small), [], '375 px');
  const [scrollWidth, innerWidth] = await small.evaluate(() => [document.documentElement.scrollWidth, innerWidth]);
  assert.ok(scrollWidth <= innerWidth, `${scrollWidth} > ${innerWidth}`);
  await narrow.close();
});

const channels = (colour) => colour.match(/[\d.]+/g).map(Number);

// A colour as the browser gives it ('rgb(r, g, b)' or 'rgba(...)') laid over an opaque one.
function over(front, back) {
  const [fr, fg, fb, alpha = 1] = channels(front);
  const [br, bg, bb] = channels(back);
  return `rgb(${fr * alpha + br * (1 - alpha)}, ${fg * alpha + bg * (1 - alpha)}, ${fb * alpha + bb * (1 - alpha)})`;
}

// WCAG's contrast ratio of two opaque colours.
function contrast(one, other) {
  const luminance = (colour) =>
    channels(colour)
      .map((c) => c / 255)
      .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
      .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
  const [dark, light] = [luminance(one), luminance(other)].sort((a, b) => a - b);
  return (light + 0.05) / (dark + 0.05);
}

test('every token colour reads at 4.5:1 on the editor, its active line and under the playing mark', async () => {
  // axe-core leaves out one-letter tokens and lines the editor clips, so the
  // colours are read from the page's own rules and the backgrounds from the page.
  const { tokens, problemColours, backgrounds, list } = await page.evaluate(() => {
    const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]);
    const coloured = (pattern) =>
      rules
        .filter((rule) => pattern.test(rule.selectorText) && rule.style.color)
        .map((rule) => [rule.selectorText, rule.style.color]);
    const background = (selector) => getComputedStyle(document.querySelector(selector)).backgroundColor;
    return {
      tokens: coloured(/^\.mml-[\w-]+$/),
      problemColours: coloured(/^#problems li\.\w+$/),
      backgrounds: [
        ['the editor', background('.cm-editor')],
        ['the active line', background('.cm-activeLine')],
        ['the playing mark', rules.find((rule) => rule.selectorText === '.mml-playing').style.backgroundColor],
      ],
      list: background('#problems'),
    };
  });
  assert.ok(tokens.length >= 9 && problemColours.length >= 3, JSON.stringify({ tokens, problemColours }));
  const editor = backgrounds[0][1];
  const cases = [
    ...tokens.flatMap(([selector, colour]) => backgrounds.map(([where, back]) => [selector, colour, where, back])),
    ...problemColours.map(([selector, colour]) => [selector, colour, 'the Problems list', list]),
  ];
  for (const [selector, colour, where, background] of cases) {
    const back = over(background, editor);
    const ratio = contrast(over(colour, back), back);
    assert.ok(ratio >= 4.5, `${selector} ${colour} on ${where} ${background}: ${ratio.toFixed(2)}`);
  }
});

test('keyboard paths to a problem: F8, the lint panel, a Problems entry, and how many are told', async () => {
  const source = '#0 t120 o5 l4 c d e\n#0 c x d\n#1 v25 l4 c\n';
  await setSource(page, source);
  const count = page.locator('#problem-count');
  assert.equal(await count.getAttribute('role'), 'status');
  assert.equal(await count.textContent(), '1 error and 1 warning');
  const selection = () =>
    page.evaluate(() => {
      const { view } = window.playground;
      const { from, to } = view.state.selection.main;
      const line = view.state.doc.lineAt(from);
      return { line: line.number, column: from - line.from + 1, length: to - from, focused: view.hasFocus };
    });
  await page.evaluate(() => {
    const { view } = window.playground;
    view.dispatch({ selection: { anchor: 0 } });
    view.focus();
  });
  await page.keyboard.press('F8');
  assert.deepEqual(await selection(), { line: 2, column: 6, length: 1, focused: true });
  await page.keyboard.press('Control+Shift+M');
  await page.waitForSelector('.cm-panel-lint');
  await page.keyboard.press('Escape');
  // The warning's entry, reached by the keyboard: Enter puts the cursor on its token.
  const entry = page.getByRole('list', { name: 'Problems' }).getByRole('button', { name: /^3:4 warning/ });
  await entry.focus();
  await page.keyboard.press('Enter');
  assert.deepEqual(await selection(), { line: 3, column: 4, length: 3, focused: true });
  await setSource(page, readFileSync(example, 'utf8'));
  await page.waitForFunction(() => document.querySelector('#problem-count').textContent === 'No problems');
});

// The text, and where the focus is: the editor or the name of what holds it.
const editorState = () =>
  page.evaluate(() => ({
    text: window.playground.view.state.doc.toString(),
    focus: window.playground.view.hasFocus ? 'editor' : document.activeElement.textContent,
  }));

test('a fix made from its Problems entry by the keyboard, and from the tooltip; one Ctrl-Z takes it back', async () => {
  await setSource(page, '');
  await page.getByRole('textbox', { name: 'MML source' }).focus();
  await page.keyboard.type('#0 c4^8');
  const [tie] = (await page.evaluate(() => window.kvmc.check('#0 c4^8'))).diagnostics;
  const preferred = tie.fixes.find((fix) => fix.preferred);
  assert.deepEqual(await problems(), [`1:${tie.column} warning: ${tie.message}`]);
  // The entry, then its fix's button, named by the fix and described by the entry.
  const list = page.getByRole('list', { name: 'Problems' });
  await list.getByRole('button', { name: /^1:\d+ warning/ }).focus();
  await page.keyboard.press('Tab');
  const fix = list.getByRole('button', { name: preferred.title, exact: true });
  assert.equal(await fix.evaluate((button) => button === document.activeElement), true);
  assert.match(await fix.getAttribute('aria-describedby'), /^problem-\d+$/);
  await page.keyboard.press('Enter');
  assert.deepEqual(await editorState(), { text: '#0 c4.', focus: 'editor' });
  assert.deepEqual(await problems(), []);
  assert.equal(await page.locator('.cm-lintRange-warning').count(), 0);
  assert.match(await page.locator('#status').textContent(), /Ctrl-Z brings back the text before$/);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await editorState(), { text: '#0 c4^8', focus: 'editor' });
  assert.deepEqual(await problems(), [`1:${tie.column} warning: ${tie.message}`]);
  // The tooltip offers every fix by its title; an edit before the problem
  // that leaves the problems as they were moves the fix along with the text.
  await setSource(page, '#0 l4 c\n#0 l4 c4^8');
  await page.evaluate(() => window.playground.view.dispatch({ changes: { from: 7, insert: ' d' } }));
  await settled(page);
  const range = await page.locator('.cm-lintRange-warning').boundingBox();
  await page.mouse.move(range.x + range.width / 2, range.y + range.height / 2);
  const actions = page.locator('.cm-tooltip-lint .cm-diagnosticAction');
  await actions.first().waitFor();
  assert.deepEqual(
    await actions.allTextContents(),
    tie.fixes.map((made) => made.title),
  );
  await actions.nth(tie.fixes.indexOf(preferred)).click();
  assert.equal((await editorState()).text, '#0 l4 c d\n#0 l4 c4.');
  assert.deepEqual(await problems(), []);
  await setSource(page, readFileSync(example, 'utf8'));
});

test("completion offers the module's items: the line heads at a line's start on Ctrl-Space, commands behind @", async () => {
  await setSource(page, '#0 l4 c\n');
  await page.evaluate(() => {
    const { view } = window.playground;
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    view.focus();
  });
  await page.keyboard.press('Control+Space');
  const options = page.getByRole('listbox').getByRole('option');
  await options.first().waitFor();
  const offered = await page.evaluate(() => window.kvmc.complete('#0 l4 c\n', 2, 1));
  assert.deepEqual(
    await options.locator('.cm-completionLabel').allTextContents(),
    offered.map((item) => item.label),
  );
  assert.equal(offered[0].label, '#0');
  // The first is chosen, its documentation beside the list; Enter takes it
  // (once the list has stood for the moment in which it takes no key).
  assert.equal(await page.locator('.cm-completionInfo').textContent(), offered[0].documentation);
  await page.waitForTimeout(150);
  await page.keyboard.press('Enter');
  assert.equal((await editorState()).text, '#0 l4 c\n#0');
  // Behind an @ on a channel line the list opens unasked, as the language server's client does.
  await page.keyboard.type(' l4 @');
  await options.first().waitFor();
  const commands = await page.evaluate(() => window.kvmc.complete('#0 l4 c\n#0 l4 @', 2, 8));
  assert.deepEqual(
    await options.locator('.cm-completionLabel').allTextContents(),
    commands.map((item) => item.label),
  );
  await page.keyboard.press('Escape');
  await options.first().waitFor({ state: 'detached' });
  // A note typed opens nothing: Enter still ends the line.
  await page.keyboard.type('A2 c');
  await page.waitForTimeout(300);
  assert.equal(await options.count(), 0);
  await setSource(page, readFileSync(example, 'utf8'));
});

test('the focus stays on a control after Stop and at the song end, and the roll tells its notes', async () => {
  await setSource(page, readFileSync(example, 'utf8'));
  await page.getByRole('button', { name: 'Play' }).click();
  await page.waitForFunction(() => window.playground.playing !== null);
  await page.getByRole('button', { name: 'Stop' }).focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'play');
  // A song of one short note ends by itself.
  await setSource(page, '#0 t240 o5 c16\n');
  await page.getByRole('button', { name: 'Play' }).click();
  await page.waitForFunction(() => window.playground.playing !== null);
  await page.getByRole('button', { name: 'Stop' }).focus();
  await page.waitForFunction(() => window.playground.playing === null);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'play');
  // The roll, a tab stop, is described by its summary and the notes at the cursor.
  const roll = page.getByRole('region', { name: 'Piano roll' });
  assert.equal(await roll.getAttribute('tabindex'), '0');
  await page.evaluate(() => window.playground.view.dispatch({ selection: { anchor: 12 } }));
  const said = await page.locator(`#${await roll.getAttribute('aria-describedby')}`).textContent();
  assert.match(
    said,
    /^1 note on channels 0, 0\.\d\d s\. At the cursor: channel 0, key \d+, from 0\.00 s to 0\.\d\d s\.$/,
  );
  await setSource(page, readFileSync(example, 'utf8'));
});

test('a narrow window puts the roll under the editor', async () => {
  const narrow = await browser.newContext({ viewport: { width: 600, height: 900 } });
  const other = await openPlayground(narrow);
  const editor = await other.locator('#editor').boundingBox();
  const roll = await other.getByRole('region', { name: 'Piano roll' }).boundingBox();
  assert.ok(roll.y > editor.y + editor.height, JSON.stringify({ editor, roll }));
  await narrow.close();
});

test('a screenshot of the page is the page, not a blank', async () => {
  const out = path.join(root, process.env.KVMC_SCREENSHOT ?? 'build/playground.png');
  mkdirSync(path.dirname(out), { recursive: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: out });
  const png = readFileSync(out);
  assert.equal(png.readUInt32BE(16), 1400);
  assert.equal(png.readUInt32BE(20), 900);
  // Decoded in the browser: a fair share of the pixels are not background.
  const inked = await page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const drawing = canvas.getContext('2d');
    drawing.drawImage(image, 0, 0);
    const pixels = drawing.getImageData(0, 0, image.width, image.height).data;
    let count = 0;
    for (let i = 0; i < pixels.length; i += 4) if (Math.min(pixels[i], pixels[i + 1], pixels[i + 2]) < 235) count += 1;
    return count / (pixels.length / 4);
  }, png.toString('base64'));
  assert.ok(inked > 0.03, `only ${inked} of the pixels are drawn`);
});
