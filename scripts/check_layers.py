#!/usr/bin/env python3
"""The house rules on #include lines, checked over a source tree.

1. A subsystem folder includes only its own headers and those of the
   subsystems its library links (directly or through another subsystem), as
   the kzr_subsystem(... LINKS ...) lines of the top CMakeLists.txt say. So an
   include that reaches up (core including layout/, render including
   layout/...) fails.
2. Toolkit and POSIX headers (Qt, OpenGL, EGL, OpenAL, SDL, curl, libsecret
   and GLib, <unistd.h>,
   <sys/...>, <fcntl.h>, <dlfcn.h>, <pthread.h>, ...) are included only in
   platform/. Elsewhere:
   - tests/ may include POSIX headers (to set up files with modes, forked
     writers, pipes); only tests/platform/ (the platform layer's own tests)
     and tests/shell/ (window tests that drive widgets with QTest) may
     include toolkit headers.
   - bench/ may include both: a benchmark measures our layer against the raw
     API (plain GL, fread/fwrite) in the same run.
   - fuzz/ may include POSIX headers (harness plumbing).
   - app/ and tools/ include neither.
   tests/, bench/, fuzz/, tools/ and app/ sit on top and may include every
   subsystem; a test folder tests/<subsystem>/ follows that subsystem's
   layering, plus tests/support/.
3. A folder split into subsystem rooms (core/ into core/base/, core/io/, ...)
   holds no source of its own: every source below it lies in one room.
4. Dear ImGui headers (<imgui.h>, <imgui_internal.h>, ...) are included only
   in subsystem folders whose library links ImGui (PkgConfig::IMGUI, directly
   or through a subsystem it links): the layout objects and the document
   reach their panels through layout/panels/. tests/ and bench/ may include
   them (panel tests drive a headless ImGui context).
5. A header of any subsystem folder names no class of a floor it does not
   link: no class or struct that a header of a floor above it (layout/
   above core, scripting/ above the layout objects) or beside it (render/
   beside layout/) declares at file level appears in its headers, forward
   declarations included. A lower floor reaches those objects through roles
   it declares itself. Comments and string literals do not count, nor a name
   that the folder or a floor it links declares too. The few names still
   waiting for their role are listed in NAME_EXCEPTIONS, each with why.
6. Inside one folder of the folders in CIRCLE_FREE_FOLDERS, no circle of
   files: a file is a unit (x.h with x.cpp; a source with no header of its
   own belongs to the unit whose class it defines members of), and unit A
   depends on unit B of the same folder when a file of A includes a header
   of B. Each circle is reported once with its members and the include lines
   that close it. Circles still waiting to be broken are listed in
   KNOWN_CIRCLES: reported as notes, not failures.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository)
Prints one line per violation and exits 1 when there is any.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
SKIP_DIRS = {".git", ".cache", "resources"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# A class or struct defined at file level (not a forward declaration, not an
# enum class).
CLASS_DEFINITION = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:alignas\([^)]*\)\s*)?([A-Za-z_]\w*)"
                              r"(?:\s+final)?\s*(?::[^;{]*)?\{", re.M)
COMMENT_OR_STRING = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
WORD = re.compile(r"\b[A-Za-z_]\w*\b")
HEADER_SUFFIXES = (".h", ".hpp", ".inl")
SUBSYSTEM = re.compile(r"kzr_subsystem\(\s*(\w+)\s+([\w/]+)(.*?)\)", re.S)

# Toolkit headers: only platform/ (and the exceptions above).
TOOLKIT = re.compile(
    r"^(Q[A-Z]\w*|Qt\w*/|qopengl|GL/|GLES\d*/|EGL/|KHR/|AL/|SDL2?/|SDL\.h|curl/|X11/|xcb/|wayland-|"
    r"libsecret/|glib\.h|glib/|gio/)")
# POSIX (not ISO C/C++) headers.
POSIX = re.compile(
    r"^(unistd\.h|sys/|fcntl\.h|dlfcn\.h|pthread\.h|pwd\.h|grp\.h|dirent\.h|fnmatch\.h|glob\.h|"
    r"spawn\.h|poll\.h|termios\.h|sched\.h|semaphore\.h|netdb\.h|netinet/|arpa/|execinfo\.h|"
    r"syslog\.h|libgen\.h|strings\.h|utime\.h|wordexp\.h|mqueue\.h|aio\.h|ifaddrs\.h|net/)")

IMGUI = re.compile(r"^imgui[\w]*\.h$")
IMGUI_LIBRARY = "PkgConfig::IMGUI"

TOP_FOLDERS = ("tests", "bench", "fuzz", "tools", "app")


def read_subsystems(root):
    """(folder -> set of folders it may include (itself and all it links),
    set of folders whose library links ImGui directly or through another)."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    folder_of = {}
    links = {}
    imgui = set()
    for target, folder, rest in SUBSYSTEM.findall(text):
        folder_of[target] = folder
        links[target] = [t for t in re.findall(r"\b(kzr_\w+)", rest)]
        if IMGUI_LIBRARY in rest.split():
            imgui.add(target)
    allowed = {}
    imgui_folders = set()
    for target, folder in folder_of.items():
        seen, todo = set(), [target]
        while todo:
            t = todo.pop()
            if t in seen or t not in folder_of:
                continue
            seen.add(t)
            todo.extend(links.get(t, []))
        allowed[folder] = {folder_of[t] for t in seen}
        if seen & imgui:
            imgui_folders.add(folder)
    return allowed, imgui_folders


