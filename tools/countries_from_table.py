#!/usr/bin/env python3
"""Regenerates the country-name table from the markdown table of codes and French names.

The table has a header row of repeated "Code | Name" column pairs; each body row holds up to
that many code/name pairs. Names are copied byte for byte (typographic apostrophes, accents).

Writes the C++ entries between the markers in src/countries.cpp and the expected-values file
tests/data/countries.tsv (code TAB name, table order) that the tests compare against.

Usage: tools/countries_from_table.py TABLE.md [--root REPO]
"""
import argparse
import pathlib
import re
import sys

BEGIN = "// BEGIN GENERATED COUNTRY TABLE (tools/countries_from_table.py)"
END = "// END GENERATED COUNTRY TABLE"


def cells(line):
    line = line.strip()
    if not (line.startswith("|") and line.endswith("|")):
        return None
    return [c.strip() for c in line[1:-1].split("|")]


def read_table(text):
    lines = text.split("\n")
    for i, line in enumerate(lines):
        head = cells(line)
        if not head or len(head) < 2 or len(head) % 2:
            continue
        if any(head[k] != ("Code" if k % 2 == 0 else "Name") for k in range(len(head))):
            continue
        rule = cells(lines[i + 1]) if i + 1 < len(lines) else None
        if not rule or not all(re.fullmatch(r":?-+:?", c) for c in rule):
            continue
        entries = []
        for body in lines[i + 2:]:
            row = cells(body)
            if row is None:
                break
            if len(row) != len(head):
                sys.exit(f"malformed row: {body!r}")
            for k in range(0, len(row), 2):
                code, name = row[k], row[k + 1]
                if not code and not name:
                    continue
                if not re.fullmatch(r"[A-Z]{2}", code) or not name:
                    sys.exit(f"bad entry {code!r} {name!r}")
                entries.append((code, name))
        return entries
    sys.exit("no Code/Name table found")


def cpp_literal(text):
    if any(c in text for c in '"\\\n\t'):
        sys.exit(f"name needs escaping: {text!r}")
    return 'u"' + text + '"'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("table")
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent)
    args = parser.parse_args()
    root = pathlib.Path(args.root)

    entries = read_table(pathlib.Path(args.table).read_text(encoding="utf-8"))
    codes = [c for c, _ in entries]
    if len(set(codes)) != len(codes):
        sys.exit("duplicate codes")

    cpp_path = root / "src" / "countries.cpp"
    cpp = cpp_path.read_text(encoding="utf-8")
    if cpp.count(BEGIN) != 1 or cpp.count(END) != 1:
        sys.exit(f"markers missing in {cpp_path}")
    head, rest = cpp.split(BEGIN)
    _, tail = rest.split(END)
    body = "".join(f"    {{u\"{c}\", {cpp_literal(n)}}},\n" for c, n in entries)
    cpp_path.write_text(head + BEGIN + "\n" + body + "    " + END + tail, encoding="utf-8")

    tsv_path = root / "tests" / "data" / "countries.tsv"
    tsv_path.write_text("".join(f"{c}\t{n}\n" for c, n in entries), encoding="utf-8")
    print(f"{len(entries)} countries written")


if __name__ == "__main__":
    main()
