#!/usr/bin/env python3
"""Generates the benchmark's source trees, the same bytes on every run.

    make_tree.py shipped DIR   # 10 directories, 70 files, about 640 KB of tar
    make_tree.py real DIR      # a real project's shape: about 250 directories,
                               # 1,000 files, 17 MB of tar, a few MB gzipped
    make_tree.py large DIR     # over 20,000 files and 300 MB, nested, mixed sizes

Text files compress like source code: lines of identifiers, keywords and
numbers drawn from a fixed vocabulary. Images are random bytes, which do not
compress.
"""
import os
import random
import sys

WORDS = ("def class return import from self if else elif for while in not and or None True False "
         "capture screen region text image ocr tray icon hotkey settings language clipboard copy "
         "paste window widget button label value result error config path file open read write "
         "width height left top pixel scale threshold engine page line word char index count "
         "list dict str int float bytes len range print raise except try with as lambda yield").split()


def source_text(rng, size):
    lines, total = [], 0
    while total < size:
        indent = "    " * rng.randrange(0, 4)
        words = [rng.choice(WORDS) for _ in range(rng.randrange(2, 10))]
        if rng.random() < 0.3:
            words.append(str(rng.randrange(0, 10000)))
        line = indent + "_".join(words[:2]) + " = " + " ".join(words[2:]) + "\n"
        lines.append(line)
        total += len(line)
    return "".join(lines)[:size].encode()


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def shipped(root):
    rng = random.Random(2216)
    dirs = [".github", ".github/ISSUE_TEMPLATE", ".github/workflows", "fenu", "fenu/assets",
            "debian", "debian/source", "packaging", "packaging/windows", "docs"]
    files = [f"top_{i:02d}.py" for i in range(22)] + ["build.sh"]
    files += [".github/CODEOWNERS"] + [f".github/ISSUE_TEMPLATE/t{i}.md" for i in range(3)]
    files += [".github/pr.md", ".github/deps.yml"] + [f".github/workflows/w{i}.yml" for i in range(4)]
    files += [f"fenu/m{i:02d}.py" for i in range(25)] + ["fenu/assets/icon.png"]
    files += [f"debian/f{i}" for i in range(6)] + ["debian/source/format"]
    files += ["packaging/fenu.sh", "packaging/fenu.desktop", "packaging/windows/setup.iss", "docs/ocr.md"]
    assert len(files) == 70
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    # About 640 KB of tar: 180 KB of image, the rest text of mixed sizes.
    sizes = [rng.randrange(500, 11000) for _ in range(69)]
    scale = 400_000 / sum(sizes)
    text_files = [f for f in files if not f.endswith(".png")]
    for name, size in zip(text_files, sizes):
        write(os.path.join(root, name), source_text(rng, int(size * scale)),
              0o755 if name == "build.sh" else 0o644)
    write(os.path.join(root, "fenu/assets/icon.png"), rng.randbytes(180_000))


def real(root):
    # Nested as a library's sources are: a few top directories, modules
    # under them, and their tests, docs and data; most files a few KB of
    # text, a long tail of larger ones, a few images.
    rng = random.Random(1090)
    pool = source_text(rng, 4 << 20)
    dirs = [""]
    for a in ("src", "include", "tests", "docs", "tools", "examples", "data", "cmake"):
        dirs.append(a)
        for b in range(rng.randrange(4, 9)):
            dirs.append(f"{a}/part{b}")
            for c in range(rng.randrange(1, 6)):
                dirs.append(f"{a}/part{b}/unit{c}")
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for count in range(1_000):
        d = dirs[rng.randrange(len(dirs))]
        if rng.random() < 0.03:
            data, suffix = rng.randbytes(rng.randrange(5_000, 60_000)), "png"
        else:
            size = min(int(rng.lognormvariate(8.9, 1.3)), 600_000)
            start = rng.randrange(0, len(pool) - size)
            data, suffix = pool[start:start + size], "cc"
        write(os.path.join(root, d, f"file{count:04d}.{suffix}"), data,
              0o755 if count % 61 == 0 else 0o644)


def large(root):
    rng = random.Random(300)
    pool = source_text(rng, 4 << 20)  # text is cut from here, so that generating is fast
    dirs = [""]
    for a in range(12):
        dirs.append(f"pkg{a:02d}")
        for b in range(12):
            dirs.append(f"pkg{a:02d}/mod{b:02d}")
            for c in range(3):
                dirs.append(f"pkg{a:02d}/mod{b:02d}/sub{c}")
    total, count = 0, 0
    while count < 20_500 or total < 310_000_000:
        d = dirs[rng.randrange(len(dirs))]
        kind = rng.random()
        if kind < 0.0005:
            size, data_kind = rng.randrange(2_000_000, 8_000_000), "binary"
        elif kind < 0.03:
            size, data_kind = rng.randrange(20_000, 200_000), "binary"
        else:
            size, data_kind = int(rng.lognormvariate(8.7, 1.2)), "text"
        if data_kind == "text":
            start = rng.randrange(0, len(pool) - min(size, len(pool) - 1))
            data = (pool[start:] + pool)[:size]
        else:
            data = rng.randbytes(size)
        name = os.path.join(root, d, f"f{count:05d}.{'bin' if data_kind == 'binary' else 'py'}")
        write(name, data, 0o755 if count % 97 == 0 else 0o644)
        total += size
        count += 1


if __name__ == "__main__":
    {"shipped": shipped, "real": real, "large": large}[sys.argv[1]](sys.argv[2])
