#!/usr/bin/env python3
"""Splits each line of standard input (a JSON string) as a POSIX shell would, with Python's
shlex: one output line per input, the JSON list of arguments, or null when shlex refuses the
line (an open quote, a backslash at the end)."""

import json
import shlex
import sys

for line in sys.stdin.read().splitlines():
    text = json.loads(line)
    try:
        print(json.dumps(shlex.split(text, posix=True), ensure_ascii=False))
    except ValueError:
        print("null")
