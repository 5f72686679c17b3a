#!/usr/bin/env bash
# Start-up cost of the authentication command against a minimal program built by the same
# toolchain, natively and as Windows programs under Wine: wall time and peak memory, medians.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/build/bench-auth"
rm -rf "$work" && mkdir -p "$work"
runs=${BENCH_RUNS:-40}

cat > "$work/minimal.cpp" <<'CPP'
#include <cstdio>
int main() { std::fputs("0123456789abcdefghij", stdout); return 0; }
CPP
cat > "$work/minimal_win.cpp" <<'CPP'
#include <windows.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  DWORD n; WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "0123456789abcdefghij", 20, &n, nullptr); return 0;
}
CPP
cat > "$work/minimal_dpapi.cpp" <<'CPP'
#include <windows.h>
#include <dpapi.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  DATA_BLOB in{0, nullptr}, out{};  // linked, never called: the cost of mapping crypt32 alone
  if (GetTickCount() == 1) CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 1, &out);
  DWORD n; WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "0123456789abcdefghij", 20, &n, nullptr); return 0;
}
CPP
g++ -O2 -o "$work/minimal" "$work/minimal.cpp"
g++ -O2 -o "$work/minimal_crypto" "$work/minimal.cpp" -Wl,--no-as-needed -lcrypto
x86_64-w64-mingw32-g++-posix -O2 -static -municode -mwindows -s -o "$work/minimal.exe" "$work/minimal_win.cpp"
x86_64-w64-mingw32-g++-posix -O2 -static -municode -mwindows -s -o "$work/minimal_dpapi.exe" "$work/minimal_dpapi.cpp" -lcrypt32

cmake --build "$root/build/native" --target bench_seal >/dev/null
cmake --build "$root/build/windows" --target bench_seal >/dev/null

# A program copy with a stored token beside it, made by the program's own connect path would
# need a gateway; the token file is made here with the platform's protection instead.
mkdir -p "$work/native" "$work/windows"
cp "$root/build/native/src/entry/orvel-connect" "$work/native/orvel-auth-1.2.0"
cp "$root/build/windows/src/entry/orvel-connect.exe" "$work/windows/orvel-auth-1.2.0.exe"
"$root/build/native/tests/bench_seal" "bench-token-0123456789abcdef" > "$work/native/token"
"$root/tools/wine-run" "$root/build/windows/tests/bench_seal.exe" "bench-token-0123456789abcdef" > "$work/windows/token"

measure() {  # label command... -> prints "median-wall-ms median-peak-KiB"
  local label=$1; shift
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/h.json" "$(printf '%q ' "$@")" >/dev/null 2>&1
  local t
  t=$(python3 -c 'import json,sys; print("%.3f" % (json.load(open(sys.argv[1]))["results"][0]["median"]*1000))' "$work/h.json")
  local mems=()
  for _ in $(seq 9); do
    /usr/bin/time -o "$work/mem" -f '%M' "$@" >/dev/null 2>&1 || true
    mems+=("$(tail -1 "$work/mem")")
  done
  local m
  m=$(printf '%s\n' "${mems[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '%-34s wall %9.3f ms   peak %8d KiB\n' "$label" "$t" "$m" >&2
  echo "$t $m"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

read -r nt nm < <(measure "native minimal" "$work/minimal")
read -r ct cm < <(measure "native minimal + libcrypto" "$work/minimal_crypto")
read -r at am < <(measure "native --auth" "$work/native/orvel-auth-1.2.0" --auth)
echo "native: --auth / minimal = wall $(ratio "$at" "$nt")x, memory $(ratio "$am" "$nm")x"
echo "native: --auth / minimal with the stand-in's crypto library = wall $(ratio "$at" "$ct")x, memory $(ratio "$am" "$cm")x"

wine_run() { "$root/tools/wine-run" "$@"; }
read -r wnt wnm < <(measure "wine minimal.exe" "$root/tools/wine-run" "$work/minimal.exe")
read -r wdt wdm < <(measure "wine minimal.exe + crypt32" "$root/tools/wine-run" "$work/minimal_dpapi.exe")
read -r wat wam < <(measure "wine orvel-auth-1.2.0.exe --auth" "$root/tools/wine-run" "$work/windows/orvel-auth-1.2.0.exe" --auth)
echo "windows (wine): --auth / minimal = wall $(ratio "$wat" "$wnt")x, memory $(ratio "$wam" "$wnm")x"
echo "windows (wine): --auth / minimal importing DPAPI = wall $(ratio "$wat" "$wdt")x, memory $(ratio "$wam" "$wdm")x"
size=$(stat -c %s "$root/build/windows/src/entry/orvel-connect.exe")
echo "orvel-connect.exe size: $size bytes ($(awk -v s="$size" 'BEGIN{printf "%.2f", s/1048576}') MiB; limit 3 MiB)"
