// The diagnostics of `kvmtool check`: squiggles in the editor and the
// Problems list, each entry leading to its place.
import { setDiagnostics } from '@codemirror/lint';
import { moveTo } from './editor.mjs';
import { $, state } from './state.mjs';
import { positionOf } from './text.mjs';

function problemLine(entry, severity) {
  const where = entry.line ? `${entry.line}:${entry.column} ` : '';
  return `${where}${severity}: ${entry.message}`;
}

export function showDiagnostics(view, check) {
  // Most edits change nothing here: the list and the squiggles stay.
  const said = JSON.stringify(check.diagnostics);
  if (said === state.diagnosticsText) return;
  state.diagnosticsText = said;
  const doc = view.state.doc;
  const found = [];
  const list = $('problems');
  list.replaceChildren();
  const item = (text, className, entry) => {
    const li = document.createElement('li');
    li.textContent = text;
    li.className = className;
    if (entry.line) li.addEventListener('click', () => moveTo(view, entry.line, entry.column, entry.length ?? 1));
    list.append(li);
  };
  for (const diagnostic of check.diagnostics) {
    item(problemLine(diagnostic, diagnostic.severity), diagnostic.severity, diagnostic);
    // An error's note (what was read and what is wanted) stands at its place.
    const notes = diagnostic.note ? [{ ...diagnostic, message: diagnostic.note }] : [];
    for (const note of notes) item(problemLine(note, 'note'), 'note', note);
    // A summary ("N more errors not shown") has no place: it is listed only.
    if (!diagnostic.line) continue;
    const from = positionOf(doc, diagnostic.line, diagnostic.column);
    const to = Math.max(positionOf(doc, diagnostic.line, diagnostic.column + (diagnostic.length ?? 1)), from);
    const noteText = notes.map((note) => `\n${problemLine(note, 'note')}`).join('');
    found.push({
      from,
      to,
      severity: diagnostic.severity,
      message: diagnostic.message + noteText,
      source: diagnostic.code,
    });
  }
  view.dispatch(setDiagnostics(view.state, found));
}
