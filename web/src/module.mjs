// The kvmc module, loaded once for the page. The page carries its .wasm
// deflated (web/build.mjs): inflated here, the bytes are handed to the loader.
import loadKvmc from 'kvmc';
import wasmDeflated from 'kvmc-wasm';
import { through } from './text.mjs';

export const kvmc = await loadKvmc({ wasmBinary: await through(wasmDeflated, new DecompressionStream('deflate-raw')) });
window.kvmc = kvmc;
