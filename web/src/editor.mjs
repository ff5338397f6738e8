// The editor: CodeMirror with the editor files' colours, the language
// server's hover and completion, the mark on the tokens being played, and
// the fixes of the problems shown.
import { ChangeSet, EditorState, StateEffect, StateField, RangeSetBuilder } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  ViewPlugin,
  drawSelection,
  highlightActiveLine,
  hoverTooltip,
  keymap,
  lineNumbers,
} from '@codemirror/view';
import { autocompletion } from '@codemirror/autocomplete';
import { defaultKeymap, history as undoHistory, historyKeymap, isolateHistory } from '@codemirror/commands';
import { lintGutter, lintKeymap } from '@codemirror/lint';
import grammar from 'mml-grammar';
import { compileGrammar } from './grammar.mjs';
import { kvmc } from './module.mjs';
import { setStatus, state } from './state.mjs';
import { byteColumnAt, positionOf } from './text.mjs';

// ---- Syntax colours: the editor files' grammar, a class per scope.

const SCOPE_CLASSES = [
  ['keyword.control.channel', 'mml-channel'],
  ['entity.name.tag.note', 'mml-note'],
  ['entity.name.tag.rest', 'mml-rest'],
  ['constant.numeric.length', 'mml-length'],
  ['constant.numeric', 'mml-number'],
  ['keyword', 'mml-command'],
  ['entity.name.constant', 'mml-definition'],
  ['comment', 'mml-comment'],
  ['punctuation', 'mml-punctuation'],
  ['invalid', 'mml-invalid'],
];
const spansOf = compileGrammar(grammar);
const marks = new Map(SCOPE_CLASSES.map(([, name]) => [name, Decoration.mark({ class: name })]));
const classOf = (scope) => SCOPE_CLASSES.find(([prefix]) => scope.startsWith(prefix))?.[1];

