#!/usr/bin/env bash
# Configuration layer: read and canonically write a 4 MiB document (about 38,000 small tables),
# and copy and compare single settings. Goals: read + write under 0.6 s; copy + compare of one
# setting under 20 µs. Built optimised in its own folders; the Windows build runs under Wine.
exec "$(dirname "${BASH_SOURCE[0]}")/../tools/bench-run" config_bench tests/config/config_bench
