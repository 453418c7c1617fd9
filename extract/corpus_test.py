#!/usr/bin/env python3
"""Differential check of the extraction against archives from other tar
implementations' test suites and what GNU tar, bsdtar and Python make of them.

    corpus_test.py EXTRACT_TOOL CORPUS_DIR [EMULATOR...]

In a cross build the tool runs under the emulator command given after the
corpus.

Each archive is gzipped into a payload and extracted into a fresh directory
inside an otherwise empty sandbox. Always: no crash, exit status 0 or 1, and
nothing outside the destination. Then, by what the three readers agree on:
- agree-ok: success, every regular file with the same content, every
  symbolic link with the same target (hard links, devices and FIFOs only
  present, as empty files), every directory present;
- agree-fail: failure;
- the rest, and the cases where our rules differ from theirs, as pinned in
  EXPECTED below.
"""
import gzip
import hashlib
import json
import os
import subprocess
import sys
import tempfile

# Where our rules decide otherwise than the readers' common verdict: False
# for a failure, or the failure's message.
AFTER_THE_END = "tar: data after the end of the archive"
EXPECTED = {
    # A lone zero block, then a block that is not zero: damage by our
    # end-of-archive rules; the three readers warn and go on.
    "tar/libarchive/test_compat_plexus_archiver_tar.tar": False,
    # Bytes after the end marker, garbage or a second archive: the readers
    # stop at the marker and leave the rest unread; we refuse what no one
    # would read.
    "tar/go-derived/readtrunc-21-ustar-file-reg+zero2+garbage1.tar": AFTER_THE_END,
    "tar/go-derived/readtrunc-22-ustar-file-reg+zero2+garbage511.tar": AFTER_THE_END,
    "tar/go-derived/readtrunc-23-ustar-file-reg+zero2+garbage512.tar": AFTER_THE_END,
    "tar/libarchive/test_read_format_tar_concatenated.tar": AFTER_THE_END,
}

# Sparse members: the readers expand them to their real size and name; we
# refuse them, since their stored data is not the file. Python's reader
# tells which members are sparse.
SPARSE_MESSAGE = "unsupported sparse archive member "


# Names our rules refuse: absolute or climbing. The readers strip or refuse
# them one by one; we stop at the first with "unsafe archive path".
UNSAFE_PREFIXES = ("/", "../")


def sha16(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def outside(sandbox, dest):
    """Everything in the sandbox that is not the destination or below it."""
    found = []
    for entry in os.listdir(sandbox):
        if os.path.join(sandbox, entry) != dest:
            found.append(entry)
    return found


def go_derived_expectation(archive):
    """The truncation vectors follow Go's expectations up to vector 26."""
    path = archive["path"]
    if not path.startswith("tar/go-derived/readtrunc-"):
        return None
    number = int(path.split("readtrunc-")[1].split("-")[0])
    if number > 26:
        return None
    return archive["peer_test"]["go_expected"]["error"] == "io.EOF"


def has_unsafe_name(archive):
    members = archive["results"]["python_tarfile"]["list"]["members"] or []
    for m in archive["results"]["gnutar"]["list"]["members"] + members:
        name = m.get("name", "")
        if name.startswith(UNSAFE_PREFIXES) or name == ".." or "/../" in name:
            return True
    return False


def has_sparse_member(archive):
    members = archive["results"]["python_tarfile"]["list"]["members"] or []
    return any(m.get("sparse") for m in members)


def check(tool, corpus, archive):
    """`tool` is the command that extracts, as a list: PAYLOAD DEST follow."""
    problems = []
    with open(os.path.join(corpus, archive["path"]), "rb") as f:
        payload = gzip.compress(f.read(), mtime=0)
    with tempfile.TemporaryDirectory() as sandbox:
        payload_path = os.path.join(sandbox, "payload.tar.gz")
        with open(payload_path, "wb") as f:
            f.write(payload)
        box = os.path.join(sandbox, "box")
        os.mkdir(box)
        dest = os.path.join(box, "dest")
        try:
            run = subprocess.run(tool + [payload_path, dest], capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            return ["timed out"]
        if run.returncode not in (0, 1):
            return [f"exit status {run.returncode}: {run.stderr!r}"]
        stray = outside(box, dest)
        if stray:
            problems.append(f"wrote outside the destination: {stray}")
        ok = run.returncode == 0
        message = run.stderr.decode(errors="replace").strip()

        verdict = archive["summary"]["verdict"]
        want = EXPECTED.get(archive["path"])
        if isinstance(want, str):
            if message != want:
                problems.append(f"failed with {message!r}, not {want!r}")
            want = False
        if want is None:
            want = go_derived_expectation(archive)
        sparse = has_sparse_member(archive)
        if want is None and sparse:
            want = False
        if want is None and verdict in ("agree-ok", "agree-fail"):
            want = verdict == "agree-ok"
            if want and has_unsafe_name(archive):
                want = False
        if want is not None and ok != want:
            problems.append(f"{'failed' if not ok else 'succeeded'} ({message}), expected "
                            f"{'success' if want else 'failure'} (verdict {verdict})")
        if sparse and verdict == "agree-ok" and not message.startswith(SPARSE_MESSAGE):
            problems.append(f"failed with {message!r}, not as a sparse member")
        if ok and verdict == "agree-ok":
            problems += compare_entries(archive, dest)
    return problems


def compare_entries(archive, dest):
    problems = []
    listed = {m["name"].rstrip("/"): m["type"] for m in archive["results"]["gnutar"]["list"]["members"]}
    for entry in archive["results"]["gnutar"]["extract"]["entries"]:
        # Names that are not UTF-8 are given exactly in hex.
        name = bytes.fromhex(entry["name_hex"]) if "name_hex" in entry else entry["name"].encode()
        path = os.path.join(dest.encode(), name)
        if entry["kind"] == "dir":
            if not os.path.isdir(path):
                problems.append(f"missing directory {entry['name']}")
            continue
        if not os.path.lexists(path):
            problems.append(f"missing {entry['name']}")
            continue
        if entry["kind"] == "symlink":
            if not os.path.islink(path):
                problems.append(f"{entry['name']} is not a symbolic link")
            elif os.readlink(path) != os.fsencode(entry["target"]):
                problems.append(f"{entry['name']} links to {os.readlink(path)!r}, not "
                                f"{entry['target']!r}")
            continue
        if entry["kind"] != "file" or listed.get(entry["name"]) in ("h", "c", "b", "p"):
            continue  # hard links, devices and FIFOs become empty regular files here
        if entry.get("nlink", 1) > 1:
            continue  # one of several hard links: ours holds the content in one place only
        if not os.path.isfile(path) or os.path.islink(path):
            problems.append(f"{entry['name']} is not a regular file")
        elif "sha256" in entry and sha16(path) != entry["sha256"]:
            problems.append(f"content of {entry['name']} differs")
    return problems


def main():
    tool, corpus = sys.argv[3:] + [sys.argv[1]], sys.argv[2]
    with open(os.path.join(corpus, "MANIFEST.json"), encoding="utf-8") as f:
        archives = json.load(f)["archives"]
    failed = 0
    for archive in archives:
        problems = check(tool, corpus, archive)
        if problems:
            failed += 1
            print(f"FAIL {archive['path']}: " + "; ".join(problems))
    print(f"corpus: {len(archives) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
