#!/usr/bin/env bash
# Fuzzes the configuration reader and canonical writer for a bounded time: libFuzzer with clang-14,
# AddressSanitizer and UndefinedBehaviorSanitizer (less the unreachable check that toml++ 3.3
# trips; the target's LLVMFuzzerInitialize checks that case instead), seeded with the TOML
# conformance suite from shared/ beside the repository.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
seconds=${ORVEL_FUZZ_SECONDS:-45}
out=build/fuzz

if [ ! -f "$out/build.ninja" ] || ! grep -q "fsanitize=address,undefined" "$out/CMakeCache.txt"; then
  rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
  cmake -S . -B "$out" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=unreachable -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DORVEL_FUZZ=ON \
    -DORVEL_GATEWAY_ORIGIN=http://127.0.0.1:1 >/dev/null
fi
cmake --build "$out" --target config_fuzz -j2 >/dev/null

# Seeds: every file of the conformance suite's 1.0 list, copied fresh for each run.
suite=../shared/conformance/toml-test
rm -rf "$out/seed"
mkdir -p "$out/seed" "$out/corpus" "$out/artifacts"
if [ -f "$suite/tests/files-toml-1.0.0" ]; then
  n=0
  while IFS= read -r f; do
    case "$f" in *.toml) cp "$suite/tests/$f" "$out/seed/$n.toml"; n=$((n + 1)) ;; esac
  done <"$suite/tests/files-toml-1.0.0"
  echo "fuzz: $n seed files from the conformance suite"
else
  echo "fuzz: conformance suite not found at $suite; starting from the kept corpus only"
fi

"$out/tests/config/config_fuzz" \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict=tests/config/fuzz/toml.dict -artifact_prefix="$out/artifacts/" \
  -print_final_stats=1 "$out/corpus" "$out/seed" 2>"$out/fuzz.log" || {
  tail -n 60 "$out/fuzz.log" >&2
  echo "fuzz: FAILED (crash input in $out/artifacts/)" >&2
  exit 1
}
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$out/fuzz.log" | sed 's/^/fuzz: /'
echo "fuzz: no crash, hang or broken property"
