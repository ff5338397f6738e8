// The share link: the source deflated into the address's fragment, so a
// song travels in the link and nothing leaves the machine.
import { setStatus } from './state.mjs';
import { decoder, encoder, through } from './text.mjs';

function base64url(bytes) {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(plain, (c) => c.charCodeAt(0));
}

export async function shareLink(view) {
  const packed = await through(encoder.encode(view.state.doc.toString()), new CompressionStream('deflate'));
  const url = `${location.href.split('#')[0]}#mml=${base64url(packed)}`;
  history.replaceState(null, '', url);
  try {
    await navigator.clipboard.writeText(url);
    setStatus('Link copied; it is also in the address bar');
  } catch {
    setStatus('The link is in the address bar');
  }
  return url;
}

// The source the address's fragment holds, or null.
export async function sharedSource() {
  const match = /^#mml=([A-Za-z0-9_-]*)$/.exec(location.hash);
  if (!match) return null;
  try {
    return decoder.decode(await through(fromBase64url(match[1]), new DecompressionStream('deflate')));
  } catch {
    setStatus('The link holds no song');
    return null;
  }
}
