#!/usr/bin/env bash
# Fuzzes every reader of outside input for a bounded time: libFuzzer with clang-14,
# AddressSanitizer and UndefinedBehaviorSanitizer (less the unreachable check that toml++ 3.3
# trips; the configuration target's LLVMFuzzerInitialize checks that case instead). Six targets,
# each with a property beyond not crashing: the configuration reader and canonical writer, the
# monitor's log readers and state file, the catalog transform, key verification's judgement of the
# model list, the pin receipt reader and the dialog's answer.
# ORVEL_FUZZ_SECONDS (default 90) is the time of the whole stage, shared between the targets by
# weight: the TOML and log readers, the largest, get the most.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
total=${ORVEL_FUZZ_SECONDS:-90}
share() {  # share WEIGHT: WEIGHT eighteenths of the stage's time, at least one second
  local s=$((total * $1 / 18))
  echo $((s > 0 ? s : 1))
}
out=build/fuzz

if [ ! -f "$out/build.ninja" ] || ! grep -q "fsanitize=address,undefined" "$out/CMakeCache.txt" ||
  ! grep -q "^ORVEL_UNITY_PRODUCT:BOOL=ON" "$out/CMakeCache.txt"; then
  rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
  cmake -S . -B "$out" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=unreachable -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DORVEL_FUZZ=ON -DORVEL_UNITY_PRODUCT=ON \
    -DORVEL_GATEWAY_ORIGIN=http://127.0.0.1:1 >/dev/null
fi
# Quiet but for what the compiler says: a warning shows.
cmake --build "$out" --target config_fuzz monitor_fuzz catalog_fuzz model_list_fuzz receipt_fuzz selection_fuzz -j2 -- --quiet

# The configuration reader, seeded with the TOML conformance suite, copied fresh for each run: every
# .toml file of Debian's copy (golang-github-burntsushi-toml-dev) always, and every file of the
# newer copy's 1.0 list in shared/ beside the repository when it is there.
debian=/usr/share/gocode/src/github.com/BurntSushi/toml/internal/toml-test/tests
shared=../shared/conformance/toml-test/tests
rm -rf "$out/seed"
mkdir -p "$out/seed" "$out/corpus" "$out/artifacts"
if [ ! -d "$debian/valid" ]; then
  echo "fuzz: the conformance suite of golang-github-burntsushi-toml-dev is missing: run ./dev setup" >&2
  exit 1
fi
n=0
while IFS= read -r f; do
  cp "$f" "$out/seed/$n.toml"
  n=$((n + 1))
done < <(find "$debian/valid" "$debian/invalid" -name '*.toml' | sort)
echo "fuzz: $n seed files from Debian's conformance suite"
if [ -f "$shared/files-toml-1.0.0" ]; then
  m=0
  while IFS= read -r f; do
    case "$f" in *.toml) cp "$shared/$f" "$out/seed/$n.toml"; n=$((n + 1)); m=$((m + 1)) ;; esac
  done <"$shared/files-toml-1.0.0"
  echo "fuzz: $m seed files from the shared conformance suite"
else
  echo "fuzz: no shared conformance suite at $shared; Debian's seeds only"
fi

"$out/tests/config/config_fuzz" \
  -max_total_time="$(share 4)" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict=tests/config/fuzz/toml.dict -artifact_prefix="$out/artifacts/" \
  -print_final_stats=1 "$out/corpus" "$out/seed" 2>"$out/fuzz.log" || {
  tail -n 60 "$out/fuzz.log" >&2
  echo "fuzz: FAILED (crash input in $out/artifacts/)" >&2
  exit 1
}
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$out/fuzz.log" | sed 's/^/fuzz: /'
echo "fuzz: no crash, hang or broken property"

# The monitor's log classifier and state reader, seeded with the project's own log lines and state
# files; every input also checks the log pattern matchers against PCRE2. The corpus it grows is
# compared with PCRE2 again by the native monitor_regex_test.
rm -rf "$out/monitor-seed"
mkdir -p "$out/monitor-seed" "$out/monitor-corpus"
cp tests/monitor/fuzz/seeds/* "$out/monitor-seed/"
"$out/tests/monitor/monitor_fuzz" \
  -max_total_time="$(share 4)" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict=tests/monitor/fuzz/log.dict -artifact_prefix="$out/artifacts/monitor-" \
  -print_final_stats=1 "$out/monitor-corpus" "$out/monitor-seed" 2>"$out/monitor-fuzz.log" || {
  tail -n 60 "$out/monitor-fuzz.log" >&2
  echo "fuzz: monitor FAILED (crash input in $out/artifacts/)" >&2
  exit 1
}
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$out/monitor-fuzz.log" | sed 's/^/fuzz: monitor /'
echo "fuzz: monitor: no crash, hang or broken property"

# The readers of the gateway's answers, the pin receipt and the dialog's answer, each seeded with
# the cases of its unit tests (fresh for each run; a ".lines" file gives one seed per line).
fuzz_target() {  # fuzz_target NAME BINARY WEIGHT DICTIONARY SEED-DIRECTORY
  local name=$1 binary=$2 weight=$3 dict=$4 seeds=$5
  rm -rf "$out/$name-seed"
  mkdir -p "$out/$name-seed" "$out/$name-corpus"
  for f in "$seeds"/*; do
    case $f in
      *.lines) split -l 1 -d -a 4 "$f" "$out/$name-seed/$(basename "$f" .lines)-" ;;
      *) cp "$f" "$out/$name-seed/" ;;
    esac
  done
  "$binary" \
    -max_total_time="$(share "$weight")" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -dict="$dict" -artifact_prefix="$out/artifacts/$name-" \
    -print_final_stats=1 "$out/$name-corpus" "$out/$name-seed" 2>"$out/$name-fuzz.log" || {
    tail -n 60 "$out/$name-fuzz.log" >&2
    echo "fuzz: $name FAILED (crash input in $out/artifacts/)" >&2
    exit 1
  }
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$out/$name-fuzz.log" | sed "s/^/fuzz: $name /"
  echo "fuzz: $name: no crash, hang or broken property"
}
fuzz_target catalog "$out/tests/gateway/catalog_fuzz" 3 tests/gateway/fuzz/json.dict tests/gateway/fuzz/seeds/catalog
fuzz_target model-list "$out/tests/gateway/model_list_fuzz" 2 tests/gateway/fuzz/json.dict tests/gateway/fuzz/seeds/model-list
fuzz_target receipt "$out/tests/pin/receipt_fuzz" 3 tests/pin/fuzz/receipt.dict tests/pin/fuzz/seeds
fuzz_target selection "$out/tests/dialog/selection_fuzz" 2 tests/dialog/fuzz/selection.dict tests/dialog/fuzz/seeds
