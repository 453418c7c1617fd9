#!/usr/bin/env python3
"""The build's payload check against an executable's extraction, over
hostile payloads made here: wherever the check passes a payload, the
executable writes it whole; wherever the executable stops, the check
refused it (exit 1, what no setting carries).

    differential_test.py CHECK_TOOL EXTRACT_TOOL [--windows] [-- RUNNER...]

EXTRACT_TOOL extracts a payload file as the executable extracts its own,
into fenu-source, its default destination, run through RUNNER (an
emulator, or wine) in a fresh directory; --windows checks with the Windows
rules. Payloads: deflate blocks whose Huffman codes zlib refuses (ISA-L
decodes through them), with their CRC-32 right; names too long under the
default destination; a file named as the destination itself; two whole
archives; short (8.3) names beside long ones; and the classic faults.
"""
import io
import os
import stat
import subprocess
import sys
import tarfile
import tempfile
import zlib

DESTINATION = "fenu-source"


class Bits:
    """A deflate bit writer, least significant bit first."""

    def __init__(self):
        self.value, self.count, self.out = 0, 0, bytearray()

    def put(self, value, count):
        self.value |= value << self.count
        self.count += count
        while self.count >= 8:
            self.out.append(self.value & 0xFF)
            self.value >>= 8
            self.count -= 8

    def code(self, code, length):  # Huffman codes: most significant bit first
        for bit in reversed(range(length)):
            self.put((code >> bit) & 1, 1)

    def done(self):
        return bytes(self.out) + (bytes([self.value]) if self.count else b"")


def canonical(lengths):
    count = [0] * 16
    for length in lengths:
        count[length] += 1
    count[0], code, first = 0, 0, [0] * 16
    for length in range(1, 16):
        code = (code + count[length - 1]) << 1
        first[length] = code
    codes = []
    for length in lengths:
        codes.append(first[length] if length else None)
        if length:
            first[length] += 1
    return codes


def literal_block(data, lit_lengths, dist_lengths):
    """`data` as one final dynamic block of literals, with the given codes
    (complete or not), the code lengths written with a complete code of
    6-bit lengths 0 to 15."""
    bits = Bits()
    bits.put(1, 1), bits.put(2, 2)
    bits.put(len(lit_lengths) - 257, 5), bits.put(len(dist_lengths) - 1, 5), bits.put(15, 4)
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    cl = [4] * 16 + [0, 0, 0]
    for symbol in order:
        bits.put(cl[symbol], 3)
    cl_codes = canonical(cl)
    for length in lit_lengths + dist_lengths:
        bits.code(cl_codes[length], 4)
    codes = canonical(lit_lengths)
    for byte in data:
        bits.code(codes[byte], lit_lengths[byte])
    bits.code(codes[256], lit_lengths[256])
    return bits.done()


def gzip_member(deflate, data):
    return (b"\x1f\x8b\x08\0\0\0\0\0\0\x03" + deflate + zlib.crc32(data).to_bytes(4, "little") +
            (len(data) & 0xFFFFFFFF).to_bytes(4, "little"))


