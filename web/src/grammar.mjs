// The editor files' TextMate grammar applied to one line, as the editors
// apply it: the line's rule first, then inside a channel line the earliest
// match, ties to the rule listed first. The grammar's regular expressions are
// plain enough to read the same in JavaScript.
function rulesOf(patterns, repository, seen = []) {
  const rules = [];
  for (const pattern of patterns) {
    if (pattern.include) {
      const name = pattern.include.replace(/^#/, '');
      if (repository[name] && !seen.includes(name)) {
        rules.push(...rulesOf([repository[name]], repository, [...seen, name]));
      }
    } else {
      rules.push({ ...pattern, regex: new RegExp(pattern.match ?? pattern.begin, 'gd') });
    }
  }
  return rules;
}

function firstMatch(rules, line, at) {
  let best = null;
  for (const rule of rules) {
    rule.regex.lastIndex = at;
    const found = rule.regex.exec(line);
    if (found && (best === null || found.index < best.found.index)) best = { rule, found };
  }
  return best;
}

// Spans {from, to, scope} of `line`, for every named match and capture.
export function compileGrammar(grammar) {
  const repository = grammar.repository ?? {};
  const top = rulesOf(grammar.patterns, repository);
  const inner = new Map();
  return function spans(line) {
    const out = [];
    const emit = (rule, found, capturesKey) => {
      if (rule.name) out.push({ from: found.index, to: found.index + found[0].length, scope: rule.name });
      for (const [number, capture] of Object.entries(rule[capturesKey] ?? {})) {
        const range = found.indices[Number(number)];
        if (range && range[1] > range[0]) out.push({ from: range[0], to: range[1], scope: capture.name });
      }
    };
    const first = firstMatch(top, line, 0);
    if (first === null) return out;
    if (first.rule.match !== undefined) {
      emit(first.rule, first.found, 'captures');
      return out;
    }
    emit(first.rule, first.found, 'beginCaptures');
    if (!inner.has(first.rule)) inner.set(first.rule, rulesOf(first.rule.patterns ?? [], repository));
    const rules = inner.get(first.rule);
    let at = first.found.index + first.found[0].length;
    while (at < line.length) {
      const next = firstMatch(rules, line, at);
      if (next === null || next.found[0].length === 0) break;
      emit(next.rule, next.found, 'captures');
      at = next.found.index + next.found[0].length;
    }
    return out;
  };
}
