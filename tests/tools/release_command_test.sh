#!/bin/sh
# ./dev release refuses, with one line and before building anything, what it cannot release, and
# never empties a folder it did not make. Runs in a temporary work and output folder.
set -u
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! git -C "$src" rev-parse --verify HEAD >/dev/null 2>&1; then
  echo "skipped: $src is not a git checkout"
  exit 0
fi
status=0
# EXPECTED-STDERR-START ARGS...: exit code 1, exactly one line on standard error starting so, no output folder.
refused() {
  expected=$1
  shift
  rm -rf "$tmp/work" "$tmp/out"
  "$src/tools/release" "$@" --work "$tmp/work" --out "$tmp/out" >"$tmp/stdout" 2>"$tmp/stderr"
  code=$?
  lines=$(wc -l <"$tmp/stderr")
  case "$(cat "$tmp/stderr")" in "$expected"*) match=yes ;; *) match=no ;; esac
  if [ "$code" != 1 ] || [ "$lines" != 1 ] || [ "$match" != yes ] || [ -s "$tmp/stdout" ] || [ -e "$tmp/out" ]; then
    echo "release $*: expected exit 1 and the one line '$expected...', got exit $code and:"
    cat "$tmp/stdout" "$tmp/stderr"
    status=1
  fi
}
refused "release: usage: ./dev release ORIGIN"
refused "release: ORVEL_GATEWAY_ORIGIN must be https:// and a host name for a release build, not 'http://gateway.orvel.test'" http://gateway.orvel.test
refused "release: ORVEL_GATEWAY_ORIGIN must be https:// and a host name for a release build, not 'https://gateway.orvel.test/v1'" https://gateway.orvel.test/v1
refused "release: ORVEL_GATEWAY_ORIGIN is still the placeholder 'https://orvel.example.com'" https://orvel.example.com
refused "release: one origin only" https://a.orvel.test https://b.orvel.test
ORVEL_COMPANY_NAME='Orvel "Quoted"' refused "release: ORVEL_COMPANY_NAME must be a name without quotes" https://gateway.orvel.test
ORVEL_SIGN_KEY=/nonexistent/key.pem refused "release-sign: ORVEL_SIGN_KEY and ORVEL_SIGN_CERTS go together" https://gateway.orvel.test
ORVEL_SIGN_PKCS12=/nonexistent/cert.p12 ORVEL_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/ refused "release-sign: ORVEL_SIGN_PKCS12: cannot read /nonexistent/cert.p12" https://gateway.orvel.test

# A folder holding anything else is never emptied.
for which in work out; do
  rm -rf "$tmp/work" "$tmp/out"
  mkdir -p "$tmp/$which"
  echo keep >"$tmp/$which/precious.txt"
  "$src/tools/release" http://gateway.orvel.test --work "$tmp/work" --out "$tmp/out" >/dev/null 2>"$tmp/stderr"
  if [ "$(cat "$tmp/$which/precious.txt" 2>/dev/null)" != keep ] || ! grep -q "holds other files" "$tmp/stderr"; then
    echo "--$which with a file of its own: not refused or emptied"
    cat "$tmp/stderr"
    status=1
  fi
done

# ./dev release-check A B compares two release folders byte for byte (records and programs made here).
folder() {  # NAME ORIGIN BYTES
  mkdir -p "$tmp/$1"
  printf 'commit: 0123456789abcdef0123456789abcdef01234567\norigin: %s\ncompany: Orvel\nsigned: no\n' "$2" >"$tmp/$1/BUILD-RECORD.txt"
  printf '%s' "$3" >"$tmp/$1/orvel-connect.exe"
}
check() {  # EXPECTED-EXIT EXPECTED-TEXT A B
  "$src/tools/release-check" "$tmp/$3" "$tmp/$4" >"$tmp/stdout" 2>"$tmp/stderr"
  code=$?
  if [ "$code" != "$1" ] || ! grep -q "$2" "$tmp/stderr"; then
    echo "release-check $3 $4: expected exit $1 and '$2', got exit $code and:"
    cat "$tmp/stderr"
    status=1
  fi
}
folder a https://gateway.orvel.test "MZ same bytes"
folder b https://gateway.orvel.test "MZ same bytes"
folder c https://gateway.orvel.test "MZ same bytez"
folder d https://other.orvel.test "MZ same bytes"
check 0 "^release-check: identical: 13 bytes$" a b
check 1 "^release-check: DIFFERENT: 1 bytes differ, sizes 13 and 13$" a c
check 1 "^release-check: the two releases differ in origin or company" a d
check 1 "^release-check: no folder .*/absent$" a absent
mkdir -p "$tmp/empty"
check 1 "holds no release" a empty
exit $status
