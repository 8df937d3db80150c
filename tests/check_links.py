#!/usr/bin/env python3
"""Checks the links of the documentation: every relative link or picture in
README.md and docs/*.md names a file or folder of the sources, and every
#anchor names a heading of the page it points into (as GitHub makes anchors
from headings). Prints each broken link and fails.

    check_links.py SOURCE_DIR
"""

import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.*?) *#* *$")


def outside_code(text):
    """The lines of a Markdown text outside its fenced code blocks, with
    their numbers, and with inline code taken out."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            yield number, re.sub(r"`[^`]*`", "", line)


def anchors(text):
    """The anchors GitHub gives the headings of a Markdown text: small
    letters, punctuation dropped, spaces as hyphens, and -1, -2, ... after a
    repeated one."""
    seen = {}
    result = set()
    fenced = False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
            continue
        match = None if fenced else HEADING.match(line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    broken = []
    for page in pages:
        for number, line in outside_code(page.read_text()):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                linked = (page.parent / path).resolve() if path else page
                where = f"{page.relative_to(source)}:{number}: {target}"
                if not linked.exists():
                    broken.append(f"{where}: no such file")
                elif anchor and (linked.suffix != ".md" or anchor not in anchors(linked.read_text())):
                    broken.append(f"{where}: no such heading")
    for line in broken:
        print(line, file=sys.stderr)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
