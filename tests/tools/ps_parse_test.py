#!/usr/bin/env python3
"""tools/ps-parse refuses what Windows PowerShell 5.1 cannot parse, one construct at a time, and
passes a script that only spells those constructs in strings and comments or uses their 5.1 look-alikes."""
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

PS_PARSE = pathlib.Path(__file__).resolve().parents[2] / "tools" / "ps-parse"

NEWER = [
    ("$a = $x ? 1 : 2", "1:6: Windows PowerShell 5.1 cannot parse the ternary operator ?:"),
    ("$a = $x ?? 2", "1:6: Windows PowerShell 5.1 cannot parse the operator ??"),
    ("$a ??= 2", "1:1: Windows PowerShell 5.1 cannot parse the operator ??="),
    ("Get-Item a && Get-Item b", "1:1: Windows PowerShell 5.1 cannot parse the pipeline chain operators && and ||"),
    ("Get-Item a || Get-Item b", "1:1: Windows PowerShell 5.1 cannot parse the pipeline chain operators && and ||"),
    ("$b = ${a}?.Length", "1:6: Windows PowerShell 5.1 cannot parse the operator ?."),
    ("$b = ${a}?.Trim()", "1:6: Windows PowerShell 5.1 cannot parse the operator ?."),
    ("$b = ${a}?[0]", "1:6: Windows PowerShell 5.1 cannot parse the operator ?[]"),
    ("1..3 | ForEach-Object -Parallel { $_ }", "1:23: Windows PowerShell 5.1 cannot parse the parameter -Parallel"),
    ("1..3 | % -pa { $_ }", "1:10: Windows PowerShell 5.1 cannot parse the parameter -Parallel"),
    ("function f { process { 1 } clean { 2 } }", "1:28: Windows PowerShell 5.1 cannot parse a clean block"),
]

# Each of the above only as text, and the 5.1 constructs that look like them.
FINE = "\n".join([
    "$s = 'a ? b : c ?? d && e || f ?. g ?[0] -Parallel clean {}'",
    "# $x ? 1 : 2; $a ??= 1",
    "if ($a -and $b) { $c = $d[0]; $e.f; $g.h() } else { $g = $null }",
    "1..3 | ForEach-Object -Process { $_ } -Begin { 0 }",
    "function f { begin { 0 } process { 1 } end { 2 } }",
    "$q = $a -eq $null",
])


def parse(scripts):
    with tempfile.TemporaryDirectory() as tmp:
        given = pathlib.Path(tmp, "in.json")
        got = pathlib.Path(tmp, "out.json")
        given.write_text(json.dumps(scripts), encoding="utf-8")
        subprocess.run([str(PS_PARSE), "--batch", str(given), str(got)], check=True)
        return json.loads(got.read_text(encoding="utf-8"))


class NewerSyntaxTest(unittest.TestCase):
    def test_each_construct_is_refused_with_its_place(self):
        results = parse([script for script, _ in NEWER] + [FINE])
        for (script, expected), result in zip(NEWER, results):
            with self.subTest(script=script):
                self.assertEqual(
                    [f"{e['line']}:{e['column']}: {e['message']}" for e in result["errors"]], [expected])
        self.assertEqual(results[-1]["errors"], [])

    def test_a_file_with_newer_syntax_fails_the_check(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = pathlib.Path(tmp, "t.ps1")
            script.write_text("Write-Output 1\n$a = $b ?? 'c'\n", encoding="utf-8")
            run = subprocess.run([str(PS_PARSE), str(script)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("t.ps1:2:6: Windows PowerShell 5.1 cannot parse the operator ??", run.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
