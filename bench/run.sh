#!/usr/bin/env bash
# Measures kvmc and kvmtool against the floors they are held to, kvmtool
# wav against real time and a storm of errors against its limits, and prints
# each figure with the commands behind it.
# Times are medians of rounds in which the compared commands alternate; memory
# is the peak resident set from /usr/bin/time -v.
#
#   bench/run.sh           the full run: 100 MB inputs, many rounds
#   bench/run.sh --quick   a smoke run on small inputs (CI); asserts nothing
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1
if [ $quick = 1 ]; then big=4 small=2 tiny=1 defs=20000 rounds=2 runs=5 start_runs=20 songs=100 tempo_kb=100 storm=1 burst=340 played=20
else big=100 small=10 tiny=1 defs=1000000 rounds=7 runs=5 start_runs=200 songs=2000 tempo_kb=1000 storm=10 burst=3400 played=200; fi

for tool in hyperfine python3 cc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install hyperfine time)"; exit 1; }
done

cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
kvmc=build/release/src/kvmc
kvmtool=build/release/src/kvmtool
work=$PWD/bench/work
mkdir -p "$work"

# The floor of starting any process: a static C program that returns at once.
printf 'int main(void) { return 0; }\n' > "$work/floor.c"
cc -O2 -static -o "$work/floor" "$work/floor.c"

make_input() {  # kind amount file
  [ -f "$work/$3" ] || python3 bench/generate.py "$1" "$2" "$work/$3"
}
make_input mix "$big" "mix-$big.mml"
make_input mix "$small" "mix-$small.mml"
make_input mix "$tiny" "mix-$tiny.mml"
make_input definitions "$defs" "defs-$defs.mml"
make_input definitions "$((defs * 10))" "defs-$((defs * 10)).mml"
make_input midi 10000 "notes-10000.mid"
make_input storm "$storm" "storm-$storm.mml"
make_input editor-song 1000 "editor-1000.mml"
cp examples/little-waltz.mml "$work/"
# Many songs of every kind (small and large, clean, with warnings, with
# errors, CR LF), seeded, and a song file of tempo changes.
[ -d "$work/songs-$songs" ] || python3 bench/generate.py songs "$songs" "$work/songs-$songs"
[ -f "$work/tempo-$tempo_kb.bin" ] || python3 bench/generate.py tempo-song "$tempo_kb" "$work/tempo-$tempo_kb.bin"
# MIDI files as a player records them: held notes, wandering velocities.
[ -d "$work/played-$played" ] || python3 bench/generate.py played "$played" "$work/played-$played"

# Median wall time in seconds of each command, over alternating rounds.
medians() {  # runs command...
  local runs=$1; shift
  local -a all=()
  for ((r = 0; r < rounds; r++)); do
    hyperfine -N -w 3 -r "$runs" --export-json "$work/round.json" "$@" >/dev/null 2>&1
    all+=("$(python3 -c 'import json,sys; print(" ".join(str(r["median"]) for r in json.load(open(sys.argv[1]))["results"]))' "$work/round.json")")
  done
  printf '%s\n' "${all[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
print(" ".join(str(statistics.median(col)) for col in zip(*rows)))'
}
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.2f}')" "$1" "$2"; }
ms() { python3 -c "import sys; print(f'{float(sys.argv[1]) * 1000:.1f} ms')" "$1"; }
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }

cd "$work"
k=../../$kvmc
t=../../$kvmtool
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo

echo "1. start: '$k little-waltz.mml out.bin' against './floor'"
read -r t_floor t_start < <(medians "$start_runs" "./floor" "$k little-waltz.mml out.bin")
echo "   floor $(ms "$t_floor"), kvmc $(ms "$t_start"): ratio $(ratio "$t_start" "$t_floor") (target <= 1.2)"
echo

echo "2. throughput: '$k mix-$big.mml out.bin' against 'wc -l' and 'wc -w' on the same file"
read -r t_wcl t_wcw t_mix < <(medians "$runs" "wc -l mix-$big.mml" "wc -w mix-$big.mml" \
  "$k mix-$big.mml out.bin")
