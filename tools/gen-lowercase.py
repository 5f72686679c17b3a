#!/usr/bin/env python3
"""Writes the simple lower-case mapping of UnicodeData.txt as a sorted C++ table."""
import sys

src, dst = sys.argv[1], sys.argv[2]
pairs = []
with open(src, encoding="utf-8") as f:
    for line in f:
        fields = line.rstrip("\n").split(";")
        if len(fields) > 13 and fields[13]:
            pairs.append((int(fields[0], 16), int(fields[13], 16)))
pairs.sort()
with open(dst, "w", encoding="utf-8") as out:
    out.write("// Generated from UnicodeData.txt by tools/gen-lowercase.py; do not edit.\n")
    for a, b in pairs:
        out.write("{0x%X, 0x%X},\n" % (a, b))
