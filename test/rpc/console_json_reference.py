#!/usr/bin/env python3
"""Writes each JSON line of standard input in the console's indented form, as Python's own
writer does it: json.dumps with four spaces a level and " : " after each name. Reals are written
back as the input had them (the project's writer fixes them at eight decimals, Python's would
not), everything else is Python's. One output line per value: the form as a JSON string."""

import json
import sys

for line in sys.stdin.read().splitlines():
    reals = []

    def as_token(text):
        reals.append(text)
        return 10 ** 17 + len(reals) - 1

    value = json.loads(line, parse_float=as_token)
    out = json.dumps(value, indent=4, separators=(",", " : "), ensure_ascii=False)
    for i, text in enumerate(reals):
        out = out.replace(str(10 ** 17 + i), text, 1)
    print(json.dumps(out))
