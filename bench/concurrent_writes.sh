#!/usr/bin/env bash
# Two kvmc runs writing one song file at once, pair after pair: each time both
# succeed and the file is one whole song, the one or the other, with nothing
# left beside it. Half the pairs find an old song there, half find none.
#
#   bench/concurrent_writes.sh [pairs]   (1000 unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-1000}

cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
kvmc=$PWD/build/release/src/kvmc
work=$PWD/bench/work/concurrent
rm -rf "$work" && mkdir -p "$work" && cd "$work"

# A small song and a large one, so that a file mixed of the two shows.
printf '#0 c\n' > small.mml
python3 -c "print(''.join(f'#{channel} ' + 'c' * 1000 + '\n' for channel in range(4)), end='')" > large.mml
"$kvmc" small.mml small.bin
"$kvmc" large.mml large.bin

failed=0 mixed=0 left=0
for ((i = 0; i < pairs; i++)); do
  if ((i % 2)); then cp large.bin song.bin; else rm -f song.bin; fi
  "$kvmc" small.mml song.bin & first=$!
  "$kvmc" large.mml song.bin & second=$!
  wait "$first" || failed=$((failed + 1))
  wait "$second" || failed=$((failed + 1))
  cmp -s song.bin small.bin || cmp -s song.bin large.bin || mixed=$((mixed + 1))
  for name in song.bin.kvmc-partial-*; do [ -e "$name" ] && left=$((left + 1)) && rm -f "$name"; done
done
echo "$pairs pairs: $mixed song files neither song, $failed runs failed, $left temporary files left (target 0, 0, 0)"
cd .. && rm -rf "$work"
[ "$mixed" = 0 ] && [ "$failed" = 0 ] && [ "$left" = 0 ]
