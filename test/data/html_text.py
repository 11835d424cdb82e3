#!/usr/bin/env python3
"""Reads an HTML page from a file with Python's html.parser and prints what a reader sees:
the text with line breaks for <br>, and, on the last line, "TAGS" and the names of the elements
in the order they open. Entities are resolved, so markup that was escaped reads as text."""
import html.parser
import sys


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.tags = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "br":
            self.text.append("\n")

    def handle_data(self, data):
        self.text.append(data.replace("\n", ""))


reader = Reader()
with open(sys.argv[1], encoding="utf-8") as f:
    reader.feed(f.read())
reader.close()
sys.stdout.write("".join(reader.text).replace("\xa0", " "))
sys.stdout.write("\nTAGS " + " ".join(reader.tags) + "\n")
