#!/usr/bin/env python3
"""Renames data members written with a trailing underscore (`position_`) to
the house form (`m_position`) in the given files, leaving string and
character literals and comments alone. Files that share members (a header
and its source) must be given together.

Usage: rename_members.py FILE...
"""
import re
import sys

TOKEN = re.compile(
    r'//[^\n]*|/\*.*?\*/'                      # comments
    r'|(?:u8|u|U|L)?R"([^(\s]*)\(.*?\)\1"'     # raw strings
    r'|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"'       # strings
    r"|(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'"       # characters
    r'|\b([a-z][a-zA-Z0-9]*)_\b(?!_)'          # member with a trailing underscore
    , re.S)


def rename(text):
    def swap(m):
        name = m.group(2)
        return "m_" + name if name else m.group(0)
    return TOKEN.sub(swap, text)


def main():
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        new = rename(text)
        if new != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new)
            print("renamed members in", path)


if __name__ == "__main__":
    main()
