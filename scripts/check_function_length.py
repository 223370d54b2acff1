#!/usr/bin/env python3
"""The house rule on function length: no function of the product is longer
than 150 lines, counted from the line of its name to its closing brace.

Every C++ source and header below the product folders is read (everything
but tests/, bench/, fuzz/, scripts/, resources/ and build folders). The
reader needs no C++ front end: comments, string and character literals
(raw strings too) and preprocessor lines are blanked first, then the braces
are followed. A block opened after a parameter list (with qualifiers, a
trailing return type or a constructor's initialisers) at the level of a
file, namespace or class is a function; blocks inside it (lambdas, local
classes) count as part of it. A table written as an initialiser
(`= { ... }`) is data, not a function, however long.

Usage: check_function_length.py [ROOT]   (ROOT defaults to the repository)
Prints one line per function over the limit and exits 1 when there is any;
exits 2 when ROOT is no folder or holds no C++ source.
"""
import os
import re
import sys

LIMIT = 150

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
# Not product code: tests, benchmarks, fuzz targets, scripts, the resource
# sources (GLSL), build trees and version control.
SKIP_TOP = {"tests", "bench", "fuzz", "scripts", "resources", "docs", "cmake", "third_party", "third-party"}
SKIP_DIRS = {".git", ".cache", "__pycache__"}

# Functions allowed over the limit (none today); a name goes here only with
# the reason it cannot be split.
ALLOWED: set[str] = set()

SCOPE_START = re.compile(r"^(?:template\s*<.*>\s*)?(?:typedef\s+)?(?:inline\s+)?(?:export\s+)?"
                         r"(namespace|class|struct|union|enum)\b", re.S)
# A function's name, with the classes and namespaces that qualify it.
NAME = re.compile(r"(?:[A-Za-z_]\w*(?:<[^<>()]*>)?\s*::\s*)*"
                  r"(?:operator\s*(?:\(\)|[^\s\w(]+|\s\w[\w:<>\s*&]*)|~?[A-Za-z_]\w*)$")
# What may follow a function's parameter list before its body.
QUALIFIERS = re.compile(
    r"^(?:\s|const\b|volatile\b|noexcept\b(?:\s*\([^()]*\))?|override\b|final\b|mutable\b|&&?|"
    r"->[^{;=]*|requires\b[^{;]*|try\b|\[\[[^\]]*\]\])*$", re.S)


# What is not code to the brace reader, leftmost first: preprocessor lines
# (with their continuations), comments, raw strings, numbers (whose digit
# separators are no quotes) and quoted literals.
NOT_CODE = re.compile(
    r"(?P<preprocessor>^[ \t]*\#(?:\\\n|[^\n])*)"
    r"|//[^\n]*"
    r"|/\*.*?(?:\*/|\Z)"
    r'|(?<!\w)(?:u8|[uUL])?R"(?P<delimiter>[^()\\ \n]{0,16})\(.*?(?:\)(?P=delimiter)"|\Z)'
    r"|(?P<number>(?<![\w.])\.?\d(?:[eEpP][+-]|[\w.'])*)"
    r'|"(?:\\.|[^"\\\n])*"?'
    r"|'(?:\\.|[^'\\\n])*'?", re.M | re.S)


def blank_non_code(text):
    """The text with comments, literals and preprocessor lines replaced by
    spaces, newlines kept, so that line numbers and braces stay true."""

    def blank(match):
        if match.group("number"):
            return match.group(0)
        return re.sub(r"[^\n]", " ", match.group(0))

    return NOT_CODE.sub(blank, text)


def parameter_list(text):
    """(text before the first parameter list, text after it), or None. A
    parenthesis inside template arguments (std::function<void(int)>) is no
    parameter list; the parentheses of operator() are part of the name."""
    depth = 0
    k = 0
    n = len(text)
    while k < n:
        c = text[k]
        if c == "<":
            depth += 1
        elif c == ">" and depth and text[k - 1] != "-":
            depth -= 1
        elif c == "(" and depth == 0:
            if re.search(r"\boperator\s*$", text[:k]) and text.startswith("()", k):
                k += 2
                continue
            close = matching_paren(text, k)
            if close < 0:
                return None
            return text[:k], text[close + 1:]
        elif re.match(r"operator\b", text[k:k + 9]):
            # An operator's symbol is no template bracket.
            m = re.match(r"operator\s*(?:\(\)|[^\s\w(]+)?", text[k:])
            k += m.end()
            continue
        k += 1
    return None


