// Builds the playground as one HTML file with everything inlined: the page's
// script bundled by esbuild with CodeMirror, the module's .wasm (deflated: as
// base64 the raw bytes would gzip a third worse; by zopfli, whose deflate
// stream is about 5% smaller than zlib's best), the editor files' grammar,
// the example song first shown and every installed example (examples/*.mml)
// for the Examples menu. It opens from file:// with no server.
//
//   node web/build.mjs MODULE_DIR OUT.html   (MODULE_DIR: kvmc.mjs and kvmc-core.*)
import { deflate } from '@gfx/zopfli';
import { build } from 'esbuild';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '..');
const [moduleDir, out] = process.argv.slice(2).map((arg) => path.resolve(arg));
if (!moduleDir || !out) {
  console.error('usage: node web/build.mjs MODULE_DIR OUT.html');
  process.exit(2);
}

// The page's own names for what it takes from the rest of the project.
const inputs = {
  kvmc: { file: path.join(moduleDir, 'kvmc.mjs') },
  // The library linked with only what the page calls (no dump, no roll SVG).
  'kvmc-wasm': {
    file: path.join(moduleDir, 'kvmc-page.wasm'),
    loader: 'binary',
    pack: (bytes) => promisify(deflate)(bytes, {}),
  },
  'mml-grammar': { file: path.join(root, 'editors/vscode/syntaxes/mml.tmLanguage.json'), loader: 'json' },
  'mml-example': { file: path.join(root, 'examples/little-waltz.mml'), loader: 'text' },
};

// The installed examples, by file name: [{name, source}].
const examplesDir = path.join(root, 'examples');
const examples = async () =>
  Promise.all(
    (await readdir(examplesDir))
      .filter((name) => name.endsWith('.mml'))
      .sort()
      .map(async (name) => ({ name, source: await readFile(path.join(examplesDir, name), 'utf8') })),
  );

const project = {
  name: 'kvmc-inputs',
  setup(plugin) {
    plugin.onResolve({ filter: /^mml-examples$/ }, () => ({ path: examplesDir, namespace: 'mml-examples' }));
    plugin.onLoad({ filter: /.*/, namespace: 'mml-examples' }, async () => ({
      contents: JSON.stringify(await examples()),
      loader: 'json',
      watchDirs: [examplesDir],
    }));
    // kvmc.mjs's loader, for the page's module.
    plugin.onResolve({ filter: /^\.\/kvmc-core\.mjs$/ }, () => ({ path: path.join(moduleDir, 'kvmc-page.mjs') }));
    plugin.onResolve({ filter: /^(kvmc|kvmc-wasm|mml-grammar|mml-example)$/ }, (args) => ({
      path: inputs[args.path].file,
      pluginData: args.path,
    }));
    for (const [, input] of Object.entries(inputs)) {
      if (!input.loader) continue;
      plugin.onLoad({ filter: new RegExp(`^${input.file.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }, async () => ({
        contents: await (input.pack ?? ((bytes) => bytes))(await readFile(input.file)),
        loader: input.loader,
      }));
    }
  },
};

const bundle = await build({
  entryPoints: [path.join(here, 'src/playground.mjs')],
  bundle: true,
  format: 'esm',
  target: 'es2022',
  minify: true,
  write: false,
  legalComments: 'none',
  // kvmc.mjs reads its .wasm with Node's fs only in Node; the page hands it the bytes.
  external: ['node:fs/promises'],
  nodePaths: [path.join(here, 'node_modules')],
  plugins: [project],
  logLevel: 'warning',
});

const script = bundle.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
const style = await readFile(path.join(here, 'src/page.css'), 'utf8');
const page = (await readFile(path.join(here, 'src/page.html'), 'utf8'))
  .replace('/*STYLE*/', () => style)
  .replace('/*SCRIPT*/', () => script);
await writeFile(out, page);
console.log(`${path.relative(process.cwd(), out)}: ${page.length} bytes`);
