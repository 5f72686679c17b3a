#!/usr/bin/env bash
# Gateway client: the catalog transformation of a 4 MiB catalog response (parse, checks, target
# rewrite, compaction), and what the HTTP client libraries cost a program's start (the
# authentication command must stay instant): a minimal program with and without libcurl natively,
# with and without an import of winhttp.dll under Wine, and whether orvel-connect.exe imports it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/build/bench-gateway"
rm -rf "$work" && mkdir -p "$work"
runs=${BENCH_RUNS:-30}
native=${BENCH_NATIVE_BUILD:-$root/build/native}
windows=${BENCH_WINDOWS_BUILD:-$root/build/windows}

cmake --build "$native" --target catalog_bench >/dev/null
"$native/tests/gateway/catalog_bench"

cat > "$work/minimal.c" <<'C'
int main(void) { return 0; }
C
cat > "$work/minimal_winhttp.c" <<'C'
#include <windows.h>
#include <winhttp.h>
int main(int argc, char** argv) { (void)argv; return argc > 99 ? (int)WinHttpCheckPlatform() : 0; }
C
gcc -O2 -o "$work/minimal" "$work/minimal.c"
gcc -O2 -o "$work/minimal_curl" "$work/minimal.c" -Wl,--no-as-needed -lcurl
x86_64-w64-mingw32-gcc-posix -O2 -o "$work/minimal.exe" "$work/minimal.c"
x86_64-w64-mingw32-gcc-posix -O2 -o "$work/minimal_winhttp.exe" "$work/minimal_winhttp.c" -lwinhttp

median_ms() {  # command... -> median wall time in ms
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/h.json" "$(printf '%q ' "$@")" >/dev/null 2>&1
  python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"]*1000))' "$work/h.json"
}

echo "program start, median of $runs:"
echo "  native minimal                 $(median_ms "$work/minimal") ms"
echo "  native minimal linking libcurl $(median_ms "$work/minimal_curl") ms"
echo "  wine minimal.exe               $(median_ms "$root/tools/wine-run" "$work/minimal.exe") ms"
echo "  wine minimal importing winhttp $(median_ms "$root/tools/wine-run" "$work/minimal_winhttp.exe") ms"
exe="$windows/src/entry/orvel-connect.exe"
if [ -f "$exe" ]; then
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -qi 'DLL Name: winhttp.dll'; then
    echo "  orvel-connect.exe imports winhttp.dll at start"
  else
    echo "  orvel-connect.exe does not import winhttp.dll (loaded on first use)"
  fi
fi
