// Text as the compiler counts it (lines and byte columns from 1) and as the
// editor does (positions in UTF-16 units), and bytes through a stream.
export const encoder = new TextEncoder();
export const decoder = new TextDecoder();

export function byteLength(text) {
  return encoder.encode(text).length;
}

// The editor position of byte column `column` (from 1) of line `number`.
export function positionOf(doc, number, column) {
  const line = doc.line(Math.min(Math.max(number, 1), doc.lines));
  const bytes = encoder.encode(line.text);
  const prefix = decoder.decode(bytes.subarray(0, Math.max(column - 1, 0)));
  return line.from + Math.min(prefix.length, line.length);
}

// The changes `edits` (lines and byte columns from 1, each `length` bytes
// replaced by `text`) make, in editor positions: the changes CodeMirror takes.
export function changesOf(doc, edits) {
  return edits.map(({ line, column, length, text }) => ({
    from: positionOf(doc, line, column),
    to: positionOf(doc, line, column + length),
    insert: text,
  }));
}

export function byteColumnAt(doc, pos) {
  const line = doc.lineAt(pos);
  return { line: line.number, column: byteLength(line.text.slice(0, pos - line.from)) + 1 };
}

// The bytes `transform` (a CompressionStream or DecompressionStream) makes of `bytes`.
export async function through(bytes, transform) {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(transform)).arrayBuffer());
}

// "1 note", "2 notes": a count and its noun.
export const counted = (count, noun) => `${count} ${noun}${count === 1 ? '' : 's'}`;
