// The playground's figures, printed, never asserted: module and page sizes
// (gzip), a compile in Node, and in headless chromium the time from a
// keystroke to updated diagnostics and roll (the example, and a 1000-line
// song) and the page's time to ready.
//
//   node web/bench/playground.mjs   (after the wasm preset and the release build)
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, openPlayground, playground, root, setSource } from '../test/chromium.mjs';

const web = path.dirname(playground);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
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
const example = readFileSync(path.join(root, 'examples/little-waltz.mml'));
const times = [];
for (let round = 0; round < 2000; round += 1) {
  const started = performance.now();
  kvmc.compile(example);
  times.push(performance.now() - started);
}
console.log(`compile of the example in Node: ${(median(times.slice(200)) * 1000).toFixed(0)} us (median of 1800)`);

// A song of 1000 lines, 250 to a channel, each of four notes and a comment.
const long = Array.from({ length: 1000 }, (_, i) => `#${i % 4} c d e f ; line ${i + 1}`).join('\n') + '\n';

const browser = await launch();
const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });

const ready = [];
for (let round = 0; round < 5; round += 1) {
  const page = await openPlayground(context);
  ready.push(await page.evaluate(() => window.playground.ready));
  await page.close();
}
console.log(`page ready: ${median(ready).toFixed(0)} ms (median of 5 loads from file://)`);

// Keystrokes at the end of `line`: a note typed, then taken back, 200 edits.
async function keystrokes(source, line) {
  const page = await openPlayground(context);
  await setSource(page, source);
  await page.evaluate((n) => {
    const { view } = window.playground;
    view.dispatch({ selection: { anchor: view.state.doc.line(n).to }, scrollIntoView: true });
    view.focus();
    // From the key's event to the diagnostics and roll in the page.
    const shown = window.playground;
    // The key as the page first sees it: its handler runs before the editor's.
    document.addEventListener(
      'keydown',
      (event) => {
        shown.keyAt = performance.now();
        shown.latency.push(shown.keyAt - event.timeStamp);
      },
      true,
    );
    shown.timings.length = 0;
    shown.moduleTimings.length = 0;
    shown.fromKey = [];
    shown.latency = [];
    const observer = () => shown.fromKey.push(performance.now() - shown.keyAt);
    view.dom.addEventListener('kvmc-refreshed', observer);
  }, line);
  for (let edit = 0; edit < 100; edit += 1) {
    await page.keyboard.type(' c');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
  }
  const figures = await page.evaluate(() => {
    const { timings, moduleTimings, fromKey, latency } = window.playground;
    return { refresh: timings, module: moduleTimings, fromKey, latency };
  });
  await page.close();
  return figures;
}

for (const [label, source, line] of [
  ['the example', example.toString(), 15],
  ['a 1000-line song', long, 1000],
]) {
  const { refresh, module, fromKey, latency } = await keystrokes(source, line);
  console.log(
    `keystroke to diagnostics and roll, ${label}: ${median(fromKey).toFixed(2)} ms ` +
      `(median of ${fromKey.length} edits, from the page's keydown; the editor's update ${median(refresh).toFixed(2)} ms, ` +
      `of which the module ${median(module).toFixed(2)} ms; the browser's own input latency before it ${median(latency).toFixed(2)} ms)`,
  );
}
await browser.close();
