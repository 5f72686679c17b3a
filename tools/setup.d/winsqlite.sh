#!/usr/bin/env bash
# A real SQLite for the Windows tests. Wine has no winsqlite3.dll, the SQLite that Windows 10 and
# later keep in System32 and the program loads from there; tools/wine-run puts this build in its
# place in the test prefix. The build is e_sqlite3.dll (win-x64) of the NuGet package
# SQLitePCLRaw.lib.e_sqlite3 (SQLite itself, public domain), fetched through the .NET tooling and
# checked against the digest below. It goes into tools/.cache only, never into the repository or
# the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=3.53.3
digest=b7385d722c83fb52142a00477a726723745916d22a555711ee89834c1111fb2e
dir="$root/tools/.cache/winsqlite"
dll="$dir/winsqlite3.dll"

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1

if [ -f "$dll" ] && echo "$digest  $dll" | sha256sum -c --status; then
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  echo "winsqlite.sh: the .NET SDK is missing (no dotnet command); install it yourself (Microsoft's packages, see README.md), then run ./dev setup again" >&2
  exit 1
fi
mkdir -p "$dir/fetch"
cat >"$dir/fetch/fetch.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>net10.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include="SQLitePCLRaw.lib.e_sqlite3" Version="$version" /></ItemGroup>
</Project>
XML
dotnet restore "$dir/fetch/fetch.csproj" --packages "$dir/packages" >/dev/null
got="$dir/packages/sqlitepclraw.lib.e_sqlite3/$version/runtimes/win-x64/native/e_sqlite3.dll"
if ! echo "$digest  $got" | sha256sum -c --status; then
  echo "winsqlite.sh: $got does not have the expected SHA-256 digest; not used" >&2
  exit 1
fi
cp "$got" "$dll.tmp" && mv "$dll.tmp" "$dll"
