// Debian's chromium, headless, driven by playwright-core: shared by the
// browser tests and the benchmark.
import { chromium } from 'playwright-core';
import path from 'node:path';

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const playground = path.resolve(root, process.env.KVMC_PLAYGROUND ?? 'build/wasm/web/kvmc-playground.html');
export const bin = path.resolve(root, process.env.KVMC_BIN ?? 'build/release/src');

export async function launch() {
  // Headless, with a fresh profile directory of playwright's own for each launch.
  const args = [
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
  ];
  // The sandbox needs user namespaces that root in a container lacks.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args });
}

// A new page with the playground loaded and ready.
export async function openPlayground(context, hash = '') {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`file://${playground}${hash}`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
  page.errors = errors;
  return page;
}

// Waits until the page has answered every edit: edits in one frame are
// answered together at the next.
export async function settled(page) {
  await page.waitForFunction(() => window.playground.refreshing === 0);
}

// Puts `text` in the editor as one edit, and waits for its answer.
export async function setSource(page, text) {
  await page.evaluate((source) => {
    const { view } = window.playground;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: source } });
  }, text);
  await settled(page);
}
