#!/usr/bin/env bash
# The Codex CLI, pinned, for the end-to-end tests that run it against the test gateway
# (tests/codex). The npm package carries the Linux x86-64 program, so nothing is fetched when the
# tests run. Idempotent: an existing install of the pinned version is kept.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=0.169.0
dir="$root/tools/.cache/codex"

installed() {
  [ -x "$dir/node_modules/.bin/codex" ] &&
    node -e 'process.exit(require(process.argv[1]).version === process.argv[2] ? 0 : 1)' \
      "$dir/node_modules/@openai/codex/package.json" "$version" 2>/dev/null
}

if installed; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  # Debian's nodejs comes without npm; a Node.js from elsewhere usually brings its own.
  echo "codex.sh: installing Debian's npm" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
mkdir -p "$dir"
npm install --prefix "$dir" --save-exact --no-audit --no-fund --loglevel=error "@openai/codex@$version" >/dev/null
if ! installed; then
  echo "codex.sh: npm did not install @openai/codex $version into $dir" >&2
  exit 1
fi
