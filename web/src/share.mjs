// The share link: the source deflated into the address's fragment, so a
// song travels in the link and nothing leaves the machine. The address
// follows the source as it is typed; a fragment that holds no song is
// refused with what is wrong with it.
import { setStatus } from './state.mjs';
import { encoder, through } from './text.mjs';

const KEY = '#mml=';
export const LINK_LIMIT = 2000000; // characters: Chromium opens no longer address
export const INFLATED_LIMIT = 1 << 20; // bytes a link's song may inflate to
const base64urlOnly = /[^A-Za-z0-9_-]/;

function base64url(bytes) {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(plain, (c) => c.charCodeAt(0));
}

// The bytes `bytes` inflate to, refused past INFLATED_LIMIT before more is inflated.
async function inflate(bytes) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > INFLATED_LIMIT) {
      await reader.cancel();
      throw new RangeError('too large');
    }
    parts.push(value);
  }
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}

async function linkFor(source) {
  const packed = await through(encoder.encode(source), new CompressionStream('deflate'));
  return `${location.href.split('#')[0]}${KEY}${base64url(packed)}`;
}

const tooLong = (url) =>
  `The source is too long for a link (${url.length} characters; a browser opens at most ${LINK_LIMIT}): Save it instead`;

// Puts the link of `source` in the address, unless a newer source has been
// put there meanwhile (`current` says whether this one is still the newest).
export async function followAddress(source, current) {
  const url = await linkFor(source);
  if (!current()) return;
  if (url.length > LINK_LIMIT) {
    history.replaceState(null, '', location.href.split('#')[0]);
    setStatus(tooLong(url));
  } else {
    history.replaceState(null, '', url);
  }
}

export async function shareLink(view) {
  const url = await linkFor(view.state.doc.toString());
  if (url.length > LINK_LIMIT) {
    setStatus(tooLong(url));
    return null;
  }
  history.replaceState(null, '', url);
  try {
    await navigator.clipboard.writeText(url);
    setStatus('Link copied; it is also in the address bar');
  } catch {
    setStatus('The link is in the address bar');
  }
  return url;
}

// What the address's fragment holds: null for none, else {source} or
// {problem}, the message that says why it holds no song.
export async function fragmentSource(hash) {
  if (hash === '' || hash === '#') return null;
  const refused = (why) => ({ problem: `The link was not opened: ${why}; the editor is as it was` });
  if (!hash.startsWith(KEY)) return refused(`its fragment begins "${/^#[^=]{0,16}=?/.exec(hash)[0]}", not "${KEY}"`);
  const text = hash.slice(KEY.length);
  const stray = base64urlOnly.exec(text);
  if (stray) return refused(`it holds "${stray[0]}" at character ${KEY.length + stray.index + 1} of the fragment`);
  let packed;
  try {
    packed = fromBase64url(text);
  } catch {
    return refused('its song is cut short');
  }
  let bytes;
  try {
    bytes = await inflate(packed);
  } catch (error) {
    return refused(
      error instanceof RangeError ? `its song inflates past ${INFLATED_LIMIT >> 20} MiB` : 'it is damaged',
    );
  }
  try {
    return { source: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes) };
  } catch {
    return refused('its song is not UTF-8 text');
  }
}