def owner(rel, subsystems):
    """The subsystem folder (longest match) or top folder a path belongs to."""
    best = None
    for folder in subsystems:
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    if best:
        return best
    top = rel.split("/", 1)[0]
    return top if top in TOP_FOLDERS else None


def resolve(root, rel_file, name):
    """The repository path a quoted include names, or None (generated)."""
    here = os.path.dirname(rel_file)
    for base in (here, "", "tests"):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def rules_for(rel, subsystems):
    """(folders it may include or None for any, toolkit ok, posix ok)."""
    parts = rel.split("/")
    top = parts[0]
    if top == "tests":
        sub = "/".join(parts[1:-1])
        if sub == "support" or sub.startswith("support/"):
            return None, False, True
        tested = owner(sub, subsystems) if sub else None
        folders = set(subsystems.get(tested, set())) if tested in subsystems else None
        if folders is not None:
            folders.add("tests")
        return folders, tested in ("platform", "shell"), True
    if top == "bench":
        return None, True, True
    if top == "fuzz":
        return None, False, True
    if top in ("tools", "app"):
        return None, False, False
    folder = owner(rel, subsystems)
    if folder is None:
        return None, False, False
    return subsystems[folder], folder == "platform", folder == "platform"


def source_files(root, subsystems):
    """Every source file below the subsystem folders, as repository paths."""
    for folder in sorted(subsystems):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def without_comments(text):
    """The text with comments and literals blanked, lines kept in place."""
    return COMMENT_OR_STRING.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


# Names a header may still use although a floor it does not link declares
# them: (header, class) -> why. Each waits for its role on the lower floor;
# the list only shrinks.
NAME_EXCEPTIONS = {}


def check_header_names(root, subsystems, exceptions=None):
    """Rule 5: a header names no class of a floor its folder does not link."""
    exceptions = NAME_EXCEPTIONS if exceptions is None else exceptions
    headers = {}
    for rel in set(source_files(root, subsystems)):
        if rel.endswith(HEADER_SUFFIXES) and owner(rel, subsystems) in subsystems:
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                headers[rel] = without_comments(f.read())
    declared_in = {}
    for rel, text in headers.items():
        folder = owner(rel, subsystems)
        for name in CLASS_DEFINITION.findall(text):
            declared_in.setdefault(name, set()).add(folder)
    problems = []
    for rel in sorted(headers):
        folder = owner(rel, subsystems)
        seen = subsystems[folder]
        for number, line in enumerate(headers[rel].split("\n"), 1):
            for name in sorted(set(WORD.findall(line))):
                folders = declared_in.get(name)
                if not folders or folders & seen or (rel, name) in exceptions:
                    continue
                other = sorted(folders)[0]
                where = (f"a floor above {folder}/" if folder in subsystems[other] else
                         f"a floor {folder}/ does not link")
                problems.append(f"{rel}:{number}: names {name}, a class of {other}/, {where}")
    return problems


# Folders that hold no circle of files (rule 6); the list only grows.
CIRCLE_FREE_FOLDERS = ("sim",)
# Circles still waiting to be broken, each as the sorted tuple of its units'
# repository paths without suffix; the list only shrinks.
KNOWN_CIRCLES = set()

# The start of a member function's definition at file level: "Type
# CClass::Name(" (constructors and destructors too).
MEMBER_DEFINITION = re.compile(r"^[A-Za-z_][^;{}()]*?\b([A-Za-z_]\w*)::~?[A-Za-z_]\w*\s*\(", re.M)


