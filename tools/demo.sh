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
trap 'kill ${server:-0} 2>/dev/null || true; rm -rf "$work"' EXIT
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
