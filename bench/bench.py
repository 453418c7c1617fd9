#!/usr/bin/env python3
"""Extraction benchmark: fenu-src against GNU tar, bsdtar and a floor program,
on a tree of the shipped shape and on a large tree, side by side in one run.

    bench/bench.py [--work DIR] [--runs N] [--large-runs N]

Builds fenu-src and the floor (bench/floor.cc) for each generated tree, then
times every tool on the same payload.tar.gz, alternating the tools within
each round, each run into a fresh directory (removal is not timed). Reports
medians and ratios of wall time, peak RSS (/usr/bin/time) and system calls per
member (strace -c), writes results.json and results.md, and plots time
against tree size to time.png (gnuplot).

Needs: cmake, ninja, g++, zlib1g-dev, python3, tar, libarchive-tools (bsdtar),
strace, time, gnuplot-nox.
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
TOOLS = ["fenu-src", "floor", "tar -xzf", "bsdtar -xf", "inflate only"]
SYSCALLS = ["mkdir", "mkdirat", "open", "openat", "write", "close", "stat", "newfstatat", "lstat",
            "fstat", "statx", "read", "mmap", "munmap", "madvise", "brk"]


def sh(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def prepare(work, name):
    tree = os.path.join(work, "trees", name)
    if not os.path.isdir(tree):
        sh(sys.executable, os.path.join(HERE, "make_tree.py"), name, tree)
    build = os.path.join(work, "build-" + name)
    sh("cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DFENU_TESTS=OFF", "-DFENU_BENCH=ON",
       "-DFENU_TREE=" + tree, stdout=subprocess.DEVNULL)
    sh("cmake", "--build", build, stdout=subprocess.DEVNULL)
    payload = os.path.join(build, "payload.tar.gz")
    members = {"dirs": 0, "files": 0}
    for _, dirs, files in os.walk(tree):
        members["dirs"] += len(dirs)
        members["files"] += len(files)
    tar_size = int(subprocess.run(f"zcat '{payload}' | wc -c", shell=True, check=True,
                                  capture_output=True, text=True).stdout)
    return {"name": name, "build": build, "payload": payload, "members": members,
            "tar_bytes": tar_size, "payload_bytes": os.path.getsize(payload)}


def command(tool, tree, dest):
    if tool == "fenu-src":
        return [os.path.join(tree["build"], "fenu-src"), "--extract", dest]
    if tool == "floor":
        return [os.path.join(tree["build"], "fenu-floor"), dest]
    if tool == "inflate only":
        return [os.path.join(tree["build"], "fenu-floor"), "--inflate-only"]
    if tool == "tar -xzf":
        return ["tar", "-xzf", tree["payload"], "-C", dest]
    return ["bsdtar", "-xf", tree["payload"], "-C", dest]


def fresh(work, tool):
    dest = os.path.join(work, "out", tool.split()[0])
    shutil.rmtree(dest, ignore_errors=True)
    # tar and bsdtar want the directory to exist; fenu-src and the floor make it.
    if tool.startswith(("tar", "bsdtar")):
        os.makedirs(dest)
    return dest


def time_runs(work, tree, runs):
    times = {tool: [] for tool in TOOLS}
    for r in range(runs):
        order = TOOLS[r % len(TOOLS):] + TOOLS[:r % len(TOOLS)]
        for tool in order:
            dest = fresh(work, tool)
            os.sync()
            start = time.perf_counter()
            subprocess.run(command(tool, tree, dest), check=True, stdout=subprocess.DEVNULL)
            times[tool].append(time.perf_counter() - start)
    for tool in TOOLS:
        shutil.rmtree(os.path.join(work, "out", tool.split()[0]), ignore_errors=True)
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
    parser.add_argument("--large-runs", type=int, default=7)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)

    results = {"machine": machine(), "trees": []}
    for name, runs in (("shipped", args.runs), ("large", args.large_runs)):
        tree = prepare(work, name)
        times = time_runs(work, tree, runs)
        tree["runs"] = runs
        tree["median_s"] = {tool: statistics.median(t) for tool, t in times.items()}
        tree["peak_rss_kib"] = {tool: peak_rss_kib(work, tree, tool) for tool in TOOLS}
        tree["syscalls"] = {tool: syscalls(work, tree, tool) for tool in TOOLS}
        size = os.path.join(tree["build"], "fenu-src-2.2.16-x86_64-linux")
        tree["stripped_exe_bytes"] = os.path.getsize(size)
        results["trees"].append(tree)
        print(f"{name}: done", file=sys.stderr)
    shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)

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


def markdown(results):
    m = results["machine"]
    lines = [f"Machine: {m['cpu']}, {m['cores']} cores, Linux {m['kernel']}, {m['filesystem']}.", ""]
    for t in results["trees"]:
        n = t["members"]
        floor = t["median_s"]["floor"]
        lines += [f"### {t['name']} tree: {n['dirs']} directories, {n['files']} files, "
                  f"{t['tar_bytes']:,} bytes of tar, payload {t['payload_bytes']:,} bytes, "
                  f"{t['runs']} runs", "",
                  "| tool | median time | vs floor | vs fenu-src | peak RSS | mkdir | open | write | close | stat | all calls |",
                  "|---|---|---|---|---|---|---|---|---|---|---|"]
        members = n["dirs"] + n["files"]
        for tool in TOOLS:
            s = t["median_s"][tool]
            c = t["syscalls"][tool]
            opens = c.get("open", 0) + c.get("openat", 0)
            stats = sum(c.get(k, 0) for k in ("stat", "newfstatat", "lstat", "fstat", "statx"))
            mkdirs = c.get("mkdir", 0) + c.get("mkdirat", 0)
            lines.append(
                f"| {tool} | {s * 1000:.1f} ms | {s / floor:.2f} | {s / t['median_s']['fenu-src']:.2f} "
                f"| {t['peak_rss_kib'][tool] / 1024:.1f} MiB | {mkdirs} | {opens} | {c.get('write', 0)} "
                f"| {c.get('close', 0)} | {stats} | {sum(c.values()) / members:.2f}/member |")
        over = t["stripped_exe_bytes"] - t["payload_bytes"]
        lines += ["", f"Stripped executable: {t['stripped_exe_bytes']:,} bytes, "
                      f"{over:,} bytes more than its payload.", ""]
    return "\n".join(lines) + "\n"


def plot(work, results):
    if shutil.which("gnuplot") is None:
        print("gnuplot not found: no plot", file=sys.stderr)
        return
    data = os.path.join(work, "time.dat")
    with open(data, "w") as f:
        for t in results["trees"]:
            f.write(f"{t['tar_bytes'] / 1e6:.3f} " +
                    " ".join(f"{t['median_s'][tool] * 1000:.3f}" for tool in TOOLS) + "\n")
    script = f"""
set terminal pngcairo size 800,500 font ',11'
set output '{os.path.join(work, "time.png")}'
set logscale xy
set xlabel 'tree size (MB of tar)'
set ylabel 'median wall time (ms)'
set key top left
set grid
plot for [i=2:{len(TOOLS) + 1}] '{data}' using 1:i with linespoints lw 2 title word('{" ".join(t.split()[0] for t in TOOLS)}', i-1)
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


if __name__ == "__main__":
    main()
