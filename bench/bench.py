#!/usr/bin/env python3
"""Extraction benchmark: fenu-src against GNU tar, bsdtar and the floor
program, on generated trees of three shapes, side by side in one run.

    bench/bench.py [--work DIR] [--runs N] [--real-runs N] [--large-runs N]
                   [--baseline REV] [--isal-source DIR]

Builds fenu-src and the floor (bench/floor.cc) for each generated tree, then
times every tool on the same payload.tar.gz, alternating the tools within
each round, each run into a fresh directory (removal is not timed). The
floor runs four ways: zlib or ISA-L, inflating on the writing thread or on
a second one. With --baseline, fenu-src as built from that git revision of
this project runs beside the working tree's, for a before and after in one
run.

Reports medians and ratios of wall time, peak RSS (/usr/bin/time) and system
calls per member (strace -c), writes results.json and results.md, and plots
time against tree size to time.png (gnuplot). Ratios only: the figures of
one machine say nothing of another's.

Needs: cmake, ninja, g++, zlib1g-dev, nasm, python3, tar, libarchive-tools
(bsdtar), strace, time, gnuplot-nox.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
FLOORS = {"floor zlib": [], "floor isal": ["--isal"], "floor zlib, 2 threads": ["--threads", "2"],
          "floor isal, 2 threads": ["--isal", "--threads", "2"]}
OTHERS = ["tar -xzf", "bsdtar -xf", "inflate only"]
SYSCALLS = ["mkdir", "mkdirat", "open", "openat", "write", "close", "stat", "newfstatat", "lstat",
            "fstat", "statx", "read", "mmap", "munmap", "madvise", "brk", "futex", "clone", "clone3"]
# (tree, runs option): the shipped shape, a real project's, and a large one.
TREES = [("shipped", "runs"), ("real", "real_runs"), ("large", "large_runs")]


def sh(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def configure_and_build(source, build, tree, isal_source):
    args = ["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DFENU_TESTS=OFF",
            "-DFENU_TREE=" + tree, "-DFENU_VERSION=2.2.16"]
    if source == SOURCE:
        args += ["-DFENU_BENCH=ON", "-DFENU_ISAL=ON"]
        if isal_source:
            args.append("-DFENU_ISAL_SOURCE=" + isal_source)
    sh(*args, stdout=subprocess.DEVNULL)
    sh("cmake", "--build", build, stdout=subprocess.DEVNULL)


def baseline_source(work, rev):
    """This project's source at `rev`, unpacked once under the work directory."""
    commit = subprocess.run(["git", "-C", SOURCE, "rev-parse", "--verify", rev + "^{commit}"],
                            check=True, capture_output=True, text=True).stdout.strip()
    source = os.path.join(work, "baseline-" + commit[:12])
    if not os.path.isdir(source):
        os.makedirs(source + ".part", exist_ok=True)
        subprocess.run(f"git -C '{SOURCE}' archive {commit} | tar -x -C '{source}.part'",
                       shell=True, check=True)
        os.rename(source + ".part", source)
    return source


def prepare(work, name, baseline, isal_source):
    tree = os.path.join(work, "trees", name)
    if not os.path.isdir(tree):
        sh(sys.executable, os.path.join(HERE, "make_tree.py"), name, tree + ".part")
        os.rename(tree + ".part", tree)
    build = os.path.join(work, "build-" + name)
    configure_and_build(SOURCE, build, tree, isal_source)
    result = {"name": name, "build": build}
    if baseline:
        result["baseline_build"] = os.path.join(work, "build-" + name + "-baseline")
        configure_and_build(baseline_source(work, baseline), result["baseline_build"], tree, None)
    payload = os.path.join(build, "payload.tar.gz")
    members = {"dirs": 0, "files": 0}
    for _, dirs, files in os.walk(tree):
        members["dirs"] += len(dirs)
        members["files"] += len(files)
    tar_size = int(subprocess.run(f"zcat '{payload}' | wc -c", shell=True, check=True,
                                  capture_output=True, text=True).stdout)
    result.update({"payload": payload, "members": members, "tar_bytes": tar_size,
                   "payload_bytes": os.path.getsize(payload)})
    return result


