// The playground's figures, printed, never asserted: module and page sizes
// (gzip), a compile in Node, the page's time to ready, and in headless
// chromium, side by side with a bare page (the same editor, no kvmc: the
// floor), the time from a keystroke to updated diagnostics and roll on the
// example, a 1000-line song and a song with 100 errors (and, not a goal, the
// 1000-line song typed in its code), an edit to its answer laid out, and the
// long tasks (over 50 ms) of two bursts of 30 keys each.
//
//   node web/bench/playground.mjs           (after the wasm preset and the release build)
//   node web/bench/playground.mjs --quick   (20 keys a song: a smoke run)
import { build } from 'esbuild';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os, { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, openPlayground, playground, root, setSource } from '../test/chromium.mjs';

const quick = process.argv.includes('--quick');
const KEYS = quick ? 20 : 200;
const BURST = 30;
const TURNS = quick ? 5 : 25; // the keys typed on the two pages in turns, two edits a turn
const web = path.dirname(playground);
const here = path.dirname(new URL(import.meta.url).pathname);
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
const p95 = (values) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];
const gz = (file) => gzipSync(readFileSync(path.join(web, file)), { level: 9 }).length;
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

console.log(
  `module: kvmc-core.wasm ${kib(gz('kvmc-core.wasm'))} gzip (${kib(readFileSync(path.join(web, 'kvmc-core.wasm')).length)}), ` +
    `kvmc-core.mjs + kvmc.mjs ${kib(gz('kvmc-core.mjs') + gz('kvmc.mjs'))} gzip`,
);
console.log(
  `page: kvmc-playground.html ${kib(gz('kvmc-playground.html'))} gzip (${kib(readFileSync(playground).length)}), module inlined`,
);

const { default: loadKvmc } = await import(path.join(web, 'kvmc.mjs'));
const kvmc = await loadKvmc();
const example = readFileSync(path.join(root, 'examples/little-waltz.mml'), 'utf8');
const times = [];
for (let round = 0; round < 2000; round += 1) {
  const started = performance.now();
  kvmc.compile(example);
  times.push(performance.now() - started);
}
console.log(`compile of the example in Node: ${(median(times.slice(200)) * 1000).toFixed(0)} us (median of 1800)`);

// The bare page: the playground's page and editor, its module left out.
const bare = path.join(mkdtempSync(path.join(tmpdir(), 'kvmc-bench-')), 'bare.html');
const bundle = await build({
  entryPoints: [path.join(here, 'bare.mjs')],
  bundle: true,
  format: 'esm',
  target: 'es2022',
  minify: true,
  write: false,
  nodePaths: [path.join(here, '../node_modules')],
  logLevel: 'warning',
  plugins: [
    {
      name: 'no-kvmc',
      setup(plugin) {
        plugin.onResolve({ filter: /^\.\/module\.mjs$/ }, () => ({ path: 'no-kvmc', namespace: 'bare' }));
        plugin.onLoad({ filter: /.*/, namespace: 'bare' }, () => ({
          contents: 'export const kvmc = { hover: () => null };',
        }));
        plugin.onResolve({ filter: /^mml-grammar$/ }, () => ({
          path: path.join(root, 'editors/vscode/syntaxes/mml.tmLanguage.json'),
        }));
      },
    },
  ],
});
const style = readFileSync(path.join(here, '../src/page.css'), 'utf8');
writeFileSync(
  bare,
  readFileSync(path.join(here, '../src/page.html'), 'utf8')
    .replace('/*STYLE*/', () => style)
    .replace('/*SCRIPT*/', () => bundle.outputFiles[0].text.replace(/<\/script/gi, '<\\/script')),
);

// A song of 1000 lines, 250 to a channel, each of four notes and a comment;
// and one of 100 lines each with an error (the check lists 20, then a summary).
const long = Array.from({ length: 1000 }, (_, i) => `#${i % 4} c d e f ; line ${i + 1}`).join('\n') + '\n';
const errors = Array.from({ length: 100 }, (_, i) => `#${i % 4} c d x e ; line ${i + 1}`).join('\n') + '\n';

const browser = await launch();
const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });

const ready = [];
for (let round = 0; round < 5; round += 1) {
  const page = await openPlayground(context);
  ready.push(await page.evaluate(() => window.playground.ready));
  await page.close();
}
console.log(`page ready: ${median(ready).toFixed(0)} ms (median of 5 loads from file://)`);