def matching_paren(text, open_at):
    depth = 0
    for k in range(open_at, len(text)):
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def has_top_level_equals(text):
    depth = 0
    for k, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth = max(depth - 1, 0)
        elif c == "=" and depth == 0:
            before = text[k - 1] if k > 0 else ""
            after = text[k + 1] if k + 1 < len(text) else ""
            if before not in "=!<>" and after != "=" and not re.search(r"\boperator\s*\S*$", text[:k]):
                return True
    return False


def classify(header):
    """What the brace after `header` opens at file, namespace or class
    level: ('function', name), ('scope', None) for a namespace, class or
    extern block, ('member-initialiser', None) for a braced initialiser in
    a constructor's list, or ('data', None) for anything else (tables,
    enums, braced variables)."""
    text = header.strip()
    if not text:
        return "data", None
    flat = " ".join(text.split())
    if SCOPE_START.match(flat) and not has_top_level_equals(flat):
        return ("data" if SCOPE_START.match(flat).group(1) == "enum" else "scope"), None
    if flat == "extern":
        return "scope", None
    split = parameter_list(text)
    if split is None:
        return "data", None
    before, after = split
    if has_top_level_equals(before):
        return "data", None
    constructor = re.match(r"^\s*(?:noexcept\b\s*)?:(?!:)", after)
    if constructor:
        if not re.search(r"[)}]$", text):
            return "member-initialiser", None
    elif not QUALIFIERS.match(after):
        return "data", None
    name = NAME.search(before.rstrip())
    if not name:
        return "data", None
    return "function", re.sub(r"\s+", "", name.group(0))


def long_functions(path, limit=LIMIT):
    """(line, name, length) of each function in `path` longer than `limit`."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code = blank_non_code(f.read())
    found = []
    line = 1
    header = []
    header_line = None
    def skip_block(i, line):
        """The index and line of the brace that closes the one at `i`."""
        depth = 0
        while i < n:
            if code[i] == "{":
                depth += 1
            elif code[i] == "}":
                depth -= 1
                if depth == 0:
                    break
            elif code[i] == "\n":
                line += 1
            i += 1
        return i, line

    i = 0
    n = len(code)
    while i < n:
        c = code[i]
        if c == "\n":
            line += 1
        if c == "{":
            text = "".join(header)
            kind, name = classify(text)
            if kind == "scope":
                # A namespace, class or extern block: its contents are read
                # for functions.
                header, header_line = [], None
            elif kind == "member-initialiser":
                # The constructor's own brace is still to come.
                i, line = skip_block(i, line)
                header.append("{}")
            else:
                # A function or data: only its end matters here; what lies
                # inside (lambdas, local classes) is part of it.
                start = line
                if kind == "function":
                    # Count from the line that holds the function's name.
                    start = header_line + parameter_list(text)[0].count("\n")
                i, line = skip_block(i, line)
                if kind == "function" and line - start + 1 > limit:
                    found.append((start, name, line - start + 1))
                header, header_line = [], None
        elif c == "}":
            header, header_line = [], None
        elif c == ";":
            header, header_line = [], None
        elif header_line is not None or not c.isspace():
            if header_line is None:
                header_line = line
            header.append(c)
        i += 1
    return found


def product_files(root):
    for top in sorted(os.listdir(root)):
        full = os.path.join(root, top)
        if not os.path.isdir(full) or top in SKIP_TOP or top in SKIP_DIRS or top.startswith("build"):
            continue
        for folder, dirs, files in os.walk(full):
            dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    if not os.path.isdir(root):
        print(f"check_function_length: {root} is not a folder", file=sys.stderr)
        return 2
    failures = 0
    files = 0
    for path in product_files(root):
        files += 1
        for start, name, length in long_functions(path):
            short = name.split("::")[-1]
            if short in ALLOWED:
                continue
            print(f"{os.path.relpath(path, root)}:{start}: {name} is {length} lines (limit {LIMIT})")
            failures += 1
    if files == 0:
        # A wrong root must not pass as a tree without long functions.
        print(f"check_function_length: no C++ sources under {root}", file=sys.stderr)
        return 2
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
