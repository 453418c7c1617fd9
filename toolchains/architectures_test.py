#!/usr/bin/env python3
"""Every architecture is one toolchain file: what the rest of the project
holds of one agrees with what its file states (toolchains/facts.cmake).

Each toolchains/NAME.cmake states its facts well; each has its test-NAME
configure, build, test and workflow presets, and no test-NAME preset is
without its file; every test preset fails where it finds no test to run;
the README's Architectures table and docs/architectures.md's tables have a
row for each, saying what the file says, and none for a machine no file is
for.

    architectures_test.py SOURCE_DIR [CMAKE]
"""

import json
import os
import re
import subprocess
import sys

failures = []


def check(what, ok):
    if ok:
        print(f"ok: {what}")
    else:
        print(f"FAILED: {what}")
        failures.append(what)


def read_facts(src, cmake):
    """Every architecture's facts, {arch: {name: value}}, as CMake reads them."""
    run = subprocess.run([cmake, "-P", os.path.join(src, "toolchains", "facts.cmake")],
                         capture_output=True, text=True)
    said = " ".join(line.strip() for line in run.stderr.splitlines()
                    if line.strip() and not line.startswith("CMake Error"))
    check("every toolchain file states its facts" + (f": {said}" if run.returncode else ""),
          run.returncode == 0)
    facts = {}
    for line in run.stdout.splitlines():
        arch, name, value = line.split("\t")
        facts.setdefault(arch, {})[name] = value
    return facts


def check_presets(src, facts):
    with open(os.path.join(src, "CMakePresets.json")) as f:
        presets = json.load(f)
    kinds = ("configurePresets", "buildPresets", "testPresets", "workflowPresets")
    named = {kind: {p["name"]: p for p in presets.get(kind, [])} for kind in kinds}
    for arch in facts:
        name = f"test-{arch}"
        configure = named["configurePresets"].get(name, {})
        check(f"{arch}: a configure preset {name} with toolchains/{arch}.cmake, inheriting test",
              configure.get("toolchainFile") == f"${{sourceDir}}/toolchains/{arch}.cmake"
              and configure.get("inherits") == "test")
        check(f"{arch}: a build preset {name}",
              named["buildPresets"].get(name, {}).get("configurePreset") == name)
        test = named["testPresets"].get(name, {})
        check(f"{arch}: a test preset {name}, inheriting test",
              test.get("configurePreset") == name and test.get("inherits") == "test")
        steps = [(s.get("type"), s.get("name"))
                 for s in named["workflowPresets"].get(name, {}).get("steps", [])]
        check(f"{arch}: a workflow preset {name} that configures, builds and tests",
              steps == [("configure", name), ("build", name), ("test", name)])
    for kind in kinds:
        for name in named[kind]:
            if name.startswith("test-"):
                check(f"the {kind[:-7]} preset {name} has its toolchain file",
                      name[len("test-"):] in facts)

    # ctest run with a filter that matches nothing, or in a build with no
    # tests, fails rather than passing having run none.
    def resolved(preset, key):
        while preset is not None:
            if key in preset.get("execution", {}):
                return preset["execution"][key]
            parent = preset.get("inherits")
            preset = named["testPresets"].get(parent) if isinstance(parent, str) else None
        return None

    for name, preset in named["testPresets"].items():
        check(f"the test preset {name} fails where it finds no test (noTestsAction)",
              resolved(preset, "noTestsAction") == "error")


def table(path, heading_pattern, first_header):
    """The rows of the first table under a heading that matches, or whose
    first column is `first_header`: a list of cell lists, stripped."""
    rows, within, seen_heading = [], False, heading_pattern is None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if heading_pattern and re.match(heading_pattern, line):
                seen_heading = True
                continue
            if not seen_heading:
                continue
            if line.startswith("|"):
                cells = [c.strip() for c in line.strip("|").split("|")]
                if not within:
                    within = cells[0] == first_header
                    continue
                if not set(line) <= set("|-: "):
                    rows.append(cells)
            elif within:
                break
    return rows


