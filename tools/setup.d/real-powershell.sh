#!/usr/bin/env bash
# The real PowerShell for the Windows tests that draw the program's windows under Wine: a small
# program of the tests (tests/script/real_powershell) hosting PowerShell 7.6.9 with the real
# Windows Forms, published self-contained for win-x64 from NuGet packages alone. It goes into
# tools/.cache only, never into the repository or the program. Rebuilt when its sources change.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
src="$root/tests/script/real_powershell"
dir="$root/tools/.cache/real-powershell"

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1

stamp=$(cd "$src" && find . -type f \( -name '*.cs' -o -name '*.csproj' -o -name '*.psm1' \) -print0 | sort -z |
        xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
if [ -f "$dir/app/powershell.exe" ] && [ "$(cat "$dir/.stamp" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  echo "real-powershell.sh: the .NET SDK is missing (no dotnet command); install it yourself (Microsoft's packages, see README.md), then run ./dev setup again" >&2
  exit 1
fi
mkdir -p "$dir"
rm -rf "$dir/next" "$dir/obj"
# Built outside the source tree, so the repository stays clean; the last good build stays in
# place until a new one is complete.
dotnet publish "$src/RealPowerShell.csproj" -c Release --packages "$dir/packages" -o "$dir/next" \
  -p:BaseIntermediateOutputPath="$dir/obj/" -p:BaseOutputPath="$dir/bin/" --nologo -v quiet >"$dir/publish.log" 2>&1 ||
  { tail -20 "$dir/publish.log" >&2; echo "real-powershell.sh: publish failed (log: $dir/publish.log)" >&2; exit 1; }
rm -rf "$dir/app" && mv "$dir/next" "$dir/app"
echo "$stamp" >"$dir/.stamp"