def tar(members):
    """A pax tar of (name, content) pairs; a name ending in "/" is a directory."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as t:
        for name, content in members:
            info = tarfile.TarInfo(name)
            if name.endswith("/"):
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                t.addfile(info)
            else:
                info.size, info.mode = len(content), 0o644
                t.addfile(info, io.BytesIO(content))
    return out.getvalue()


def gz(data):
    return zlib.compress(data, 9, wbits=31)


def payloads():
    tree = [("docs/", b""), ("docs/README", b"read me\n"), ("build.sh", b"#!/bin/sh\n")]
    plain = tar(tree)
    # A literal/length code for every byte and the end of block: 0 to 254
    # in 8 bits, 255 and 256 in 9 (complete); without 255, which the tree
    # does not use, it is incomplete.
    lit = [8] * 255 + [9, 9]
    short_lit = lit[:255] + [0, 9]
    assert b"\xff" not in plain
    yield "a tree", gz(plain)
    yield "a tree, its codes complete", gzip_member(literal_block(plain, lit, [1, 1]), plain)
    yield "an incomplete distance code", gzip_member(literal_block(plain, lit, [2, 2]), plain)
    yield "an incomplete literal/length code", gzip_member(literal_block(plain, short_lit, [1, 1]), plain)
    seventeen = "/".join(chr(ord("a") + i) * 250 for i in range(17))
    yield "17 elements of 250 bytes", gz(tar(tree + [(seventeen, b"deep\n")]))
    longest = "/".join(["d" * 200] * 20) + "/" + "f" * (4083 - 20 * 201)
    yield "the longest path under the default destination", gz(tar(tree + [(longest, b"x")]))
    yield "a byte longer", gz(tar(tree + [(longest + "f", b"x")]))
    yield "an element of 256 bytes", gz(tar(tree + [("e" * 256, b"x")]))
    yield "a file named a/..", gz(tar(tree + [("a/..", b"x" * 4000)]))
    yield "two whole archives", gz(plain) + gz(tar([("second", b"2\n")]))
    yield "zero fill after the end", gz(plain) + gz(b"\0" * 10240)
    yield "a short name's form beside a long name", \
        gz(tar(tree + [("longfilename.txt", b"1"), ("LONG~LMQ.TXT", b"2")]))
    yield "the other way round", gz(tar(tree + [("LONGFI~1.TXT", b"1"), ("longfilename.txt", b"2")]))
    yield "a climbing name", gz(tar(tree + [("../up", b"x")]))
    yield "an absolute name", gz(tar(tree + [("/etc/x", b"x")]))
    yield "names that differ in case", gz(tar(tree + [("readme", b"1"), ("README", b"2")]))
    yield "a device name", gz(tar(tree + [("src/con.txt", b"x")]))
    yield "a file under a file", gz(tar(tree + [("build.sh/x", b"x")]))
    yield "the same name twice", gz(tar(tree + [("docs/README", b"again\n")]))
    yield "a damaged trailer", gz(plain)[:-3]


def clean(name):
    parts = []
    for part in name.split("/"):
        if part in ("", "."):
            continue
        if part == ".." and parts:
            parts.pop()
        else:
            parts.append(part)
    return "/".join(parts)


def lookup(path):
    """The file or directory at `path` (relative), element by element from
    a directory held open, as an extraction into Windows' longer paths
    made it: (is a directory, content of a file), or None."""
    parts = path.split("/")
    fd = os.open(".", os.O_RDONLY | os.O_DIRECTORY)
    try:
        for part in parts[:-1]:
            try:
                inner = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            except OSError:
                return None
            os.close(fd)
            fd = inner
        try:
            leaf = os.open(parts[-1], os.O_RDONLY | os.O_NOFOLLOW, dir_fd=fd)
        except OSError:
            return None
        try:
            if stat.S_ISDIR(os.fstat(leaf).st_mode):
                return True, None
            with os.fdopen(os.dup(leaf), "rb") as f:
                return False, f.read()
        finally:
            os.close(leaf)
    finally:
        os.close(fd)


def whole(payload, dest):
    """What of the payload's tree (as Python's tar reader reads it) is not
    in `dest` as it should be: nothing when it is written whole. `dest` is
    relative to the current directory, as the executable was given it, so
    that the longest paths it writes are as long here."""
    problems = []
    # Archives one after another are read whole, all of them: a second
    # archive is part of what the payload holds.
    with tarfile.open(fileobj=io.BytesIO(payload), mode="r:gz", ignore_zeros=True) as t:
        members = t.getmembers()
        files = {}
        for m in members:
            name = clean(m.name)
            if m.isdir():
                found = lookup(f"{dest}/{name}" if name else dest)
                if not found or not found[0]:
                    problems.append(f"no directory {name[:200]}")
            else:
                files[name] = t.extractfile(m).read()
    for name, content in files.items():
        found = lookup(f"{dest}/{name}")
        if not found or found[0]:
            problems.append(f"no file {name[:200]}")
        elif found[1] != content:
            problems.append(f"{name[:200]} differs")
    return problems


def main():
    args = sys.argv[1:]
    runner = args[args.index("--") + 1:] if "--" in args else []
    args = args[:args.index("--")] if "--" in args else args
    windows = "--windows" in args
    check_tool, extract_tool = [os.path.abspath(a) for a in args if a != "--windows"]
    failed = 0
    here = os.getcwd()
    for what, payload in payloads():
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "payload.tar.gz")
            with open(path, "wb") as f:
                f.write(payload)
            check = subprocess.run([check_tool] + (["--windows"] if windows else []) +
                                   [DESTINATION, path], capture_output=True, timeout=120)
            run_dir = os.path.join(work, "run")
            os.mkdir(run_dir)
            run = subprocess.run(runner + [extract_tool, path, DESTINATION], cwd=run_dir,
                                 capture_output=True, timeout=300)
            said = run.stderr.decode(errors="replace").strip()
            problems = []
            if check.returncode not in (0, 1, 3):
                problems.append(f"the check exited {check.returncode}: {check.stderr!r}")
            if check.returncode == 0:
                if run.returncode != 0:
                    problems.append(f"the check passed it, the executable stopped: {said}")
                else:
                    os.chdir(run_dir)
                    problems += whole(payload, DESTINATION)
                    os.chdir(work)
            if run.returncode != 0 and check.returncode != 1:
                problems.append(f"the executable stopped ({said}), the check exited {check.returncode}")
            outcome = {0: "passed", 1: "refused", 3: "not whole"}.get(check.returncode, "?")
            written = "written" if run.returncode == 0 else f"stopped: {said[:100]}"
            os.chdir(here)
            if problems:
                failed += 1
                print(f"FAILED: {what}: " + "; ".join(problems))
            else:
                print(f"ok: {what}: the check {outcome}, the executable {written}")
    print(f"differential: {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