def command(tool, tree, dest):
    if tool == "fenu-src":
        return [os.path.join(tree["build"], "fenu-src"), "--extract", dest]
    if tool.startswith("fenu-src "):
        return [os.path.join(tree["baseline_build"], "fenu-src"), "--extract", dest]
    floor = os.path.join(tree["build"], "fenu-floor")
    if tool in FLOORS:
        return [floor] + FLOORS[tool] + [dest]
    if tool == "inflate only":
        return [floor, "--isal", "--inflate-only"]
    if tool == "tar -xzf":
        return ["tar", "-xzf", tree["payload"], "-C", dest]
    return ["bsdtar", "-xf", tree["payload"], "-C", dest]


def fresh(work, tool):
    dest = os.path.join(work, "out", tool.replace(" ", "_").replace(",", ""))
    shutil.rmtree(dest, ignore_errors=True)
    # tar and bsdtar want the directory to exist; fenu-src and the floor make it.
    if tool.startswith(("tar", "bsdtar")):
        os.makedirs(dest)
    return dest


def time_runs(work, tree, tools, runs):
    times = {tool: [] for tool in tools}
    for r in range(runs):
        order = tools[r % len(tools):] + tools[:r % len(tools)]
        for tool in order:
            dest = fresh(work, tool)
            os.sync()
            start = time.perf_counter()
            subprocess.run(command(tool, tree, dest), check=True, stdout=subprocess.DEVNULL)
            times[tool].append(time.perf_counter() - start)
    shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
    return times


def peak_rss_kib(work, tree, tool):
    dest = fresh(work, tool)
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command(tool, tree, dest), check=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return int(out.strip().splitlines()[-1])


def syscalls(work, tree, tool):
    dest = fresh(work, tool)
    log = os.path.join(work, "strace.txt")
    sh("strace", "-f", "-c", "-o", log, *command(tool, tree, dest), stdout=subprocess.DEVNULL)
    counts = {}
    with open(log) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] in SYSCALLS:
                # Columns: % time, seconds, usecs/call, calls, [errors], syscall.
                counts[parts[-1]] = int(parts[3])
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.path.join(SOURCE, "BUILD-bench"))
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--real-runs", type=int, default=21)
    parser.add_argument("--large-runs", type=int, default=5)
    parser.add_argument("--baseline", help="a git revision of this project to run beside")
    parser.add_argument("--isal-source", help="an unpacked source of Debian's libisal")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)

    tools = ["fenu-src"] + ([f"fenu-src {args.baseline}"] if args.baseline else [])
    tools += list(FLOORS) + OTHERS
    results = {"machine": machine(), "baseline": args.baseline, "tools": tools, "trees": []}
    for name, runs_option in TREES:
        tree = prepare(work, name, args.baseline, args.isal_source)
        runs = getattr(args, runs_option)
        times = time_runs(work, tree, tools, runs)
        tree["runs"] = runs
        tree["median_s"] = {tool: statistics.median(t) for tool, t in times.items()}
        tree["peak_rss_kib"] = {tool: peak_rss_kib(work, tree, tool) for tool in tools}
        tree["syscalls"] = {tool: syscalls(work, tree, tool) for tool in tools}
        tree["stripped_exe_bytes"] = os.path.getsize(
            os.path.join(tree["build"], "dist", "fenu-src-2.2.16-x86_64-linux"))
        results["trees"].append(tree)
        print(f"{name}: done", file=sys.stderr)

    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    report = markdown(results)
    with open(os.path.join(work, "results.md"), "w") as f:
        f.write(report)
    plot(work, results)
    print(report)


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return {"cpu": cpu, "cores": os.cpu_count(), "kernel": os.uname().release,
            "filesystem": subprocess.run(["df", "--output=fstype", "."], capture_output=True,
                                         text=True).stdout.split()[-1]}


def best_floor(tree):
    return min(tree["median_s"][f] for f in FLOORS)


