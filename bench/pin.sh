#!/usr/bin/env bash
# Discovery and the pinned field set: discoverConfigs over a home with 200 configuration files
# (and with 201, refused after the same work), and pinFields on two 4 MiB documents (one of
# embedded profiles, one of project tables). Built optimised in its own folders; the Windows
# build runs under Wine.
exec "$(dirname "${BASH_SOURCE[0]}")/../tools/bench-run" pin_bench tests/pin/pin_bench
