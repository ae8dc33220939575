#!/usr/bin/env python3
"""Finds source files that compile only beside others.

The test and run commands compile the libraries as unity batches: one
file of a batch sees every header an earlier file of the batch included,
so a file that names a class it never includes still compiles there, and
fails in a plain build (every file on its own, as a CMake user or an IDE
configures it). Compiling every file on its own takes longer than the test
command may; this check reads include lines instead, in a few seconds.

For every source file that a plain build compiles on its own (the
libraries, the program, the tools and the fuzz targets; the test programs
are batched in every build), it works out the headers the file sees: its
own includes, followed through the project's headers and the Qt headers,
and the precompiled headers every library takes (cmake/Drosna.cmake). Each
Qt class and each of the project's T-named classes that the file names must
be defined in one of those headers, or in the file itself. Conditional
includes are all followed, so the check may miss a file but never accuses
one wrongly of missing a header it has.

A file that names a class only to pass a pointer on needs no definition
to compile; here it includes the class's header all the same, so that the
rule stays one a reader can check by eye.

Exit status 1 and a line per fault ("file:line: names QFoo, ..."), or 0.
"""

import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
QT_BASES = ["/usr/include/x86_64-linux-gnu/qt6", "/usr/include/qt6", "/usr/include/aarch64-linux-gnu/qt6"]
# Folders whose sources a plain build batches (or does not build at all).
SKIP_DIRS = {"tests", "bench", "build", ".git", "docs", "resources"}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
CLASS_DEF_RE = re.compile(
    r"\b(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(?:[A-Z_][A-Z0-9_]*\s+)?(T[A-Z]\w*)\s*(?:final\s*)?(?::[^;{}()]*)?\{"
)
CLASS_FWD_RE = re.compile(r"\b(?:class|struct)\s+([QT][A-Z]\w*)\s*;")
IDENT_RE = re.compile(r"\b(Q[A-Z]\w*|T[A-Z]\w*)\b")


