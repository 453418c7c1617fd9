#!/usr/bin/env python3
"""The tree an executable wrote, against the members of the payload it
carries: each member where its cleaned name says, of its kind, with its
mode (a file the member's permission bits, a directory 0755, both less the
umask) and its content, a symbolic link with its target; every directory
above a member; and nothing else. Prints each difference; exits 1 if there
is one.

    same_tree.py PAYLOAD DIR UMASK [--windows]

UMASK is the umask the tree was written under, in octal. --windows
compares the tree the Windows executable writes: names, kinds and
contents alone (Windows keeps no modes), each symbolic link a file whose
content is its target exactly.
"""
import hashlib
import os
import stat
import sys
import tarfile


def clean(name):
    """The name cleaned lexically, as the executable cleans it."""
    parts = []
    for element in name.split("/"):
        if element in ("", "."):
            continue
        if element == ".." and parts and parts[-1] != "..":
            parts.pop()
        else:
            parts.append(element)
    return "/".join(parts) or "."


def digest(data):
    return hashlib.sha256(data).hexdigest()


def expected(payload, umask, windows):
    """path -> (kind, mode or None, sha256 of a file, or a link's target), as
    the payload says."""
    tree = {}

    def add_parents(path):
        parent = os.path.dirname(path)
        while parent and parent not in tree:
            tree[parent] = ("directory", 0o755 & ~umask, None)
            parent = os.path.dirname(parent)

    with tarfile.open(payload, "r:gz") as tar:
        for member in tar:
            path = clean(member.name)
            if path == ".":
                continue
            add_parents(path)
            if member.isdir():
                tree[path] = ("directory", 0o755 & ~umask, None)
            elif member.issym() and windows:
                tree[path] = ("file", None, digest(os.fsencode(member.linkname)))
            elif member.issym():
                tree[path] = ("link", None, member.linkname)
            else:
                data = tar.extractfile(member).read() if member.isreg() else b""
                tree[path] = ("file", member.mode & 0o777 & ~umask, digest(data))
    return tree


def written(root):
    """path -> (kind, mode, sha256 of a file, or a link's target), as the
    tree holds it."""
    tree = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(directory, name)
            path = os.path.relpath(full, root)
            info = os.lstat(full)
            if stat.S_ISLNK(info.st_mode):
                tree[path] = ("link", None, os.readlink(full))
            elif stat.S_ISDIR(info.st_mode):
                tree[path] = ("directory", stat.S_IMODE(info.st_mode), None)
            elif stat.S_ISREG(info.st_mode):
                with open(full, "rb") as f:
                    tree[path] = ("file", stat.S_IMODE(info.st_mode), digest(f.read()))
            else:
                tree[path] = ("other", stat.S_IMODE(info.st_mode), None)
    return tree


def main():
    args = sys.argv[1:]
    windows = "--windows" in args
    args = [a for a in args if a != "--windows"]
    if len(args) != 3:
        sys.exit(__doc__)
    payload, root, umask = args[0], args[1], int(args[2], 8)
    want, have = expected(payload, umask, windows), written(root)
    problems = []
    for path in sorted(want.keys() | have.keys()):
        if path not in have:
            problems.append(f"missing: {path}")
        elif path not in want:
            problems.append(f"not in the payload: {path}")
        else:
            (kind, mode, content), (got_kind, got_mode, got_content) = want[path], have[path]
            if got_kind != kind:
                problems.append(f"{path}: a {got_kind}, not a {kind}")
            elif kind == "link" and got_content != content:
                problems.append(f"{path}: a link to {got_content!r}, not to {content!r}")
            elif got_content != content:
                problems.append(f"{path}: content differs")
            elif not windows and mode is not None and got_mode != mode:
                problems.append(f"{path}: mode {got_mode:04o}, not {mode:04o}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