function colours(view) {
  const builder = new RangeSetBuilder();
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = view.state.doc.lineAt(pos);
      const spans = spansOf(line.text).sort((a, b) => a.from - b.from || b.to - a.to);
      let end = 0;
      for (const span of spans) {
        const name = classOf(span.scope);
        if (!name || span.from < end) continue;
        builder.add(line.from + span.from, line.from + span.to, marks.get(name));
        end = span.to;
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

const syntaxColours = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = colours(view);
    }
    update(update) {
      if (update.docChanged || update.viewportChanged) this.decorations = colours(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

// ---- The tokens being played, marked.

const setPlaying = StateEffect.define();
const playingMark = Decoration.mark({ class: 'mml-playing' });
const playingField = StateField.define({
  create: () => Decoration.none,
  update(marks, transaction) {
    marks = marks.map(transaction.changes);
    for (const effect of transaction.effects) if (effect.is(setPlaying)) marks = effect.value;
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// Marks the tokens of `notes` (those with a source place) as being played.
export function markPlaying(view, notes) {
  const doc = view.state.doc;
  const ranges = notes
    .filter((note) => note.line)
    .map((note) =>
      playingMark.range(positionOf(doc, note.line, note.column), positionOf(doc, note.line, note.column + note.length)),
    );
  view.dispatch({ effects: setPlaying.of(Decoration.set(ranges, true)) });
}

// ---- The fixes of the problems shown, each {title, changes (a ChangeSet)}.
// The list is replaced only when the problems change; an edit in between
// (elsewhere in the text) moves each fix's changes along with the text.

const setFixes = StateEffect.define();
const fixesField = StateField.define({
  create: () => [],
  update(fixes, transaction) {
    for (const effect of transaction.effects) if (effect.is(setFixes)) return effect.value;
    if (!transaction.docChanged) return fixes;
    return fixes.map((fix) => ({ ...fix, changes: fix.changes.map(transaction.changes) }));
  },
});

// The effect that shows `fixes`, each {title, changes}: the CodeMirror changes of
// its edits in `doc`, the text they were found in.
export function fixesShown(doc, fixes) {
  return setFixes.of(fixes.map(({ title, changes }) => ({ title, changes: ChangeSet.of(changes, doc.length) })));
}

// Makes the `index`th fix shown, as one step of its own in the history (one
// Ctrl-Z takes it back), the cursor after its last edit and the focus in the text.
export function applyFix(view, index) {
  const fix = view.state.field(fixesField)[index];
  if (!fix) return;
  let end = 0;
  fix.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    end = toB;
  });
  view.dispatch({
    changes: fix.changes,
    selection: { anchor: end },
    annotations: isolateHistory.of('full'),
    userEvent: 'input.fix',
    scrollIntoView: true,
  });
  view.focus();
  setStatus(`Fixed: ${fix.title}; Ctrl-Z brings back the text before`);
}

// ---- The hover: the language server's.

const hover = hoverTooltip((view, pos) => {
  const { line, column } = byteColumnAt(view.state.doc, pos);
  const found = kvmc.hover(view.state.doc.toString(), line, column, { meter: state.meter });
  if (!found) return null;
  return {
    pos: positionOf(view.state.doc, found.line, found.column),
    end: positionOf(view.state.doc, found.line, found.column + found.length),
    create() {
      const dom = document.createElement('pre');
      dom.className = 'mml-hover';
      dom.textContent = found.text;
      return { dom };
    },
  };
});

// ---- Completion: the language server's items, as it filters them for the
// place. They are offered unasked behind a "#" or "@" (where the server's
// client asks too) and everywhere on Ctrl-Space.

function completions(context) {
  if (!context.explicit && !context.matchBefore(/[#@]\w*$/)) return null;
  const doc = context.state.doc;
  const { line, column } = byteColumnAt(doc, context.pos);
  const items = kvmc.complete(doc.toString(), line, column);
  if (items.length === 0) return null;
  // Every item of a place takes the place of the same part typed.
  const [first] = items;
  return {
    from: positionOf(doc, first.line, first.column),
    to: positionOf(doc, first.line, first.column + first.length),
    filter: false,
    // The form beside the label where it says more ("v n", not "#0 #0").
    options: items.map((item) => ({
      label: item.label,
      detail: item.detail === item.label ? undefined : item.detail,
      info: item.documentation,
    })),
  };
}

// The editor in `parent` holding `doc`; `keys` come before the lint keymap
// (F8 to the next problem, Ctrl-Shift-M their panel) and the default one,
// and `onUpdate` hears every update.
export function createEditor({ parent, doc, keys, onUpdate }) {
  return new EditorView({
    parent,
    state: EditorState.create({
      doc,
      extensions: [
        lineNumbers(),
        undoHistory(),
        drawSelection(),
        highlightActiveLine(),
        lintGutter(),
        syntaxColours,
        playingField,
        fixesField,
        hover,
        autocompletion({ override: [completions], icons: false }),
        keymap.of([...keys, ...lintKeymap, ...defaultKeymap, ...historyKeymap]),
        // An explicit tab stop: the scroller around the text then holds focusable content.
        EditorView.contentAttributes.of({ 'aria-label': 'MML source', tabindex: '0' }),
        EditorView.updateListener.of(onUpdate),
      ],
    }),
  });
}

// Selects line:column (bytes) and `length` bytes on, and puts the focus there.
export function moveTo(view, line, column, length) {
  const from = positionOf(view.state.doc, line, column);
  const to = positionOf(view.state.doc, line, column + length);
  view.dispatch({ selection: { anchor: from, head: to }, scrollIntoView: true });
  view.focus();
}

// Puts `text` in the editor's place as one step of its own in the history,
// so that Ctrl-Z brings the text before back, and says so after `said`.
export function replaceText(view, text, said) {
  const before = view.state.doc.toString();
  if (before === text) {
    setStatus(`${said}: the text is the same`);
    return;
  }
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    annotations: isolateHistory.of('full'),
    scrollIntoView: true,
  });
  setStatus(before ? `${said}; Ctrl-Z brings back the text before` : said);
}
