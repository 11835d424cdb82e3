#!/usr/bin/env python3
"""Reads a desktop entry file by the Desktop Entry rules, independently of the program under test.

Prints a JSON object: the [Desktop Entry] group's keys with their values (string escapes undone),
and "ExecArgs", the Exec key split into arguments (quoting undone, "%%" read as "%"). Exits 2 when
the Exec key is malformed (an unterminated quote, a bare reserved character, a lone field code).
"""

import configparser
import json
import sys

RESERVED = set(' \t\n"\'\\><~|&;$*?#()`')
QUOTED_ESCAPES = set('"`$\\')


def unescape_string(value):
    out, i = [], 0
    table = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        ch = value[i]
        if ch == "\\" and i + 1 < len(value) and value[i + 1] in table:
            out.append(table[value[i + 1]])
            i += 2
        else:
            out.append(ch)
            i += 1
    return "".join(out)


def split_exec(line):
    args, i = [], 0
    while i < len(line):
        if line[i] == " ":
            i += 1
            continue
        arg = []
        if line[i] == '"':
            i += 1
            while True:
                if i >= len(line):
                    raise ValueError("unterminated quote")
                ch = line[i]
                if ch == '"':
                    i += 1
                    break
                if ch == "\\":
                    if i + 1 >= len(line) or line[i + 1] not in QUOTED_ESCAPES:
                        raise ValueError("bad escape in quotes")
                    arg.append(line[i + 1])
                    i += 2
                    continue
                arg.append(ch)
                i += 1
            if i < len(line) and line[i] != " ":
                raise ValueError("text after a closing quote")
        else:
            while i < len(line) and line[i] != " ":
                if line[i] in RESERVED:
                    raise ValueError("reserved character outside quotes")
                arg.append(line[i])
                i += 1
        text = "".join(arg)
        if text.replace("%%", "").count("%"):
            raise ValueError("field code in the program's own arguments")
        args.append(text.replace("%%", "%"))
    return args


def main():
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    with open(sys.argv[1], encoding="utf-8") as f:
        parser.read_file(f)
    entry = {key: unescape_string(value) for key, value in parser["Desktop Entry"].items()}
    try:
        entry["ExecArgs"] = split_exec(entry["Exec"])
    except ValueError as error:
        print(error, file=sys.stderr)
        return 2
    print(json.dumps(entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())
