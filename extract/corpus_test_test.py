#!/usr/bin/env python3
"""Checks the corpus check itself: on a one-archive corpus of a file and a
symbolic link to it, with stand-in extraction tools that write the right
tree, the wrong content, a directory where the file belongs, the link as
an empty file or to another target, it passes the first and reports the
others as failures, with a reason and without a traceback.

    corpus_test_test.py CORPUS_TEST_PY
"""
import hashlib
import io
import json
import os
import stat
import subprocess
import sys
import tarfile
import tempfile

CONTENT = b"hello\n"


def make_corpus(root):
    os.makedirs(os.path.join(root, "tar"))
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        info = tarfile.TarInfo("f")
        info.size = len(CONTENT)
        tar.addfile(info, io.BytesIO(CONTENT))
        link = tarfile.TarInfo("l")
        link.type, link.linkname = tarfile.SYMTYPE, "f"
        tar.addfile(link)
    with open(os.path.join(root, "tar", "one.tar"), "wb") as f:
        f.write(buffer.getvalue())
    member = {"name": "f", "type": "-", "size": len(CONTENT)}
    entry = {"name": "f", "kind": "file", "size": len(CONTENT),
             "sha256": hashlib.sha256(CONTENT).hexdigest()[:16]}
    link_member = {"name": "l", "type": "l", "size": 0, "link": "f"}
    link_entry = {"name": "l", "kind": "symlink", "target": "f"}
    archive = {
        "path": "tar/one.tar",
        "summary": {"verdict": "agree-ok"},
        "results": {
            "gnutar": {"list": {"members": [member, link_member]},
                       "extract": {"entries": [entry, link_entry]}},
            "python_tarfile": {"list": {"members": [member, link_member]}},
        },
    }
    with open(os.path.join(root, "MANIFEST.json"), "w") as f:
        json.dump({"archives": [archive]}, f)


def make_tool(root, name, body):
    """A stand-in for the extraction tool: `body` runs with $2 the destination."""
    path = os.path.join(root, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\nset -e\nmkdir -p \"$2\"\n" + body + "\n")
    os.chmod(path, stat.S_IRWXU)
    return path


def main():
    checker = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        corpus = os.path.join(root, "corpus")
        make_corpus(corpus)
        file, link = "printf 'hello\\n' >\"$2/f\"", "ln -s f \"$2/l\""
        cases = [
            ("right tree", f"{file}\n{link}", 0, "corpus: 1 passed, 0 failed"),
            ("wrong content", f"printf 'other\\n' >\"$2/f\"\n{link}", 1, "content of f differs"),
            ("a directory where the file belongs", f"mkdir \"$2/f\"\n{link}", 1,
             "f is not a regular file"),
            ("nothing written", "true", 1, "missing f"),
            ("the link as an empty file", f"{file}\n: >\"$2/l\"", 1,
             "l is not a symbolic link"),
            ("the link to another target", f"{file}\nln -s g \"$2/l\"", 1, "l links to b'g', not 'f'"),
        ]
        for what, body, status, says in cases:
            tool = make_tool(root, "tool", body)
            run = subprocess.run([sys.executable, checker, tool, corpus], capture_output=True,
                                 text=True)
            problems = []
            if run.returncode != status:
                problems.append(f"exit status {run.returncode}, expected {status}")
            if says not in run.stdout:
                problems.append(f"no {says!r} in its output")
            if "Traceback" in run.stderr:
                problems.append("it crashed")
            if problems:
                failures += 1
                print(f"FAILED: {what}: {'; '.join(problems)}\n{run.stdout}{run.stderr}")
            else:
                print(f"ok: {what}")
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
