#!/usr/bin/env python3
"""Reads a CSV file with Python's csv module and prints one line per record: the record's
fields, each as the hex of its UTF-8 bytes ("-" for an empty field), separated by blanks.
The first line says "CRLF" when the file holds a carriage return, else "LF"."""
import csv
import sys

path = sys.argv[1]
with open(path, "rb") as raw:
    data = raw.read()
print("CRLF" if b"\r" in data else "LF")
with open(path, newline="", encoding="utf-8") as f:
    for record in csv.reader(f):
        print(" ".join(field.encode("utf-8").hex() or "-" for field in record))
