#!/usr/bin/env bash
# Configuration layer: read and canonically write a 4 MiB document (about 38,000 small tables),
# and copy and compare single settings. Goals: read + write under 0.6 s; copy + compare of one
# setting under 20 µs. Built optimised in its own folders; the Windows build runs under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # build PRESET FOLDER
  [ -f "$2/build.ninja" ] || cmake --preset "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" --target config_bench -j2 >/dev/null
}

echo "-- native (Linux, POSIX stand-in)"
build native build/bench-config
build/bench-config/tests/config/config_bench "$work"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  echo "-- Windows build under Wine"
  build windows build/bench-config-windows
  tools/wine-run --start-only
  tools/wine-run build/bench-config-windows/tests/config/config_bench.exe "Z:$(echo "$work" | tr / '\\')"
fi