def artifact_arch(facts, cell):
    """The architecture an artifact's name in a table is for, or None."""
    for arch, fact in facts.items():
        suffix = "-windows.exe" if fact["FENU_OS"] == "windows" else "-linux"
        if re.fullmatch(r"`[A-Za-z0-9._+-]+-src-[^`]*-" + re.escape(fact["FENU_MACHINE"] + suffix) + "`",
                        cell):
            return arch
    return None


def rows_by_arch(facts, where, rows):
    """(arch, facts, row) for each architecture that has a row of `rows`,
    a table of artifacts: each row must be one's, each one must have one."""
    check(f"{where}: the table of artifacts is there", rows)
    found = {}
    for row in rows:
        arch = artifact_arch(facts, row[0])
        check(f"{where}: the row of {row[0]} is an architecture's", arch is not None)
        if arch:
            found[arch] = row
    for arch, fact in facts.items():
        check(f"{where}: a row for {arch}", arch in found)
        if arch in found:
            yield arch, fact, found[arch]


def check_tables(src, facts):
    readme = os.path.join(src, "README.md")
    docs = os.path.join(src, "docs", "architectures.md")

    for arch, fact, row in rows_by_arch(facts, "README", table(readme, r"^## Architectures$", "artifact")):
        if fact["FENU_OS"] == "linux":
            check(f"README: {arch} is for `uname -m` {fact['FENU_MACHINE']}",
                  row[1] == f"`{fact['FENU_MACHINE']}`")
            check(f"README: {arch} is Debian's {fact['FENU_DEB_ARCH']}",
                  row[2] == fact["FENU_DEB_ARCH"])
            check(f"README: {arch} links {fact['FENU_LINK']}", row[4] == fact["FENU_LINK"])
        else:
            check(f"README: {arch} is for Windows", "Windows" in row[1] and row[4] == "static PE")

    for arch, fact, row in rows_by_arch(facts, "docs", table(docs, None, "executable")):
        check(f"docs: {arch}'s toolchain file is toolchains/{arch}.cmake",
              f"`toolchains/{arch}.cmake`" in row[2])
        check(f"docs: {arch}'s compiler is {fact['FENU_DEB_COMPILER']}",
              row[3] == f"`{fact['FENU_DEB_COMPILER']}`")
        inflater = "ISA-L" if fact.get("FENU_ISAL_CPU") else "zlib"
        check(f"docs: {arch} inflates with {inflater}", row[7] == inflater)
        if fact["FENU_OS"] == "linux":
            check(f"docs: {arch} is for `uname -m` {fact['FENU_MACHINE']}",
                  row[1] == f"`{fact['FENU_MACHINE']}`")
            check(f"docs: {arch} links {fact['FENU_LINK']}", row[4] == fact["FENU_LINK"])
            flags = ", ".join(f"`{flag}`" for flag in fact.get("FENU_HARDENING", "").split())
            check(f"docs: {arch}'s extra hardening is {flags or 'none'}", row[5] == flags)
            check(f"docs: {arch} runs under {fact['FENU_QEMU']}",
                  row[6].startswith(f"`{fact['FENU_QEMU']}`"))
        else:
            aslr = "ASLR (high entropy), DEP" if fact["FENU_HIGH_ENTROPY_VA"] == "ON" else "ASLR, DEP"
            check(f"docs: {arch} links static PE, {aslr}", row[4] == "static PE" and row[5] == aslr)
            loader = fact["FENU_DEB_EMULATOR"].split(":")[0]
            check(f"docs: {arch} runs under {loader}", row[6].startswith(loader))

    rows = table(docs, None, "machine")
    labels = {row[0] for row in rows}
    expected = set()
    for arch, fact in facts.items():
        label = f"`{fact['FENU_MACHINE']}`"
        if fact["FENU_OS"] == "windows":
            label = f"Windows {label}"
        expected.add(label)
        check(f"docs: the sizes table has {arch}'s row, {label}", label in labels)
    for label in sorted(labels - expected):
        check(f"docs: the sizes table's row {label} is an architecture's", False)


def main():
    src = sys.argv[1]
    facts = read_facts(src, sys.argv[2] if len(sys.argv) > 2 else "cmake")
    if facts:
        check_presets(src, facts)
        check_tables(src, facts)
    print(f"architectures: {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
