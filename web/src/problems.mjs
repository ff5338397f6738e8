// The diagnostics of `kvmtool check`: squiggles in the editor, and the
// Problems list, each entry with a place a button that leads there, with a
// line that says how many there are (a polite live region).
import { setDiagnostics } from '@codemirror/lint';
import { moveTo } from './editor.mjs';
import { $, state } from './state.mjs';
import { counted, positionOf } from './text.mjs';

function problemLine(entry, severity) {
  const where = entry.line ? `${entry.line}:${entry.column} ` : '';
  return `${where}${severity}: ${entry.message}`;
}

// "No problems", or how many errors and warnings have a place, then the
// summaries that have none ("N more errors not shown").
function countLine(diagnostics) {
  if (diagnostics.length === 0) return 'No problems';
  const placed = diagnostics.filter((diagnostic) => diagnostic.line);
  const errors = placed.filter((diagnostic) => diagnostic.severity === 'error').length;
  const said = [`${counted(errors, 'error')} and ${counted(placed.length - errors, 'warning')}`];
  for (const summary of diagnostics.filter((diagnostic) => !diagnostic.line)) said.push(summary.message);
  return said.join('; ');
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
    li.className = className;
    if (entry.line) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = text;
      button.addEventListener('click', () => moveTo(view, entry.line, entry.column, entry.length ?? 1));
      li.append(button);
    } else {
      li.textContent = text;
    }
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
  const count = countLine(check.diagnostics);
  if ($('problem-count').textContent !== count) $('problem-count').textContent = count;
  view.dispatch(setDiagnostics(view.state, found));
}