// Each in a context of its own: pages open side by side never share a renderer.
async function open(file) {
  const page = await (await browser.newContext({ viewport: { width: 1400, height: 900 } })).newPage();
  await page.goto(`file://${file}`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
  return page;
}

// A page of `file` with `source`, the cursor at `column` of `line` (its end
// when absent), timing each key from its first handler to the page's answer,
// and the long tasks of a burst.
async function prepared(file, source, line, column) {
  const page = await open(file);
  await setSource(page, source);
  await page.evaluate(
    ([n, at]) => {
      const shown = window.playground;
      const { view } = shown;
      const { from, to } = view.state.doc.line(n);
      view.dispatch({ selection: { anchor: at === null ? to : from + at }, scrollIntoView: true });
      view.focus();
      document.addEventListener(
        'keydown',
        () => {
          shown.keyAt = performance.now();
        },
        true,
      );
      shown.fromKey = [];
      shown.longTasks = [];
      view.dom.addEventListener('kvmc-refreshed', () => shown.fromKey.push(performance.now() - shown.keyAt));
      new PerformanceObserver((list) => {
        if (shown.inBurst) for (const entry of list.getEntries()) shown.longTasks.push(entry.duration);
      }).observe({ type: 'longtask' });
    },
    [line, column ?? null],
  );
  return page;
}

// `keys` keys typed at the cursor: a space and a note, taken back with two Backspaces.
async function type(page, keys) {
  for (let edit = 0; edit < keys / 4; edit += 1) {
    await page.keyboard.type(' c');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
  }
}

// LAID_OUT edits made a frame apart at the cursor (a note typed, then taken
// back), each timed from its dispatch to its answer laid out: the page's
// style and layout are brought up to date at once, as the frame would.
const LAID_OUT = quick ? 20 : 100;
async function laidOut(page) {
  return page.evaluate(async (edits) => {
    const { view } = window.playground;
    const at = view.state.selection.main.head;
    const times = [];
    for (let edit = 0; edit < edits; edit += 1) {
      await new Promise(requestAnimationFrame);
      const started = performance.now();
      view.dispatch(edit % 2 ? { changes: { from: at, to: at + 2 } } : { changes: { from: at, insert: ' c' } });
      document.body.getBoundingClientRect();
      times.push(performance.now() - started);
    }
    return times;
  }, LAID_OUT);
}

// BURST keys at once, and the long tasks the page had meanwhile.
async function burst(page) {
  await page.evaluate(() => {
    window.playground.longTasks = [];
    window.playground.inBurst = true;
  });
  await Promise.all(Array.from({ length: BURST }, (_, i) => page.keyboard.press(i % 2 ? 'c' : 'Space')));
  await page.waitForTimeout(300);
  return page.evaluate(() => {
    window.playground.inBurst = false;
    return window.playground.longTasks;
  });
}

const ms = (value) => `${value.toFixed(2)} ms`;
const tasks = (list) => (list.length ? list.map(ms).join(', ') : 'none');
const load = () =>
  `load ${os
    .loadavg()
    .map((value) => value.toFixed(2))
    .join(' ')}`;
console.log(`machine: ${os.cpus().length} cores, ${load()}`);
for (const [label, source, line, column] of [
  ['the example', example, 15],
  ['a 1000-line song', long, 1000],
  ['a song with 100 errors', errors, 100],
  ['a 1000-line song, typed in its code (not a goal)', long, 500, 10],
]) {
  // Both pages open, the keys typed in turns, so that a slow phase of the
  // machine hits both; then two bursts each, in turn.
  const floor = await prepared(bare, source, line, column);
  const page = await prepared(playground, source, line, column);
  // A fifth as many keys first, not timed: the script and the module compiled by then as typing has them.
  for (const which of [floor, page]) {
    await type(which, KEYS / 5);
    await which.evaluate(() => {
      window.playground.fromKey = [];
    });
  }
  for (let turn = 0; turn < TURNS; turn += 1) {
    await type(floor, KEYS / TURNS);
    await type(page, KEYS / TURNS);
  }
  const [fromKey, floorKey] = await Promise.all(
    [page, floor].map((which) => which.evaluate(() => window.playground.fromKey)),
  );
  const laid = { page: await laidOut(page), floor: await laidOut(floor) };
  const long = { floor: [], page: [] };
  for (let turn = 0; turn < 2; turn += 1) {
    long.floor.push(...(await burst(floor)));
    long.page.push(...(await burst(page)));
  }
  await Promise.all([floor, page].map((which) => which.context().close()));
  console.log(
    `keystroke to diagnostics and roll, ${label}: median ${ms(median(fromKey))}, p95 ${ms(p95(fromKey))}; ` +
      `bare page ${ms(median(floorKey))}, p95 ${ms(p95(floorKey))}; ` +
      `ratio ${(median(fromKey) / median(floorKey)).toFixed(2)} (p95 ${(p95(fromKey) / p95(floorKey)).toFixed(2)}, ` +
      `mean ${(mean(fromKey) / mean(floorKey)).toFixed(2)}); ` +
      `an edit to its answer laid out, mean of ${LAID_OUT}: ${ms(mean(laid.page))}, bare page ${ms(mean(laid.floor))}; ` +
      `long tasks in two bursts of ${BURST} keys at once: ${tasks(long.page)} (bare page: ${tasks(long.floor)}) ` +
      `[${fromKey.length} answers to ${KEYS} keys; ${load()}]`,
  );
}
await browser.close();