echo "   wc -l $(ms "$t_wcl"), wc -w $(ms "$t_wcw"), kvmc $(ms "$t_mix")"
echo "   kvmc / wc -l: $(ratio "$t_mix" "$t_wcl") (target <= 8, aim 5); kvmc / wc -w: $(ratio "$t_mix" "$t_wcw") (target < 1)"
echo

echo "3. memory: peak resident set of '$k mix-$big.mml out.bin' against './floor'"
rss_floor=$(peak_kib ./floor)
rss_kvmc=$(peak_kib "$k" "mix-$big.mml" out.bin)
echo "   floor $rss_floor KiB, kvmc $rss_kvmc KiB: $((rss_kvmc - rss_floor)) KiB above (target <= 4096)"
echo

echo "4. scaling: mix of $tiny, $small and $big MB, and $defs to $((defs * 10)) definition-and-comment lines"
read -r t_tiny t_small t_big < <(medians "$runs" "$k mix-$tiny.mml out.bin" "$k mix-$small.mml out.bin" \
  "$k mix-$big.mml out.bin")
read -r t_d1 t_d10 < <(medians "$runs" "$k defs-$defs.mml out.bin" "$k defs-$((defs * 10)).mml out.bin")
echo "   mix: $(ms "$t_tiny"), $(ms "$t_small"), $(ms "$t_big"): x$(ratio "$t_small" "$t_tiny") for x$((small / tiny)), x$(ratio "$t_big" "$t_small") for x$((big / small)) the input (target 9 to 11 for x10)"
echo "   definitions: $(ms "$t_d1") to $(ms "$t_d10"): x$(ratio "$t_d10" "$t_d1") for x10 the input (target 9 to 11)"
echo

echo "5. kvmtool check: '$t check little-waltz.mml' against '$k little-waltz.mml out.bin'"
read -r t_kvmc t_check < <(medians "$start_runs" "$k little-waltz.mml out.bin" \
  "$t check little-waltz.mml")
echo "   kvmc $(ms "$t_kvmc"), kvmtool check $(ms "$t_check"): ratio $(ratio "$t_check" "$t_kvmc") (target <= 1.3)"
echo

