# Parses PowerShell scripts with PowerShell's own language parser and reports, for each one, the
# parse errors, the string literals in the syntax tree (kind and value, in source order) and the
# names of the commands it calls. Nothing is run.
#
# The program runs its scripts with Windows PowerShell 5.1, and the parser here is PowerShell 7's:
# syntax that only 7 knows is reported as an error too, found in the syntax tree (never in the
# text, so a string or a comment that spells it is fine).
#
#   ps-parse FILE...             human report; exit code 1 when any file has a parse error
#   ps-parse --strings FILE...   the same, with every string literal as a JSON string
#   ps-parse --batch IN OUT      IN: JSON array of scripts; OUT: JSON array of results
#                                {errors: [{line, column, message}], strings: [{kind, value}], commands: [...]}
using namespace System.Management.Automation.Language
$ErrorActionPreference = 'Stop'
Set-StrictMode -Version 3

# -Parallel, or the shortest prefix that means it to ForEach-Object (5.1 parses it as any
# parameter; the command then fails).
function Is-Parallel([CommandParameterAst]$p) {
  $given = $p.ParameterName.ToLowerInvariant()
  if ($given -eq 'parallel') { return $true }
  $command = $p.Parent.GetCommandName()
  return $given.Length -ge 2 -and 'parallel'.StartsWith($given) -and $command -in @('ForEach-Object', '%', 'foreach')
}

# The constructs PowerShell 7 added to the language that 5.1 cannot parse, each with its name.
function Newer-Syntax($ast) {
  $name = {
    param($n)
    if ($n -is [TernaryExpressionAst]) { return 'the ternary operator ?:' }
    if ($n -is [BinaryExpressionAst] -and $n.Operator -eq [TokenKind]::QuestionQuestion) { return 'the operator ??' }
    if ($n -is [AssignmentStatementAst] -and $n.Operator -eq [TokenKind]::QuestionQuestionEquals) { return 'the operator ??=' }
    if ($n -is [PipelineChainAst]) { return 'the pipeline chain operators && and ||' }
    if ($n -is [MemberExpressionAst] -and $n.NullConditional) { return 'the operator ?.' }
    if ($n -is [IndexExpressionAst] -and $n.NullConditional) { return 'the operator ?[]' }
    if ($n -is [CommandParameterAst] -and (Is-Parallel $n)) { return 'the parameter -Parallel' }
    if ($n -is [NamedBlockAst] -and $n.BlockKind -eq [TokenKind]::Clean) { return 'a clean block' }
    return $null
  }
  foreach ($n in $ast.FindAll({ $true }, $true)) {
    $what = & $name $n
    if ($what) {
      [ordered]@{ line = $n.Extent.StartLineNumber; column = $n.Extent.StartColumnNumber
        message = "Windows PowerShell 5.1 cannot parse $what" }
    }
  }
}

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
  if ($errs.Count -eq 0) { $errs = @(Newer-Syntax $ast) }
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
