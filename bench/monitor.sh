#!/usr/bin/env bash
# Monitor: one log scan at its limits, 128 log files each gaining 64 KiB since the last cycle
# (8 MiB opened, read and classified line by line). The monitor task is stopped after a minute;
# the scan is meant to take well under a second. Built optimised in its own folders; the
# Windows build runs under Wine.
exec "$(dirname "${BASH_SOURCE[0]}")/../tools/bench-run" monitor_bench tests/monitor/monitor_bench