echo "6. preview: '$t wav little-waltz.mml out.wav' (one thread) against the song's own length"
read -r t_wav < <(medians "$runs" "$t wav little-waltz.mml out.wav")
song=$(python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' out.wav)
echo "   song $(python3 -c "import sys; print(f'{float(sys.argv[1]):.2f}')" "$song") s, kvmtool wav $(ms "$t_wav"): $(ratio "$song" "$t_wav") times real time (target >= 200)"
echo

# Every song of the set in turn, each a process of its own, from one shell
# loop; the loop running ./floor instead is the cost of the loop and the
# process starts alone.
each() {  # program-and-arguments...: a shell loop over the songs
  printf 'for f in songs-%s/*.mml; do %s "$f" %s >/dev/null 2>&1; done' "$songs" "$1" "${2:-}"
}
echo "7. kvmtool check over $songs mixed songs, one process each, against kvmc on the same"
read -r t_loop t_kvmcs t_checks < <(medians 1 "sh -c '$(each ./floor)'" \
  "sh -c '$(each "$k" out.bin)'" "sh -c '$(each "$t check")'")
echo "   loop of ./floor $(ms "$t_loop"), kvmc $(ms "$t_kvmcs"), kvmtool check $(ms "$t_checks")"
echo "   check / kvmc: $(ratio "$t_checks" "$t_kvmcs") with the loop, $(python3 -c "import sys; a, b, c = map(float, sys.argv[1:]); print(f'{(c - a) / (b - a):.2f}')" "$t_loop" "$t_kvmcs" "$t_checks") above it (target <= 1.3)"
echo

echo "8. wav over tempo changes: '$t wav tempo-$tempo_kb.bin out.wav', a song file alternating two tempos"
read -r t_tempo < <(medians 1 "$t wav tempo-$tempo_kb.bin out.wav")
song=$(python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' out.wav)
changes=$(( (tempo_kb * 1000 - 3) / 4 ))
echo "   about $changes tempo changes, song $(python3 -c "import sys; print(f'{float(sys.argv[1]):.1f}')" "$song") s, kvmtool wav $(ms "$t_tempo") (linear in the changes)"
echo

echo "9. import: '$t import notes-10000.mid out.mml' (10 000 notes, 4 000 kept) against './floor'"
read -r t_floor2 t_import < <(medians "$runs" "./floor" "$t import notes-10000.mid out.mml")
echo "   floor $(ms "$t_floor2"), kvmtool import $(ms "$t_import") (target well under 1000 ms)"
echo

echo "10. a storm of errors: $storm MB of '#0 x' lines, an error on every line (three runs each)"
for tool in "$t check" "$t check --json"; do
  line=""
  for _ in 1 2 3; do
    /usr/bin/time -o time.txt -f '%e %M' $tool "storm-$storm.mml" >/dev/null 2>&1 || true
    read -r seconds kib < <(tail -n 1 time.txt)  # behind "Command exited with ..."
    line="$line ${seconds} s $((kib / 1024)) MiB;"
  done
  echo "   $tool:$line (target: 1 s, 100 MiB)"
done
echo "   kvmtool lsp, the document opened, 5 changes typed and waited for, then 20 at once and a hover:"
echo "   $(python3 ../../bench/lsp_session.py "$t" "storm-$storm.mml" 5 20) (target: a change 1 s, 100 MiB)"
echo "   kvmtool lsp on editor-1000.mml, 20 changes, then $burst at once and a hover:"
echo "   $(python3 ../../bench/lsp_session.py "$t" editor-1000.mml 20 "$burst") (target: the hover within 1 s)"
echo

# The import's text over the played files: the bytes of event code and the
# V commands per note written, by default and with --volume exact (a V for
# every velocity, as the import wrote before it grouped them); and the time
# per 1000 notes read, one process per file.
echo "11. import's text: $played played MIDI files (held notes, wandering velocities)"
# Per file: kvmtool's summary, then "v N", the V commands of its music.
text_of() {  # volume
  for f in played-$played/*.mid; do
    "$t" import --force --volume "$1" "$f" out.mml 2>/dev/null
    echo "v $(grep -v '^;' out.mml | sed 's/ ;.*//' | grep -o 'v[0-9]' | wc -l)"
  done
}
for volume in grouped exact; do
  text_of "$volume" | python3 -c '
import re, sys
v = notes = code = 0
for line in sys.stdin:
    if line.startswith("v "):
        v += int(line.split()[1])
    elif " written, " in line:
        notes += int(re.search(r"(\d+) written", line).group(1))
    elif re.match(r"\s+channel \d+: ", line):
        code += int(re.search(r": (\d+) of", line).group(1))
print(f"   --volume {sys.argv[1]}: {notes} notes written, {code / notes:.2f} bytes and "
      f"{v / notes:.3f} v per note")' "$volume"
done
echo "   goals: by default at most 0.2 v per note, and a quarter fewer bytes than before"
read -r t_played < <(medians 1 "sh -c 'for f in played-$played/*.mid; do $t import --force \$f out.mml >/dev/null 2>&1; done'")
read -r t_floor3 < <(medians 1 "sh -c 'for f in played-$played/*.mid; do ./floor; done'")
read_notes=$(for f in played-$played/*.mid; do "$t" import --force "$f" out.mml 2>/dev/null; done | grep -o '[0-9]* MIDI notes' | awk '{n += $1} END {print n}')
echo "   import $(python3 -c "import sys; a, b, n = map(float, sys.argv[1:]); print(f'{(a - b) * 1e6 / n:.2f} ms')" "$t_played" "$t_floor3" "$read_notes") per 1000 notes read, the process starts taken off (5.8 ms median before)"
rm -f out.bin out.wav out.mml round.json time.txt
