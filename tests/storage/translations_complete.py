#!/usr/bin/env python3
"""Fails when a literal text handed to the translator has no row in the English table."""
import pathlib, re, sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
LITERAL = r'"(?:[^"\\]|\\.)*"'
CALL = re.compile(r'\b(?:i18n::t|tq|t)\(\s*((?:' + LITERAL + r'\s*)+)[,)]')

def join(literals):
    return "".join(bytes(m[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
                   for m in re.findall(LITERAL, literals))

table = (root / "src/storage/i18n_table.cpp").read_text()
rows = set()
for m in re.finditer(r'\{\s*(' + LITERAL + r'(?:\s*' + LITERAL + r')*)\s*,\s*\n', table):
    rows.add(join(m.group(1)))
missing = []
for path in sorted((root / "src").rglob("*.cpp")) + sorted((root / "src").rglob("*.h")):
    if path.name == "i18n_table.cpp":
        continue
    for m in CALL.finditer(path.read_text()):
        key = join(m.group(1))
        if key not in rows:
            missing.append(f"{path.relative_to(root)}: {key}")
for line in missing:
    print("no English row:", line)
sys.exit(1 if missing else 0)
