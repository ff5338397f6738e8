#!/usr/bin/env python3
"""Checks the editor files in editors/: the VS Code extension's JSON parses
and names files that exist, every grammar pattern compiles, every include
resolves, and sample lines get the scopes they should. The grammar is applied
by a small stand-in for a TextMate engine (earliest match first, ties to the
pattern listed first), enough for a grammar of single-line rules.
Prints each fault; exit 1 then."""
import json
import pathlib
import re
import sys

# Sample lines: the text of each token of interest and the scope it gets.
SAMPLES = [
    ("; a comment", [("; a comment", "comment.line.semicolon")]),
    ("@A 7 strings", [("@A 7", "entity.name.constant.definition"), (" strings", "comment.line.ignored")]),
    ("@12", [("@12", "entity.name.constant.definition")]),
    ("@x", [("@x", "comment.line.skipped")]),
    ("#4 c d", [("#4 c d", "comment.line.skipped")]),
    ("c d e", [("c d e", "comment.line.skipped")]),
    ("  # 1 c4. d+8 e-%24 r w16 ^8", [
        ("# 1", "keyword.control.channel"), ("c", "entity.name.tag.note"), ("4.", "constant.numeric.length"),
        ("d+", "entity.name.tag.note"), ("8", "constant.numeric.length"), ("e-", "entity.name.tag.note"),
        ("%24", "constant.numeric.length"), ("r", "entity.name.tag.rest"), ("w", "entity.name.tag.rest"),
        ("16", "constant.numeric.length"), ("^", "entity.name.tag.rest")]),
    ("#0 l8 t120 v~3 q6 o4 @s1,2 @a5 k3", [
        ("l", "keyword.other.command"), ("8", "constant.numeric.length"), ("t", "keyword.other.command"),
        ("120", "constant.numeric"), ("v~", "keyword.other.command"), ("3", "constant.numeric"),
        ("@s", "keyword.other.command"), ("1,2", "constant.numeric"), ("@a", "keyword.other.command"),
        ("5", "constant.numeric"), ("k", "keyword.other.command")]),
    ("#0 < > | { } [ / x ; the end", [
        ("<", "keyword.operator.octave"), (">", "keyword.operator.octave"), ("|", "punctuation.separator"),
        ("{", "punctuation.separator"), ("[", "invalid.illegal.unsupported"),
        ("/", "invalid.illegal.unsupported"), ("x", "invalid.illegal"), ("; the end", "comment.line.semicolon")]),
]


def load(path, faults):
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        faults.append(f"{path}: {error}")
        return None


def rules_of(patterns, repository, faults, seen=()):
    """The rules a pattern list stands for, includes resolved, in order."""
    rules = []
    for pattern in patterns:
        if "include" in pattern:
            name = pattern["include"].lstrip("#")
            if name not in repository:
                faults.append(f"grammar: include '{pattern['include']}' names no rule")
            elif name not in seen:
                rules += rules_of([repository[name]], repository, faults, seen + (name,))
        else:
            rules.append(pattern)
    return rules


def compiled(rule, key, faults):
    try:
        return re.compile(rule[key])
    except re.error as error:
        faults.append(f"grammar: {key} {rule[key]!r}: {error}")
        return re.compile(r"(?!)")


def first_match(rules, line, at, faults):
    best = None
    for rule in rules:
        found = compiled(rule, "match" if "match" in rule else "begin", faults).search(line, at)
        if found and (best is None or found.start() < best[1].start()):
            best = (rule, found)
    return best


def tokens(grammar, line, faults):
    """(text, scope) for each capture or named match over the line."""
    repository = grammar.get("repository", {})
    out = []

    def emit(rule, found, captures_key):
        if "name" in rule:
            out.append((found.group(0), rule["name"]))
        for number, capture in rule.get(captures_key, {}).items():
            if found.group(int(number)):
                out.append((found.group(int(number)), capture["name"]))

    top = first_match(rules_of(grammar["patterns"], repository, faults), line, 0, faults)
    if top is None:
        return out
    rule, found = top
    if "match" in rule:
        emit(rule, found, "captures")
        return out
    emit(rule, found, "beginCaptures")
    inner = rules_of(rule.get("patterns", []), repository, faults)
    at = found.end()
    while at < len(line):
        nxt = first_match(inner, line, at, faults)
        if nxt is None or nxt[1].end() == nxt[1].start():
            break
        emit(nxt[0], nxt[1], "captures")
        at = nxt[1].end()
    return out


def main():
    editors = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "editors")
    vscode = editors / "vscode"
    faults = []
    package = load(vscode / "package.json", faults) or {}
    for name in ("language-configuration.json",):
        load(vscode / name, faults)
    if not (vscode / package.get("main", "?")).is_file():
        faults.append(f"package.json: main '{package.get('main')}' is no file")
    contributes = package.get("contributes", {})
    languages = contributes.get("languages", [])
    if not any(l.get("id") == "mml" and ".mml" in l.get("extensions", []) for l in languages):
        faults.append("package.json: no language 'mml' for '.mml'")
    for language in languages:
        if not (vscode / language.get("configuration", "?")).is_file():
            faults.append(f"package.json: configuration '{language.get('configuration')}' is no file")
    if "onLanguage:mml" not in package.get("activationEvents", []):
        faults.append("package.json: not activated for mml")
    grammar = None
    for entry in contributes.get("grammars", []):
        grammar = load(vscode / entry.get("path", "?"), faults)
        if grammar and grammar.get("scopeName") != entry.get("scopeName"):
            faults.append("grammar: scopeName differs from package.json's")
    if grammar is None:
        faults.append("package.json: no grammar")
    else:
        for rule in grammar.get("repository", {}).values():
            for key in ("match", "begin", "end"):
                if key in rule:
                    compiled(rule, key, faults)
        for line, expected in SAMPLES:
            got = [(text.strip() if text.strip() else text, scope) for text, scope in tokens(grammar, line, faults)]
            for text, scope in expected:
                if not any(t == text.strip() and s.startswith(scope) for t, s in got):
                    faults.append(f"grammar: in {line!r}, {text!r} is not {scope}: {got}")
    for fault in faults:
        print(fault)
    print(f"editor files: {len(SAMPLES)} sample lines, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
