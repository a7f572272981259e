#!/usr/bin/env python3
# Every class that derives, at any depth, from CClosedBeforeDestruction declares XL_CLOSED_BY_DELETE, so that
# the compiler refuses to hold it anywhere its closing delete would not run. A class made by makeClosed is checked
# when it is built; this finds the others, a test's class held by value among them. Usage: closed-by-delete.py
# [--open CLASS]... ROOT DIR...; the classes that lack it, but for those named open on purpose, are listed, and the
# run fails.
# A class template that derives from its own parameter is not followed; the code has none.
import os
import re
import sys

BASE = "CClosedBeforeDestruction"
# A class head with a base clause: the name, then everything up to the brace that opens the body. Before the name
# may stand an export macro, an attribute or an alignment; the name may be qualified (a nested class defined
# outside its class) and followed by the arguments of a specialisation.
HEAD = re.compile(
    r"\b(?:class|struct)\s+(?:(?:\[\[.*?\]\]|alignas\s*\([^)]*\))\s*|[A-Z][A-Z0-9_]*\s+)*"
    r"(?!final\b)((?:\w+\s*::\s*)*\w+)\s*(?:<[^{;]*?>\s*)?(?:final\s*)?:(?!:)([^{;]*)\{")
# Another name for a class, whose derived classes derive from the class.
ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:typename\s+)?((?:\w+\s*::\s*)*\w+)\s*(?:<[^;]*>)?\s*;"
                   r"|\btypedef\s+((?:\w+\s*::\s*)*\w+)\s*(?:<[^;]*>)?\s*(\w+)\s*;")


def strip(text):
    # Comments and literals out, their line breaks kept, so that neither a brace nor an example in a comment counts.
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: "\n" * m.group(0).count("\n") if m.group(0)[0] == "/" else '""', text)


def unqualified(name):
    return re.split(r"\s*::\s*", name.strip())[-1]


def bases_of(clause):
    # The base clause split at the commas outside template arguments; of each base the class it names, without
    # its access, its arguments or its namespace.
    parts, depth, at = [], 0, 0
    for index, char in enumerate(clause):
        depth += {"<": 1, "(": 1, ">": -1, ")": -1}.get(char, 0)
        if char == "," and depth == 0:
            parts.append(clause[at:index])
            at = index + 1
    parts.append(clause[at:])
    names = set()
    for part in parts:
        words = part.split("<")[0].split()
        if words:
            names.add(unqualified(words[-1]))
    return names


def body(text, start):
    depth = 1
    at = start
    while depth and at < len(text):
        depth += {"{": 1, "}": -1}.get(text[at], 0)
        at += 1
    return text[start:at]


def main(root, dirs, open_on_purpose):
    classes = {}  # name: (bases, [(path, line, body)])
    aliases = {}  # name: the classes it names
    for top in dirs:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    text = strip(source.read())
                for head in HEAD.finditer(text):
                    line = text.count("\n", 0, head.start()) + 1
                    entry = classes.setdefault(unqualified(head.group(1)), (set(), []))
                    entry[0].update(bases_of(head.group(2)))
                    entry[1].append((os.path.relpath(path, root), line, body(text, head.end())))
                for alias in ALIAS.finditer(text):
                    name, target = (alias.group(1), alias.group(2)) if alias.group(1) else alias.group(4, 3)
                    aliases.setdefault(name, set()).add(unqualified(target))
    closed = {BASE}
    grown = True
    while grown:
        grown = False
        for name, bases in [(name, entry[0]) for name, entry in classes.items()] + list(aliases.items()):
            if name not in closed and bases & closed:
                closed.add(name)
                grown = True
    missing = []
    for name in sorted(closed - {BASE} - open_on_purpose):
        for path, line, text in classes.get(name, (None, []))[1]:
            if not re.search(r"\bXL_CLOSED_BY_DELETE\(\s*" + name + r"\s*\)", text):
                missing.append(f"{path}:{line}: {name} does not declare XL_CLOSED_BY_DELETE({name})")
    for line in missing:
        print(line)
    print(f"{len(closed) - 1} classes closed before destruction, {len(missing)} without the rule")
    return 1 if missing else 0


if __name__ == "__main__":
    args, open_on_purpose = sys.argv[1:], set()
    while len(args) > 1 and args[0] == "--open":
        open_on_purpose.add(args[1])
        args = args[2:]
    sys.exit(main(args[0], args[1:], open_on_purpose))
