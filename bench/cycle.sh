#!/usr/bin/env bash
# Pinning and the watch cycle: planning, applying and checking a pin over 200 ordinary files and
# over one 4 MiB file, and one watch cycle over the 200-file pin with 128 log files each grown by
# 64 KiB (the gateway unreachable, so without the network). The task runs a cycle every minute and
# stops it after one; the check and the cycle are meant to take well under a second. Built
# optimised in its own folders; the Windows build runs under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # build PRESET FOLDER
  [ -f "$2/build.ninja" ] || cmake --preset "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" --target cycle_bench -j2 >/dev/null
}

echo "-- native (Linux, POSIX stand-in)"
build native build/bench-cycle
mkdir -p "$work/native"
build/bench-cycle/tests/monitor/cycle_bench "$work/native"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  echo "-- Windows build under Wine"
  build windows build/bench-cycle-windows
  tools/wine-run --start-only
  mkdir -p "$work/windows"
  tools/wine-run build/bench-cycle-windows/tests/monitor/cycle_bench.exe "Z:$(echo "$work/windows" | tr / '\\')"
fi
