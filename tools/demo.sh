#!/usr/bin/env bash
# The main job, for real: the Windows program under Wine connects a throwaway Codex home to a
# local gateway, Codex's way of asking for the token is exercised, and the home is restored
# byte for byte. Run through ./dev demo, which builds the program first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exe="$root/build/windows/src/entry/orvel-connect.exe"
wine_run() { "$root/tools/wine-run" "$@"; }
origin=$(sed -n 's/^ORVEL_GATEWAY_ORIGIN:STRING=//p' "$root/build/windows/CMakeCache.txt")
port=${origin##*:}

work=$(mktemp -d)
trap '[ -z "${server:-}" ] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "A local gateway at $origin"
python3 "$root/tests/gateway/test_gateway.py" --control "$work/gateway" --port "$port" >"$work/gateway.log" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q listening "$work/gateway.log" 2>/dev/null && break; sleep 0.05; done
cat >"$work/gateway/script.json" <<'JSON'
{"body": "{\"data\":[{\"id\":\"gpt-6.2-astra\"},{\"id\":\"o3\"}],\"models\":[{\"slug\":\"o3\",\"display_name\":\"o3\"},{\"slug\":\"gpt-6.2-astra\",\"display_name\":\"GPT-6.2 Astra\",\"priority\":5}]}"}
JSON
echo "serving the model list and the model catalog"

home="$work/codex-home"
mkdir -p "$home"
printf '\xEF\xBB\xBF' >"$home/config.toml"
cat >>"$home/config.toml" <<'TOML'
# My Codex settings
model = "o3"                 # the model I use most
approval_policy = "on-request"
profile = "work"

[profiles.work]
model = "o3"
sandbox_mode = "workspace-write"

[projects.'C:\src\app']
trust_level = "trusted"
TOML
cp "$home/config.toml" "$work/config.original"
winhome=$(WINEPREFIX="$root/build/wineprefix" winepath -w "$home" 2>/dev/null)

step "config.toml before (starts with a byte-order mark: $(head -c3 "$home/config.toml" | od -An -tx1 | tr -d ' '))"
cat "$home/config.toml"

step "orvel-connect.exe --home $winhome --install-stdin"
token="orvel-demo-$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$token" | wine_run "$exe" --home "$winhome" --install-stdin
echo "(exit $?)"

step "config.toml after"
cat "$home/config.toml"
step "the state directory"
ls -l "$home/orvel-connect"

step "Codex runs the program copy: orvel-auth-1.2.0.exe --auth"
printed=$(wine_run "$home/orvel-connect/orvel-auth-1.2.0.exe" --auth)
if [ "$printed" = "$token" ]; then
  echo "it printed the stored token (${#printed} bytes, no line break); the token itself is not shown here"
else
  echo "the program copy did not print the stored token" >&2
  exit 1
fi

step "orvel-connect.exe --home $winhome --restore"
wine_run "$exe" --home "$winhome" --restore
echo "(exit $?)"

step "config.toml restored"
if cmp -s "$home/config.toml" "$work/config.original"; then
  echo "byte for byte what it was before the connect ($(stat -c %s "$home/config.toml") bytes, comments and byte-order mark included)"
else
  echo "config.toml differs from the original" >&2
  exit 1
fi
ls "$home/orvel-connect"

# Pinning needs Windows PowerShell (the scheduled task, the balloon); the stand-in powershell.exe
# of the tests answers in its place here, with a Task Scheduler that keeps the monitor task as a file.
standin_dir="$root/build/windows/standin"
winpath() { WINEPREFIX="$root/build/wineprefix" winepath -w "$1" 2>/dev/null; }
mkdir -p "$work/answers" "$work/tasks" "$work/scripts"
export WINEPATH; WINEPATH=$(winpath "$standin_dir")
export ORVEL_STANDIN_ANSWERS ORVEL_STANDIN_TASKS ORVEL_STANDIN_LOG
ORVEL_STANDIN_ANSWERS=$(winpath "$work/answers")
ORVEL_STANDIN_TASKS=$(winpath "$work/tasks")
ORVEL_STANDIN_LOG=$(winpath "$work/scripts")
cat >"$work/gateway/script.json" <<'JSON'
{"body": "{\"data\":[{\"id\":\"gpt-6.2-astra\"},{\"id\":\"o3\"}],\"models\":[{\"slug\":\"o3\",\"display_name\":\"o3\"},{\"slug\":\"gpt-6.2-astra\",\"display_name\":\"GPT-6.2 Astra\",\"priority\":5}],\"accepted\":true}"}
JSON
# Wine gives its programs its own USERPROFILE, the prefix's user folder: that is the default home.
default_home="$root/build/wineprefix/drive_c/users/$(id -un)/.codex"
# Pinning creates its config.toml when there is none, and unpinning deletes it again.
had_default=no
if [ -f "$default_home/config.toml" ]; then had_default=yes; cp "$default_home/config.toml" "$work/default.original"; fi

step "orvel-connect.exe --home $winhome --pin-stdin (pins this home and the Wine user's default home)"
printf '%s\n' "$token" | wine_run "$exe" --home "$winhome" --pin-stdin || echo "(exit $?)"

step "config.toml pinned (the legacy profile moved into work.config.toml)"
cat "$home/config.toml"
echo "-- work.config.toml:"
cat "$home/work.config.toml"
echo "-- the monitor task, as the stand-in Task Scheduler keeps it:"
ls "$work/tasks"

step "orvel-connect.exe --home $winhome --check"
wine_run "$exe" --home "$winhome" --check || echo "(exit $?)"

# Codex's desktop app logs only into its SQLite log database, in the pinned log folder; a rejected
# turn is written there as Codex writes it (by the tests' writer, through the same SQLite), and one
# monitor cycle, run as Task Scheduler runs it, reads it and reports the code.
store="$default_home/log/logs_2.sqlite"
if [ -e "$store" ]; then
  step "(Codex's log database: skipped, $store already exists)"
else
  step "a rejected turn in Codex's log database, then one monitor cycle: orvel-pin-1.2.0.exe --watch"
  made_log=no
  [ -d "$default_home/log" ] || { mkdir -p "$default_home/log"; made_log=yes; }
  wine_run "$root/build/windows/tests/monitor/store_writer.exe" "$(winpath "$store")" "create|feedback_log_body" \
    "add|WARN|codex_core::responses_retry|sampling_error=unexpected status 401 Unauthorized: Invalid token, url: $origin/v1/responses" \
    exit
  wine_run "$default_home/orvel-connect/orvel-pin-1.2.0.exe" --watch || echo "(exit $?)"
  echo "-- monitor-status.json (codes only: no log text, paths or chats):"
  cat "$default_home/orvel-connect/monitor-status.json"
  rm -f "$store"
  [ "$made_log" = no ] || rmdir "$default_home/log"
fi

step "a drift made by hand: service_tier = \"flex\" in config.toml"
sed -i 's/^service_tier = "default"/service_tier = "flex"/' "$home/config.toml"
wine_run "$exe" --home "$winhome" --check || echo "(exit $?: the check names the drifted file)"

step "orvel-connect.exe --home $winhome --unpin"
sed -i 's/^service_tier = "flex"/service_tier = "default"/' "$home/config.toml"
wine_run "$exe" --home "$winhome" --unpin || echo "(exit $?)"

step "every file as it was before the pin"
default_back() {
  if [ "$had_default" = yes ]; then cmp -s "$default_home/config.toml" "$work/default.original"; else [ ! -e "$default_home/config.toml" ]; fi
}
if cmp -s "$home/config.toml" "$work/config.original" && default_back && [ ! -e "$home/work.config.toml" ]; then
  echo "config.toml byte for byte as before (byte-order mark and comments included); work.config.toml, which the pin created, is gone"
else
  echo "a file differs from before the pin" >&2
  exit 1
fi
echo "monitor task left: $(ls "$work/tasks" | wc -l); PowerShell scripts the program ran: $(ls "$work/scripts" | wc -l)"

# Last, the window a user sees on a double-click: the real dialog, drawn by the real PowerShell
# and Windows Forms under Wine on a screen of its own, one pin through it, and its message box.
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
server=
step "double-click: the real dialog and message box (real PowerShell 7.6.9 and Windows Forms, under Wine)"
python3 -u "$root/tests/entry/real_ui/real_ui_test.py" --demo
