#!/usr/bin/env bash
# Monitor: one cycle over Codex's log database of 1,000,000 rows with 10,000 new ones, a writer
# holding it open. The cycle is meant to take well under a second, and the memory it needs not to
# grow with the database. Built optimised in its own folders; the Windows build runs under Wine.
exec "$(dirname "${BASH_SOURCE[0]}")/../tools/bench-run" store_bench tests/monitor/store_bench
