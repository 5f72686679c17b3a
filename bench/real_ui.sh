#!/usr/bin/env bash
# The real interface under Wine: seconds from the program's start (a double-click) to its dialog
# on the screen, and from a click on a button to the message box, through the real PowerShell.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake --build --preset windows --target orvel-connect ui_probe >/dev/null
python3 "$root/tests/entry/real_ui/real_ui_test.py" --bench
