# Parses PowerShell scripts with PowerShell's own language parser and reports, for each one, the
# parse errors, the string literals in the syntax tree (kind and value, in source order) and the
# names of the commands it calls. Nothing is run.
#
#   ps-parse FILE...             human report; exit code 1 when any file has a parse error
#   ps-parse --strings FILE...   the same, with every string literal as a JSON string
#   ps-parse --batch IN OUT      IN: JSON array of scripts; OUT: JSON array of results
#                                {errors: [{line, column, message}], strings: [{kind, value}], commands: [...]}
using namespace System.Management.Automation.Language
$ErrorActionPreference = 'Stop'
Set-StrictMode -Version 3

function Inspect([string]$text) {
  $tokens = $null
  $errors = $null
  $ast = [Parser]::ParseInput($text, [ref]$tokens, [ref]$errors)
  $strings = @($ast.FindAll({ param($n) $n -is [StringConstantExpressionAst] -or $n -is [ExpandableStringExpressionAst] }, $true) |
      Sort-Object { $_.Extent.StartOffset } |
      ForEach-Object {
        $kind = if ($_ -is [StringConstantExpressionAst]) { [string]$_.StringConstantType } else { 'Expandable' }
        [ordered]@{ kind = $kind; value = [string]$_.Value }
      })
  $commands = @($ast.FindAll({ param($n) $n -is [CommandAst] }, $true) |
      Sort-Object { $_.Extent.StartOffset } |
      ForEach-Object { [string]$_.GetCommandName() })
  $errs = @($errors | ForEach-Object {
      [ordered]@{ line = $_.Extent.StartLineNumber; column = $_.Extent.StartColumnNumber; message = $_.Message }
    })
  [ordered]@{ errors = $errs; strings = $strings; commands = $commands }
}

$utf8 = New-Object System.Text.UTF8Encoding($false)
if ($args.Count -eq 3 -and $args[0] -eq '--batch') {
  $scripts = [IO.File]::ReadAllText($args[1], $utf8) | ConvertFrom-Json -NoEnumerate
  $results = [System.Collections.Generic.List[object]]::new()
  foreach ($s in $scripts) { $results.Add((Inspect ([string]$s))) }
  [IO.File]::WriteAllText($args[2], (ConvertTo-Json -InputObject $results -Depth 6 -Compress), $utf8)
  exit 0
}

$showStrings = $false
$files = @($args)
if ($files.Count -gt 0 -and $files[0] -eq '--strings') { $showStrings = $true; $files = @($files | Select-Object -Skip 1) }
if ($files.Count -eq 0) { [Console]::Error.WriteLine('usage: ps-parse [--strings] FILE... | ps-parse --batch IN OUT'); exit 2 }
[Console]::OutputEncoding = $utf8
$failed = $false
foreach ($f in $files) {
  $r = Inspect ([IO.File]::ReadAllText($f, $utf8))
  foreach ($e in $r.errors) { "${f}:$($e.line):$($e.column): $($e.message)"; $failed = $true }
  if ($showStrings) { foreach ($s in $r.strings) { "${f}: $($s.kind) $(ConvertTo-Json -InputObject $s.value -Compress)" } }
}
if ($failed) { exit 1 }