def strip_comments_and_literals(text):
    """The code with comments, string and character literals blanked out
    (newlines kept, so line numbers stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)  # a digit separator (1'000)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Headers:
    def __init__(self):
        self.qt_dirs = []
        for base in QT_BASES:
            if os.path.isdir(base):
                self.qt_dirs = [base] + [os.path.join(base, d) for d in sorted(os.listdir(base))]
                break
        self.direct = {}  # path -> included paths
        self.closure_cache = {}
        self.text_cache = {}

    def read(self, path):
        if path not in self.text_cache:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    self.text_cache[path] = f.read()
            except OSError:
                self.text_cache[path] = ""
        return self.text_cache[path]

    def resolve(self, name, quoted, from_dir):
        candidates = []
        if quoted:
            candidates += [os.path.join(from_dir, name), os.path.join(ROOT, name)]
        candidates += [os.path.join(ROOT, name)] + [os.path.join(d, name) for d in self.qt_dirs]
        for c in candidates:
            if os.path.isfile(c):
                return os.path.normpath(c)
        return None

    def includes(self, path):
        if path not in self.direct:
            found = []
            for quote, name in INCLUDE_RE.findall(self.read(path)):
                r = self.resolve(name, quote == '"', os.path.dirname(path))
                if r:
                    found.append(r)
            self.direct[path] = found
        return self.direct[path]

    def closure(self, path):
        """Every header a file sees through its includes (the file too)."""
        if path in self.closure_cache:
            return self.closure_cache[path]
        seen, stack = set(), [path]
        while stack:
            p = stack.pop()
            if p in seen:
                continue
            if p != path and p in self.closure_cache:
                seen |= self.closure_cache[p]
                continue
            seen.add(p)
            stack.extend(self.includes(p))
        self.closure_cache[path] = seen
        return seen

    def forward_uses(self, path):
        """The classes a project header only declares (`class QFoo;`), each
        with the names of the members and functions it gives that type (a
        pointer or reference to it): using one of those needs the class."""
        if not hasattr(self, "fwd_cache"):
            self.fwd_cache = {}
        if path not in self.fwd_cache:
            code = strip_comments_and_literals(self.read(path))
            uses = {}
            for name in set(CLASS_FWD_RE.findall(code)):
                members = re.findall(r"\b" + name + r"\s*(?:const\s*)?[*&]+\s*(?:const\s*)?([A-Za-z_]\w*)\s*[;=({]", code)
                uses[name] = set(members)
            self.fwd_cache[path] = uses
        return self.fwd_cache[path]

    def qt_class_header(self, name):
        """The header that defines Qt class `name`, by its forwarding header."""
        for d in self.qt_dirs[1:]:
            fwd = os.path.join(d, name)
            if os.path.isfile(fwd):
                inc = self.includes(fwd)
                return inc[0] if inc else fwd
        return None


def pch_headers(headers):
    """The precompiled headers every library and tool source sees."""
    text = headers.read(os.path.join(ROOT, "cmake", "Drosna.cmake"))
    names = []
    for var in ("DROSNA_PCH_STD", "DROSNA_PCH_QT"):
        m = re.search(r"set\(" + var + r"\s+([^)]*)\)", text)
        if m:
            names += re.findall(r"<([^>]+)>", m.group(1))
    seen = set()
    for n in names:
        r = headers.resolve(n, False, ROOT)
        if r:
            seen |= headers.closure(r)
    return seen


def project_sources():
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel = os.path.relpath(dirpath, ROOT)
        top = rel.split(os.sep)[0]
        if top in SKIP_DIRS or top.startswith("build"):
            dirnames[:] = []
            continue
        dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        for f in filenames:
            if f.endswith((".cpp", ".h")):
                yield os.path.join(dirpath, f)


def main():
    headers = Headers()
    if not headers.qt_dirs:
        print("includecheck: no Qt 6 headers found", file=sys.stderr)
        return 2
    files = sorted(project_sources())
    # Where each of the project's T-named classes is defined.
    defined_in = {}
    for f in files:
        if f.endswith(".h"):
            for name in set(CLASS_DEF_RE.findall(strip_comments_and_literals(headers.read(f)))):
                defined_in.setdefault(name, set()).add(f)
    pch = pch_headers(headers)
    qt_header = {}
    faults = []
    for f in files:
        if not f.endswith(".cpp"):
            continue
        code = strip_comments_and_literals(headers.read(f))
        own = set(CLASS_DEF_RE.findall(code)) | set(CLASS_FWD_RE.findall(code))
        sees = headers.closure(f) | pch
        missing = {}
        for m in IDENT_RE.finditer(code):
            name = m.group(1)
            if name in missing or name in own:
                continue
            if name.startswith("Q"):
                if name not in qt_header:
                    qt_header[name] = headers.qt_class_header(name)
                h = qt_header[name]
                if h and h not in sees:
                    missing[name] = (code.count("\n", 0, m.start()) + 1, "<" + name + ">")
            elif name in defined_in and not (defined_in[name] & sees):
                where = sorted(os.path.relpath(p, ROOT) for p in defined_in[name])
                missing[name] = (code.count("\n", 0, m.start()) + 1, '"' + where[0] + '"')
        # Members and functions of a type the file's headers only declare.
        tokens = None
        for h in sees:
            if not h.startswith(ROOT) or not h.endswith(".h"):
                continue
            for name, members in headers.forward_uses(h).items():
                if name in missing or name in own or not members:
                    continue
                if name.startswith("Q"):
                    if name not in qt_header:
                        qt_header[name] = headers.qt_class_header(name)
                    if not qt_header[name] or qt_header[name] in sees:
                        continue
                    header = "<" + name + ">"
                else:
                    if name not in defined_in or defined_in[name] & sees:
                        continue
                    header = '"' + sorted(os.path.relpath(p, ROOT) for p in defined_in[name])[0] + '"'
                if tokens is None:
                    tokens = {}
                    for t in re.finditer(r"\b[A-Za-z_]\w*\b", code):
                        tokens.setdefault(t.group(0), t.start())
                used = sorted((tokens[m], m) for m in members if m in tokens)
                if used:
                    at, member = used[0]
                    missing[name] = (code.count("\n", 0, at) + 1, header, member)
        for name, (line, header, *member) in sorted(missing.items(), key=lambda kv: kv[1][0]):
            where = f"{os.path.relpath(f, ROOT)}:{line}: "
            if member:
                faults.append(where + f"uses {member[0]}, a {name} that its headers only declare (#include {header})")
            else:
                faults.append(where + f"names {name} but includes no header that defines it (#include {header})")
    for line in faults:
        print(line)
    if faults:
        print(f"includecheck: {len(faults)} classes used without their headers: every source includes the header "
              "of each class it uses, so that a plain build (no unity batches) compiles it", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
