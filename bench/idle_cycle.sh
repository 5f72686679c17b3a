#!/usr/bin/env bash
# One idle monitor cycle under Wine, as Task Scheduler starts it every minute: a typical pin (a
# home with config.toml, a profile file and a trusted project's config.toml; two log files and a
# log database), nothing new since the last cycle. Beside it, the cycle's floor: a minimal
# Windows program that only starts and reads the same files. Medians of hyperfine runs, and how
# many PowerShell runs the cycles started (the stand-in PowerShell keeps every script it gets).
# ORVEL_BENCH_BUILD picks the Windows build folder (build/windows by default).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORVEL_BENCH_BUILD:-$root/build/windows}
exe="$build/src/entry/orvel-connect.exe"
runs=${BENCH_RUNS:-20}
cmake --build "$build" --target orvel-connect ps_standin store_writer >/dev/null
"$root/tools/wine-run" --start-only
export WINEPREFIX="$root/build/wineprefix"
wine_run() { "$root/tools/wine-run" "$@"; }
winpath() { winepath -w "$1" 2>/dev/null; }

work=$(mktemp -d)
origin=$(sed -n 's/^ORVEL_GATEWAY_ORIGIN:STRING=//p' "$build/CMakeCache.txt")
python3 "$root/tests/gateway/test_gateway.py" --control "$work/gateway" --port "${origin##*:}" >"$work/gateway.log" 2>&1 &
server=$!
default_home="$WINEPREFIX/drive_c/users/$(id -un)/.codex"
had_default=no
cleanup() {
  [ -n "${winhome:-}" ] && wine_run "$exe" --home "$winhome" --unpin >/dev/null 2>&1 || true
  [ "$had_default" = yes ] && cp "$work/default.original" "$default_home/config.toml"
  kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do grep -q listening "$work/gateway.log" 2>/dev/null && break; sleep 0.05; done
cat >"$work/gateway/script.json" <<'JSON'
{"body": "{\"data\":[{\"id\":\"gpt-6.2-astra\"}],\"models\":[{\"slug\":\"gpt-6.2-astra\",\"display_name\":\"GPT-6.2 Astra\"}],\"accepted\":true}"}
JSON
if [ -f "$default_home/config.toml" ]; then had_default=yes; cp "$default_home/config.toml" "$work/default.original"; fi

home="$work/home"
project="$work/project"
mkdir -p "$home/log" "$project/.codex" "$work/tasks" "$work/scripts" "$work/answers"
winhome=$(winpath "$home")
printf 'model = "o3"\n\n[projects.%s]\ntrust_level = "trusted"\n' "'$(winpath "$project")'" >"$home/config.toml"
printf 'model = "o3"\nsandbox_mode = "read-only"\n' >"$home/work.config.toml"
printf 'model = "o3"\n' >"$project/.codex/config.toml"
for log in codex-tui.log codex-login.log; do
  for i in $(seq 200); do echo "2026-12-15T15:03:49Z  INFO codex_core::codex: turn $i completed in 1234 ms"; done >"$home/log/$log"
done
wine_run "$build/tests/monitor/store_writer.exe" "$(winpath "$home/log/logs_2.sqlite")" "create|feedback_log_body" \
  "add|INFO|codex_core::codex|turn completed" exit

# A build from before the registry read asks PowerShell for the persistent CODEX_HOME: none.
printf '[null,null]\n' >"$work/answers/GetEnvironmentVariable.out"
export WINEPATH ORVEL_STANDIN_ANSWERS ORVEL_STANDIN_TASKS ORVEL_STANDIN_LOG
WINEPATH=$(winpath "$build/standin")
ORVEL_STANDIN_ANSWERS=$(winpath "$work/answers")
ORVEL_STANDIN_TASKS=$(winpath "$work/tasks")
ORVEL_STANDIN_LOG=$(winpath "$work/scripts")
printf 'orv-bench-token-0123456789ABCDEF\n' | wine_run "$exe" --home "$winhome" --pin-stdin
copy="$default_home/orvel-connect/orvel-pin-1.2.0.exe"
wine_run "$copy" --watch >/dev/null 2>&1 || true  # the first cycle after the pin takes every log at its end

# The floor: start, then open and read each file the cycle reads.
cat >"$work/floor.cpp" <<'CPP'
#include <windows.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  static char buf[65536];
  for (int i = 1; i < argc; ++i) {
    HANDLE h = CreateFileW(argv[i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {}
    CloseHandle(h);
  }
  return 0;
}
CPP
x86_64-w64-mingw32-g++-posix -O2 -static -municode -mwindows -s -o "$work/floor.exe" "$work/floor.cpp" -lshell32
files=()
while IFS= read -r f; do files+=("$(winpath "$f")"); done < <(
  find "$home" "$project" "$default_home" -type f ! -name '*.exe' ! -name '*.lock' | sort)

measure() {  # label command... -> median wall time in ms
  local label=$1; shift
  hyperfine -N -i --warmup 2 --runs "$runs" --export-json "$work/h.json" "$(printf '%q ' "$@")" >/dev/null 2>&1
  local t
  t=$(python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"]*1000))' "$work/h.json")
  printf '%-44s %8s ms\n' "$label" "$t" >&2
  echo "$t"
}
before=$(ls "$work/scripts" | wc -l)
floor=$(measure "floor: start and read ${#files[@]} files" "$root/tools/wine-run" "$work/floor.exe" "${files[@]}")
cycle=$(measure "idle cycle: orvel-pin-1.2.0.exe --watch" "$root/tools/wine-run" "$copy" --watch)
echo "idle cycle / floor: $(awk -v a="$cycle" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')x;" \
  "PowerShell runs during the $((runs + 2)) cycles: $(( $(ls "$work/scripts" | wc -l) - before ))"
