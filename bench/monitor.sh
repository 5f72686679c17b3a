#!/usr/bin/env bash
# Monitor: one log scan at its limits, 128 log files each gaining 64 KiB since the last cycle
# (8 MiB opened, read and classified line by line). The monitor task is stopped after a minute;
# the scan is meant to take well under a second. Built optimised in its own folders; the
# Windows build runs under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # build PRESET FOLDER
  [ -f "$2/build.ninja" ] || cmake --preset "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" --target monitor_bench -j2 >/dev/null
}

echo "-- native (Linux, POSIX stand-in)"
build native build/bench-monitor
mkdir -p "$work/native"
build/bench-monitor/tests/monitor/monitor_bench "$work/native"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  echo "-- Windows build under Wine"
  build windows build/bench-monitor-windows
  tools/wine-run --start-only
  mkdir -p "$work/windows"
  tools/wine-run build/bench-monitor-windows/tests/monitor/monitor_bench.exe "Z:$(echo "$work/windows" | tr / '\\')"
fi
