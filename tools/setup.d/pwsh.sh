#!/usr/bin/env bash
# PowerShell 7 as a .NET tool, for the parser check of generated scripts (tools/ps-parse).
# Idempotent: an existing install of the pinned version is kept.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=7.6.9
dir="$root/tools/.cache/pwsh"

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1

if [ -x "$dir/pwsh" ] && [ "$(cat "$dir/.version" 2>/dev/null)" = "$version" ]; then
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  echo "pwsh.sh: the .NET SDK is missing (no dotnet command); install it yourself (Microsoft's packages, see README.md), then run ./dev setup again" >&2
  exit 1
fi
mkdir -p "$dir"
if [ -x "$dir/pwsh" ]; then
  dotnet tool update PowerShell --version "$version" --tool-path "$dir" >/dev/null
else
  dotnet tool install PowerShell --version "$version" --tool-path "$dir" >/dev/null
fi
echo "$version" >"$dir/.version"
