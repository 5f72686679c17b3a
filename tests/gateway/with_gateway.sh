#!/bin/sh
# Runs a program beside the test gateway listening on the port of the build's gateway origin, so
# that the real product reaches it. Usage: with_gateway.sh ORIGIN PROGRAM ARGS...
set -eu
origin=$1
shift
port=${origin##*:}
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
python3 "$here/test_gateway.py" --control "$root/http" --port "$port" >"$root/log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true; rm -rf "$root"' EXIT
i=0
until grep -q listening "$root/log" 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 200 ] || ! kill -0 $server 2>/dev/null; then
    echo "the test gateway did not start on port $port:" >&2
    cat "$root/log" >&2
    exit 1
  fi
  sleep 0.05
done
ORVEL_TEST_GATEWAY_CONTROL=$root ORVEL_TEST_GATEWAY_HTTP=$origin "$@"