def unit_of_sources(root, files):
    """Unit (repository path without suffix) of each file of one folder."""
    stems = {os.path.splitext(rel)[0] for rel in files if rel.endswith(HEADER_SUFFIXES)}
    declared = {}
    for rel in files:
        if rel.endswith(HEADER_SUFFIXES):
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                for name in CLASS_DEFINITION.findall(without_comments(f.read())):
                    declared.setdefault(name, os.path.splitext(rel)[0])
    units = {}
    for rel in files:
        stem = os.path.splitext(rel)[0]
        if stem not in stems and not rel.endswith(HEADER_SUFFIXES):
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                owners = [declared[n] for n in MEMBER_DEFINITION.findall(without_comments(f.read())) if n in declared]
            stem = owners[0] if owners else stem
        units[rel] = stem
    return units


def unit_edges(root, files):
    """unit -> {unit it depends on in the same folder -> first include line}."""
    units = unit_of_sources(root, files)
    edges = {unit: {} for unit in units.values()}
    for rel in sorted(files):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or m.group(1) != '"':
                    continue
                target = resolve(root, rel, m.group(2))
                if target not in units or units[target] == units[rel]:
                    continue
                edges[units[rel]].setdefault(units[target], f"{rel}:{number}")
    return edges


def strongly_connected(edges):
    """The circles of a graph: its strongly connected parts of two or more
    nodes, each sorted (Tarjan's algorithm, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            step = next(successors, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(edges.get(step, {})))))
                elif step in on_stack:
                    low[node] = min(low[node], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                part = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    part.append(member)
                    if member == node:
                        break
                if len(part) > 1:
                    found.append(sorted(part))
    return sorted(found)


def check_circles(root, subsystems, folders=None, known=None):
    """Rule 6: (problems, notes) for the circles of files in the folders."""
    folders = CIRCLE_FREE_FOLDERS if folders is None else folders
    known = KNOWN_CIRCLES if known is None else known
    by_directory = {}
    for rel in source_files(root, subsystems):
        if any(rel.startswith(folder + "/") for folder in folders):
            by_directory.setdefault(os.path.dirname(rel), []).append(rel)
    problems, notes = [], []
    for directory in sorted(by_directory):
        edges = unit_edges(root, by_directory[directory])
        for circle in strongly_connected(edges):
            members = ", ".join(os.path.basename(unit) for unit in circle)
            links = "; ".join(f"{os.path.basename(a)} -> {os.path.basename(b)} ({edges[a][b]})"
                              for a in circle for b in sorted(edges[a]) if b in circle)
            text = f"{circle[0]}: circle of files in {directory}/: {members} [{links}]"
            (notes if tuple(circle) in known else problems).append(text)
    return problems, notes


def check(root):
    subsystems, imgui_folders = read_subsystems(root)
    problems = check_header_names(root, subsystems)
    circles, _ = check_circles(root, subsystems)
    problems += circles
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
        dirnames[:] = sorted(d for d in dirnames
                             if d not in SKIP_DIRS and not (rel_dir == "." and d.startswith("build")))
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, "/")
            if owner(rel, subsystems) is None and any(f.startswith(rel.split("/", 1)[0] + "/") for f in subsystems):
                problems.append(f"{rel}:1: lies in no subsystem folder")
                continue
            if rel.split("/", 1)[0] not in subsystems and owner(rel, subsystems) is None:
                continue
            folders, toolkit_ok, posix_ok = rules_for(rel, subsystems)
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, header = m.groups()
                    where = f"{rel}:{number}: #include {kind}{header}{'>' if kind == '<' else kind}"
                    if kind == "<":
                        if TOOLKIT.match(header) and not toolkit_ok:
                            problems.append(f"{where}: toolkit header outside platform/")
                        elif POSIX.match(header) and not posix_ok:
                            problems.append(f"{where}: POSIX header outside platform/")
                        elif IMGUI.match(header) and owner(rel, subsystems) in subsystems \
                                and owner(rel, subsystems) not in imgui_folders:
                            problems.append(f"{where}: ImGui header in {owner(rel, subsystems)}/, "
                                            f"which does not link ImGui")
                        continue
                    target = resolve(root, rel, header)
                    if target is None or folders is None:
                        continue
                    target_folder = owner(target, subsystems)
                    if target_folder is not None and target_folder not in folders:
                        problems.append(f"{where}: includes {target_folder}/, which "
                                        f"{owner(rel, subsystems) or rel} does not link")
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print(p)
    for note in check_circles(root, read_subsystems(root)[0])[1]:
        print(f"note: known {note}")
    if problems:
        print(f"{len(problems)} include rule violation(s)")
        return 1
    print("include rules: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
