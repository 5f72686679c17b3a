#!/usr/bin/env bash
# Pinning and the watch cycle: planning, applying and checking a pin over 200 ordinary files and
# over one 4 MiB file, and one watch cycle over the 200-file pin with 128 log files each grown by
# 64 KiB (the gateway unreachable, so without the network). The task runs a cycle every minute and
# stops it after one; the check and the cycle are meant to take well under a second. Built
# optimised in its own folders; the Windows build runs under Wine.
exec "$(dirname "${BASH_SOURCE[0]}")/../tools/bench-run" cycle_bench tests/monitor/cycle_bench
