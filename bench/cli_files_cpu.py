#!/usr/bin/env python3
"""duroridu-cli --format=csv over many five-record files, against its floor.

The floor is the bare read loop over the same files (bare_read_loop: open,
read, close) plus the exact inversions alone (files x BM_InvertCanopyFiveRings
of duroridu_bench). The whole processes are timed by their CPU time (user +
system, from the operating system's accounting of the finished child), in
pairs: CLI, loop, CLI, loop, ... so that the ratio of each pair is taken on
the same state of the machine. Prints each figure per file, the ratio of
each pair and their median and range.

Beside each pair runs the same loop with the reader's own system calls
(bare_read_loop --checks: fstat and a shared flock for every file, and no
read after the one that reaches the file's size), the floor of what the
reader asks of the kernel: the breakdown splits the CLI's time into that
floor, the inversions, and the rest.

    bench/cli_files_cpu.py [--build build/ci] [--files 10000] [--runs 7]

Goal: a median ratio of at most 1.3.

Last measured (2-core virtual machine shared with other builds, 7 pairs
each, the two builds run one after the other): before the reader ended at
the short read and the arithmetic scopes nested cheaply, median 2.20
(range 2.16 to 2.34), against the checks' floor 1.95; after, median 1.89
(1.79 to 2.03) and 1.85 (1.70 to 1.98) in two runs, against the checks'
floor 1.68.

Then, the two builds one after the other, 9 pairs each, at a load
average of 3.9 from other builds: before, median 1.88 (range 1.76 to
1.92), 20.7 us a file, against the checks' floor 1.66; after, median 1.44
(1.43 to 1.47), 15.7 us a file, against the checks' floor 1.26 (1.24 to
1.30). At a load of 4.5 to 5.5, taking turns twice: before 1.97 and 2.04,
after 1.52 and 1.41, with wide ranges. The goal of 1.3 wants some 14.1 us
a file: 1.6 us (about 10 %) remain.

What changed: the file names go past the option parser in one pass; the
runner hands a worker a run of files at once, marks each outcome ready
without its mutex and fills each slot's outcome in place (a few hundred
context switches a run instead of about 9,000); the reader keeps its small
buffer per thread; a CSV row is written into one string, its 17-digit
numbers by integer arithmetic instead of the exact printf path; standard
output buffers 64 KiB at a time; the table of exact powers of ten is built
a block at a time as it is needed (all of it took about 3 ms at start).

What remains above the floor: on this machine a system call costs about
2 us and a page fault about 12 us (a first write to a fresh page), so the
checks (fstat, flock) put about 0.15 on the ratio, and the process's
start (shared libraries, about 190 page faults more than the loop's, some
6 ms: 0.6 us a file over 10,000) and the names held in memory (about 200
pages for 10,000 names) about 0.1 more; the reader's exact reading of
the numbers (about two thirds as many instructions as the inversion),
the source and outcome of each file, and the open and close of two
threads in one file table (its lock shows in the kernel's profile) make
the rest.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile


def cpu_seconds(command):
    """Runs `command` with its output thrown away; its user + system seconds."""
    null = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
    pid = os.posix_spawn(command[0], command, os.environ, file_actions=actions)
    os.close(null)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command[0]} failed with status {status}")
    return usage.ru_utime + usage.ru_stime


def inversion_seconds(bench):
    done = subprocess.run([bench, "--benchmark_filter=^BM_InvertCanopyFiveRings$", "--benchmark_format=json",
                           "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                          capture_output=True, text=True, check=True)
    for run in json.loads(done.stdout)["benchmarks"]:
        if run.get("aggregate_name") == "median":
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[run["time_unit"]]
            return run["cpu_time"] * unit
    sys.exit("no median of BM_InvertCanopyFiveRings")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/ci")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    cli = build / "cli" / "duroridu-cli"
    loop = build / "bench" / "bare_read_loop"
    bench = build / "bench" / "duroridu_bench"
    with tempfile.TemporaryDirectory(prefix="duroridu-cli-cpu-") as folder:
        names = []
        for i in range(args.files):
            path = os.path.join(folder, f"f{i:05d}.txt")
            with open(path, "w") as out:
                for ring, angle in enumerate((7, 23, 38, 53, 68)):
                    out.write(f"{angle} {0.05 + 0.1 * (4 - ring) + 0.0001 * (i % 97):.4f}\n")
            names.append(path)
        listing = os.path.join(folder, "names")
        with open(listing, "w") as out:
            out.write("\n".join(names) + "\n")
        # The same names on both command lines (the list would add its own
        # read to the CLI's side).
        command_cli = [str(cli), "--format=csv", *names]
        command_loop = [str(loop), *names]
        command_checks = [str(loop), "--checks", *names]
        cpu_seconds(command_cli)  # warm the page cache
        cpu_seconds(command_loop)
        invert = inversion_seconds(str(bench)) * args.files
        ratios, floor_ratios, cli_times, loop_times, check_times = [], [], [], [], []
        for _ in range(args.runs):
            c = cpu_seconds(command_cli)
            b = cpu_seconds(command_loop)
            k = cpu_seconds(command_checks)
            cli_times.append(c)
            loop_times.append(b)
            check_times.append(k)
            ratios.append(c / (b + invert))
            floor_ratios.append(c / (k + invert))
    per = 1e6 / args.files
    cli_median, loop_median = statistics.median(cli_times), statistics.median(loop_times)
    check_median = statistics.median(check_times)
    print(f"{args.files} five-record files, {args.runs} pairs, CPU time (user + system)")
    print(f"  duroridu-cli --format=csv   {cli_median * per:7.2f} us a file "
          f"(min {min(cli_times) * per:.2f}, max {max(cli_times) * per:.2f})")
    print(f"  bare read loop              {loop_median * per:7.2f} us a file "
          f"(min {min(loop_times) * per:.2f}, max {max(loop_times) * per:.2f})")
    print(f"  read loop with the checks   {check_median * per:7.2f} us a file "
          f"(min {min(check_times) * per:.2f}, max {max(check_times) * per:.2f}; fstat, flock, one read)")
    print(f"  exact inversion alone       {invert * per:7.2f} us a file (BM_InvertCanopyFiveRings, median)")
    print(f"  rest of duroridu-cli        {(cli_median - loop_median - invert) * per:7.2f} us a file, of which "
          f"{(check_median - loop_median) * per:.2f} the checks' system calls")
    print(f"ratio CLI / (loop + inversions): median {statistics.median(ratios):.3f}, "
          f"range {min(ratios):.3f} to {max(ratios):.3f} (goal: at most 1.3)")
    print(f"ratio CLI / (loop with the checks + inversions): median {statistics.median(floor_ratios):.3f}, "
          f"range {min(floor_ratios):.3f} to {max(floor_ratios):.3f}")


if __name__ == "__main__":
    main()
