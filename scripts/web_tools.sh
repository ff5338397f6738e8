#!/usr/bin/env bash
# Installs, from the system's packages, what building the playground needs and
# the machine lacks: emscripten, and Node 18 or newer with npm. A Node that
# came from elsewhere (with its own npm) is kept: asking for Debian's npm
# beside it would conflict. --browser adds chromium, for the page's tests.
# Run as root (or with sudo); it installs nothing that is already there.
set -euo pipefail

missing=()
command -v em++ >/dev/null || missing+=(emscripten)
if command -v node >/dev/null; then
  major=$(node -p 'process.versions.node.split(".")[0]')
  if [ "$major" -lt 18 ]; then
    echo "web_tools: Node $(node --version) is older than 18: install Node 18 or newer" >&2
    exit 1
  fi
else
  missing+=(nodejs)
fi
command -v npm >/dev/null || missing+=(npm)
if [ "${1:-}" = --browser ]; then
  [ -x /usr/bin/chromium ] || missing+=(chromium)
fi
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  apt-get install -y "${missing[@]}"
fi
