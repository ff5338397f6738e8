#!/usr/bin/env bash
# The shipped files, checked the way a user and Debian meet them: the manual
# pages render without a warning, the bash completion completes, the install
# rules lay out the tree, and the Debian package passes lintian, runs
# unpacked, installs (its manual page found by man) and removes cleanly.
# Needs root for dpkg -i; tools: groff, mandoc, lintian, dpkg-dev, file, man-db.
set -euo pipefail
cd "$(dirname "$0")/.."

failures=0
fail() {
  echo "check_package: FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "check_package: ok: $*"; }

work=$(mktemp -d)
installed_here=
cleanup() {
  if [ -n "$installed_here" ]; then dpkg -r kvmc >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cmake --preset release >/dev/null
cmake --build --preset release
build=build/release
has_kvmtool=
[ -x "$build/src/kvmtool" ] && has_kvmtool=1

# --- Manual pages: no warning from either formatter. mandoc -W warning
# reports warnings and errors only, not Debian's style notes.
for page in man/kvmc.1 man/kvmtool.1; do
  if ! out=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || [ -n "$out" ]; then
    fail "groff on $page: $out"
  else
    pass "groff -man -Tutf8 -ww $page"
  fi
  if ! out=$(mandoc -Tlint -W warning "$page" 2>&1) || [ -n "$out" ]; then
    fail "mandoc -Tlint on $page: $out"
  else
    pass "mandoc -Tlint -W warning $page"
  fi
done

# --- The bash completion, driven as bash drives it, in a folder of samples.
mkdir -p "$work/completion/songs"
touch "$work/completion/"{tune.mml,LOUD.MML,tune.bin,notes.txt}
completion=$PWD/share/bash-completion/kvmtool
tools=$PWD/$build/src
completions=$(cd "$work/completion" && bash -c '
  source "$1"
  complete_words() {  # the words typed so far, the last one being completed
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _kvmtool
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " " -
  }
  echo "1|$(complete_words kvmtool "")"
  echo "2|$(complete_words kvmtool d)"
  echo "3|$(complete_words kvmtool check "")"
  echo "4|$(complete_words kvmtool check -)"
  echo "5|$(complete_words kvmtool dump "")"
  echo "6|$(complete_words kvmtool dump --)"
  echo "7|$(complete_words kvmtool help "")"
  echo "8|$(complete_words kvmtool check -- "")"
  echo "9|$(complete_words kvmtool wav -)"
  echo "10|$(complete_words kvmtool wav --rate 4)"
  echo "11|$(complete_words kvmtool roll "")"
  echo "12|$(complete_words kvmtool midi -)"
  echo "13|$(complete_words kvmtool roll -- -)"
  echo "14|$(complete_words kvmtool import -)"
  echo "15|$(complete_words kvmtool import --grid "")"
  echo "16|$(complete_words kvmtool check --max-errors "")"
  PATH=$2:$PATH  # the codes come from kvmtool help check
  echo "17|$(complete_words kvmtool check -Wno-tie)"
  echo "18|$(complete_words kvmtool check -Werror = skipped-c)"
  echo "19|$(complete_words kvmtool roll --meter 3)"
  echo "20|$(complete_words kvmtool roll -)"
' completion "$completion" "$tools")
expected_completions='1|--help --version check dump help import lsp midi roll wav
2|dump
3|LOUD.MML songs tune.mml
4|-- --json --max-errors --meter -Werror -Werror= -Wno-
5|LOUD.MML notes.txt songs tune.bin tune.mml
6|-- --json
7|check dump help import lsp midi roll wav
8|LOUD.MML songs tune.mml
9|-- --force --rate
10|44100 48000
11|LOUD.MML notes.txt songs tune.bin tune.mml
12|-- --force
13|
14|-- --bars --channels --force --grid --meter --volume
15|16 32 4 64 8 ticks:
16|0 1 100 20 5
17|-Wno-tie-dropped
18|skipped-channel-line skipped-character
19|3/4
20|-- --force --meter'
if [ "$completions" = "$expected_completions" ]; then
  pass "bash completion of kvmtool"
else
  fail "bash completion: got
$completions
expected
$expected_completions"
fi

# --- The install rules: the tree under a prefix, the programs stripped.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
expected_files=(bin/kvmc share/man/man1/kvmc.1 share/doc/kvmc/README.md
  share/doc/kvmc/mml.md share/doc/kvmc/song-file.md share/doc/kvmc/examples/little-waltz.mml)
[ -n "$has_kvmtool" ] && expected_files+=(bin/kvmtool share/man/man1/kvmtool.1
  share/bash-completion/completions/kvmtool)
[ -d editors ] && expected_files+=(share/kvmc/editors/README.md share/kvmc/editors/nvim/kvmc.lua
  share/kvmc/editors/vscode/package.json)
for file in "${expected_files[@]}"; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done
[ -e "$prefix/share/kvmc/editors/vscode/node_modules" ] &&
  fail "cmake --install installed the extension's node_modules"
for program in "$prefix"/bin/*; do
  file "$program" | grep -q ', stripped' || fail "cmake --install left $program unstripped"
done
pass "cmake --install: ${#expected_files[@]} files, the programs stripped"

# --- The Debian package.
rm -f "$build"/kvmc_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kvmc_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "check_package: built $deb"
dpkg-deb -f "$deb" Package Version Section Priority Depends Maintainer Description

# The pages name the version that the package has.
for page in man/kvmc.1 man/kvmtool.1; do
  grep -q "^\.TH .* \"kvmc $version\"" "$page" ||
    fail "$page does not name version $version in its .TH line"
done

# lintian: errors fail; warnings and notes are shown. It exits with 1 for
# errors and with 2 when it could not check at all.
lintian_status=0
lintian_out=$(lintian --display-info --pedantic "$deb" 2>"$work/lintian.err") || lintian_status=$?
echo "${lintian_out:-lintian: no tags}"
if [ "$lintian_status" -gt 1 ]; then
  fail "lintian could not check the package: $(cat "$work/lintian.err")"
elif grep -q '^E:' <<<"$lintian_out"; then
  fail "lintian reports errors"
else
  pass "lintian: no errors"
fi

# Unpacked, the programs run and compile the example as the build does. The
# files are named by relative paths: to kvmc, a "/" begins a switch.
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
cp examples/little-waltz.mml "$work/"
built_kvmc=$PWD/$build/src/kvmc
if (cd "$work" && unpacked/usr/bin/kvmc little-waltz.mml from-package.bin &&
  "$built_kvmc" little-waltz.mml from-build.bin && cmp -s from-package.bin from-build.bin); then
  pass "unpacked kvmc compiles the example as the build does"
else
  fail "unpacked kvmc on examples/little-waltz.mml"
fi
if [ -n "$has_kvmtool" ]; then
  if out=$("$unpacked/usr/bin/kvmtool" --version); then
    pass "unpacked kvmtool --version: $out"
  else
    fail "unpacked kvmtool --version"
  fi
fi

# Installed, man finds the pages; removed, nothing of it stays. Some images
# keep dpkg from installing manual pages: let these in.
dpkg -i --path-include='/usr/share/man/*' "$deb" >/dev/null
installed_here=1
pages=(kvmc)
[ -n "$has_kvmtool" ] && pages+=(kvmtool)
for page in "${pages[@]}"; do
  if where=$(man -w "$page"); then
    pass "man -w $page: $where"
  else
    fail "man -w $page finds no page after dpkg -i"
  fi
done
command -v kvmc >/dev/null || fail "kvmc is not on the PATH after dpkg -i"
# The installed programs compile, check and preview the example, as a new user would.
if (cd "$work" && kvmc little-waltz.mml installed.bin && cmp -s installed.bin from-build.bin &&
  kvmtool check little-waltz.mml >/dev/null && kvmtool wav little-waltz.mml waltz.wav &&
  kvmtool midi little-waltz.mml waltz.mid && kvmtool roll little-waltz.mml waltz.svg &&
  [ -s waltz.wav ] && [ -s waltz.mid ] && [ -s waltz.svg ]); then
  pass "installed kvmc and kvmtool compile, check and preview the example"
else
  fail "installed programs on the example"
fi
dpkg -r kvmc >/dev/null
installed_here=
if dpkg-query -W -f='${Status}' kvmc 2>/dev/null | grep -q '^install ok installed'; then
  fail "dpkg -r kvmc left it installed"
fi
[ -e /usr/bin/kvmc ] && fail "dpkg -r kvmc left /usr/bin/kvmc"
pass "dpkg -i and dpkg -r"

if [ "$failures" -gt 0 ]; then
  echo "check_package: $failures check(s) failed" >&2
  exit 1
fi
echo "check_package: all checks passed"
