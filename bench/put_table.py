#!/usr/bin/env python3
"""Puts the table read from standard input into a Markdown page, between the
page's markers for it: '<!-- NAME table: COMMAND -->' and
'<!-- end of NAME table -->'. The text between them is replaced.

Usage: COMMAND | bench/put_table.py PAGE NAME
"""
import re
import sys

page, name = sys.argv[1], sys.argv[2]
table = sys.stdin.read().strip("\n")
with open(page) as f:
    text = f.read()
begin = re.search(r"<!-- " + re.escape(name) + r" table: [^>]*-->", text)
end = text.find(f"<!-- end of {name} table -->")
if not begin or end < begin.end():
    sys.exit(f"{page}: no markers for the {name} table")
with open(page, "w") as f:
    f.write(text[:begin.end()] + "\n" + table + "\n" + text[end:])
