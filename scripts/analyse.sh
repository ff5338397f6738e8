#!/usr/bin/env bash
# The static analysers over src/: clang-tidy with the checks of .clang-tidy
# (warnings are errors) on the clang build's compile commands, and cppcheck
# for bugs, performance, portability and style. Either finding fails.
#
# Left out of cppcheck's style group: useStlAlgorithm (a plain loop is often
# the clearer form here). Deliberate exceptions are marked where they stand
# (cppcheck-suppress, NOLINT), each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -f build/clang/compile_commands.json ] || { cmake --preset clang >/dev/null; }
cmake --build --preset clang >/dev/null  # generated files and a fresh database

echo "clang-tidy: src/"
find src -name '*.cpp' -print0 | xargs -0 -P "$(nproc)" -n 1 clang-tidy -p build/clang --quiet

echo "cppcheck: src/"
cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ \
  --error-exitcode=1 --inline-suppr --quiet --suppress=useStlAlgorithm \
  -D KVMC_VERSION_MAJOR=0 -D KVMC_VERSION_MINOR=3 -I src -j "$(nproc)" src/
echo "analysers: nothing found"
