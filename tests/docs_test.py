#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The README and the pages in docs/ hold together: every link between them
# leads somewhere, the README links every page, and the layout map names
# every folder of the sources and only files that are there.
# Usage: docs_test.py SOURCE_DIR
import glob
import os
import re
import sys

root = sys.argv[1]
failures = []


def fail(text):
    failures.append(text)
    print("FAIL:", text)


def read(path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def anchor(heading):
    # As GitHub makes them: lower case, punctuation but - and _ dropped.
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


pages = ["README.md"] + sorted("docs/" + name for name in os.listdir(os.path.join(root, "docs"))
                               if name.endswith(".md"))
texts = {page: read(page) for page in pages}
anchors = {page: {anchor(line.lstrip("#")) for line in text.splitlines() if line.startswith("#")}
           for page, text in texts.items()}

# Links from one page to another file of the sources, and to its headings.
for page, text in texts.items():
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, fragment = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(os.path.join(root, linked)):
            fail(f"{page}: the link {target} leads to no file")
        elif fragment and fragment not in anchors.get(linked, set()):
            fail(f"{page}: the link {target}: {linked} has no heading #{fragment}")

# What the README leaves out it tells where to read.
linked_from_readme = {os.path.normpath(path.partition("#")[0])
                      for path in re.findall(r"\]\(([^)\s]+)\)", texts["README.md"])}
for page in pages[1:]:
    if page not in linked_from_readme:
        fail(f"README.md does not link {page}")

# The layout map: a table under "## Layout" whose first column names folders
# and files, later names in a cell relative to the first one's folder.
layout = re.search(r"^## Layout\n(.*?)(?=^#|\Z)", texts.get("docs/building.md", ""), re.M | re.S)
if not layout:
    fail("docs/building.md has no ## Layout")
else:
    named_folders = set()
    for row in re.findall(r"^\| (.*?) \|", layout.group(1), re.M):
        names = re.findall(r"`([^`]+)`", row)
        if not names:
            continue
        folder = names[0].rstrip("/") if names[0].endswith("/") else os.path.dirname(names[0])
        for i, name in enumerate(names):
            path = name if i == 0 or "/" in name else os.path.join(folder, name)
            named_folders.add(path.split("/")[0])
            if not glob.glob(os.path.join(root, path)):
                fail(f"the layout map names {path}, which is not there")
    for entry in sorted(os.listdir(root)):
        if (os.path.isdir(os.path.join(root, entry)) and not entry.startswith((".", "build"))
                and entry not in named_folders):
            fail(f"the layout map does not name the folder {entry}/")

if failures:
    sys.exit(1)
print(f"{len(pages)} pages link where they say, the layout map names every folder")