def markdown(results):
    m = results["machine"]
    tools = results["tools"]
    lines = [f"Machine: {m['cpu']}, {m['cores']} cores, Linux {m['kernel']}, {m['filesystem']}.", ""]
    # The summary: fenu-src's time over each other tool's, tree by tree.
    others = [t for t in tools if t != "fenu-src"]
    lines += ["| fenu-src ÷ it | " + " | ".join(others) + " |",
              "|---|" + "---|" * len(others)]
    for t in results["trees"]:
        s = t["median_s"]
        n = t["members"]
        lines.append(f"| {t['name']}, {n['files']:,} files | " +
                     " | ".join(f"{s['fenu-src'] / s[o]:.2f}" for o in others) + " |")
    lines.append("")
    for t in results["trees"]:
        n = t["members"]
        floor = best_floor(t)
        lines += [f"### {t['name']} tree: {n['dirs']} directories, {n['files']} files, "
                  f"{t['tar_bytes']:,} bytes of tar, payload {t['payload_bytes']:,} bytes, "
                  f"{t['runs']} runs", "",
                  "| tool | median time | vs best floor | vs fenu-src | peak RSS | mkdir | open | write | close | stat | futex | all calls |",
                  "|---|---|---|---|---|---|---|---|---|---|---|---|"]
        members = n["dirs"] + n["files"]
        for tool in tools:
            s = t["median_s"][tool]
            c = t["syscalls"][tool]
            opens = c.get("open", 0) + c.get("openat", 0)
            stats = sum(c.get(k, 0) for k in ("stat", "newfstatat", "lstat", "fstat", "statx"))
            mkdirs = c.get("mkdir", 0) + c.get("mkdirat", 0)
            lines.append(
                f"| {tool} | {s * 1000:.1f} ms | {s / floor:.2f} | {s / t['median_s']['fenu-src']:.2f} "
                f"| {t['peak_rss_kib'][tool] / 1024:.1f} MiB | {mkdirs} | {opens} | {c.get('write', 0)} "
                f"| {c.get('close', 0)} | {stats} | {c.get('futex', 0)} "
                f"| {sum(c.values()) / members:.2f}/member |")
        over = t["stripped_exe_bytes"] - t["payload_bytes"]
        lines += ["", f"Stripped executable: {t['stripped_exe_bytes']:,} bytes, "
                      f"{over:,} bytes more than its payload.", ""]
    lines += targets(results)
    return "\n".join(lines) + "\n"


def targets(results):
    trees = {t["name"]: t for t in results["trees"]}
    lines = ["| target | result |", "|---|---|"]
    real = trees["real"]
    s = real["median_s"]
    lines += [f"| real shape: at most 1.25 × the best floor | {s['fenu-src'] / best_floor(real):.2f} |",
              f"| real shape: at most 0.60 × bsdtar | {s['fenu-src'] / s['bsdtar -xf']:.2f} |",
              f"| real shape: at most 0.45 × GNU tar | {s['fenu-src'] / s['tar -xzf']:.2f} |"]
    rss = max(t["peak_rss_kib"]["fenu-src"] for t in results["trees"]) / 1024
    lines.append(f"| peak RSS at most 8 MiB, any tree | {rss:.1f} MiB |")
    if results["baseline"]:
        shipped = trees["shipped"]["median_s"]
        lines.append(f"| shipped shape: no slower than {results['baseline']} | "
                     f"{shipped['fenu-src'] / shipped['fenu-src ' + results['baseline']]:.2f} |")
    return lines + [""]


def plot(work, results):
    if shutil.which("gnuplot") is None:
        print("gnuplot not found: no plot", file=sys.stderr)
        return
    tools = results["tools"]
    data = os.path.join(work, "time.dat")
    with open(data, "w") as f:
        for t in results["trees"]:
            f.write(f"{t['tar_bytes'] / 1e6:.3f} " +
                    " ".join(f"{t['median_s'][tool] * 1000:.3f}" for tool in tools) + "\n")
    titles = " ".join(t.replace(" ", "_").replace(",", "") for t in tools)
    script = f"""
set terminal pngcairo size 800,500 font ',11'
set output '{os.path.join(work, "time.png")}'
set logscale xy
set xlabel 'tree size (MB of tar)'
set ylabel 'median wall time (ms)'
set key top left
set grid
plot for [i=2:{len(tools) + 1}] '{data}' using 1:i with linespoints lw 2 title word('{titles}', i-1)
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


if __name__ == "__main__":
    main()
