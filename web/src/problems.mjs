// The diagnostics of `kvmtool check`: squiggles in the editor, and the
// Problems list, each entry with a place a button that leads there, with a
// line that says how many there are (a polite live region). A diagnostic's
// fixes are buttons in its tooltip (and the lint panel), and its preferred
// fix a button of its own beside its entry.
import { setDiagnostics } from '@codemirror/lint';
import { applyFix, fixesShown, moveTo } from './editor.mjs';
import { $, state } from './state.mjs';
import { changesOf, counted, positionOf } from './text.mjs';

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

function button(text, className, onClick) {
  const made = document.createElement('button');
  made.type = 'button';
  made.className = className;
  made.textContent = text;
  made.addEventListener('click', onClick);
  return made;
}

export function showDiagnostics(view, check) {
  // Most edits change nothing here: the list and the squiggles stay.
  const said = JSON.stringify(check.diagnostics);
  if (said === state.diagnosticsText) return;
  state.diagnosticsText = said;
  const doc = view.state.doc;
  const found = [];
  const fixes = [];
  const list = $('problems');
  list.replaceChildren();
  // An entry, and with a place the button that leads there; `fix`, the
  // index of the preferred fix shown, adds the button that makes it, its
  // name the fix's title and the entry its description.
  const item = (text, className, entry, fix) => {
    const li = document.createElement('li');
    li.className = className;
    if (entry.line) {
      const place = button(text, 'place', () => moveTo(view, entry.line, entry.column, entry.length ?? 1));
      li.append(place);
      if (fix !== undefined) {
        place.id = `problem-${list.children.length}`;
        const mend = button(fixes[fix].title, 'fix', () => applyFix(view, fix));
        mend.setAttribute('aria-describedby', place.id);
        li.append(mend);
      }
    } else {
      li.textContent = text;
    }
    list.append(li);
  };
  for (const diagnostic of check.diagnostics) {
    // Each fix in editor positions, as the text stands now: kept (and moved
    // along by edits) in the editor's field, found by its index there.
    const first = fixes.length;
    for (const fix of diagnostic.fixes ?? []) {
      fixes.push({ title: fix.title, preferred: fix.preferred, changes: changesOf(doc, fix.edits) });
    }
    const preferred = fixes.findIndex((fix, index) => index >= first && fix.preferred);
    item(
      problemLine(diagnostic, diagnostic.severity),
      diagnostic.severity,
      diagnostic,
      preferred < 0 ? undefined : preferred,
    );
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
      actions: fixes.slice(first).map((fix, offset) => ({
        name: fix.title,
        apply: (editor) => applyFix(editor, first + offset),
      })),
    });
  }
  const count = countLine(check.diagnostics);
  if ($('problem-count').textContent !== count) $('problem-count').textContent = count;
  const shown = setDiagnostics(view.state, found);
  view.dispatch({ effects: [...shown.effects, fixesShown(doc, fixes)] });
}
