#!/usr/bin/env bash
# Discovery and the pinned field set: discoverConfigs over a home with 200 configuration files
# (and with 201, refused after the same work), and pinFields on two 4 MiB documents (one of
# embedded profiles, one of project tables). Built optimised in its own folders; the Windows
# build runs under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # build PRESET FOLDER
  [ -f "$2/build.ninja" ] || cmake --preset "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" --target pin_bench -j2 >/dev/null
}

echo "-- native (Linux, POSIX stand-in)"
build native build/bench-pin
mkdir -p "$work/native"
build/bench-pin/tests/pin/pin_bench "$work/native"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  echo "-- Windows build under Wine"
  build windows build/bench-pin-windows
  tools/wine-run --start-only
  mkdir -p "$work/windows"
  tools/wine-run build/bench-pin-windows/tests/pin/pin_bench.exe "Z:$(echo "$work/windows" | tr / '\\')"
fi
