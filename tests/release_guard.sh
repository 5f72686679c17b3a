#!/bin/sh
# A release build refuses to configure with the placeholder origin or an origin that is not https.
set -u
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
check() {  # ORIGIN EXPECTED(0 accepted, 1 refused)
  rm -rf "$tmp/b"
  if cmake -S "$src" -B "$tmp/b" -G Ninja -DORVEL_BUILD_TESTS=OFF -DORVEL_RELEASE=ON \
      -DORVEL_GATEWAY_ORIGIN="$1" >"$tmp/log" 2>&1; then got=0; else got=1; fi
  if [ "$got" != "$2" ]; then
    echo "origin '$1': expected $([ "$2" = 0 ] && echo accepted || echo refused), got $([ "$got" = 0 ] && echo accepted || echo refused)"
    tail -5 "$tmp/log"
    status=1
  fi
}
check https://orvel.example.com 1
check https://gw.example.org 1
check http://gateway.orvel.cn 1
check http://127.0.0.1:47615 1
check https://gateway.orvel.cn/v1 1
check https://gateway.orvel.cn 0
exit $status
