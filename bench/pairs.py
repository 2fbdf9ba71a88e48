#!/usr/bin/env python3
"""Two commands timed in turn, their ratio taken pair by pair.

    bench/pairs.py [-n RUNS] [--warmup N] [--prepare-a CMD] [--prepare-b CMD]
                   --vs 'COMMAND_B' -- COMMAND_A [ARG ...]

A and B run in turn (A B A B ...) RUNS times each (default 8) after N
warm-up runs of each (default 1, not counted). Each run is timed from outside,
as a whole process: wall seconds from its start to its exit, CPU seconds
(user + system) and peak resident memory as the system accounts them for the
finished child (a shell that execs its command is that command). The ratio
A / B is taken for each pair, run i of A against run i of B moments apart, so
that a machine whose speed drifts moves it less than it moves either command;
every figure is printed as min, median and max: quote the median.

COMMAND_B is one string, split as a shell splits words; neither command gets a
shell (write sh -c '...' for one that needs it). --prepare-a and --prepare-b
name a shell command run before each run of A or of B, outside the clock: the
removal of the outputs of the run before, say, which would otherwise be timed
with the command (freeing 800 MB of files takes this kind of machine a quarter
of a second). Standard input is empty and both output streams are thrown
away. A peak reads no lower than this script's own (about 15 MB): the child
starts as a copy of it. Exit status: 0 when every run was made (a command's
own exit status is reported, not acted on), 2 for bad arguments or a command
that cannot be started.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv, prepare):
    if prepare:
        subprocess.run(prepare, shell=True, check=False)
    quiet = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
             (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
             (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.monotonic()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=quiet)
    # wait4 gives the finished child's own accounting (ru_maxrss in KiB on Linux).
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    return {
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "peak": usage.ru_maxrss / 1024.0,
        "status": os.waitstatus_to_exitcode(status),
    }


def spread(values):
    return min(values), statistics.median(values), max(values)


def main():
    parser = argparse.ArgumentParser(
        description="Two commands timed in turn, their ratio taken pair by pair.",
        usage="%(prog)s [-n RUNS] [--warmup N] [--prepare-a CMD] [--prepare-b CMD] --vs 'COMMAND_B' -- COMMAND_A ...",
    )
    parser.add_argument("-n", "--runs", type=int, default=8)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--prepare-a", default="")
    parser.add_argument("--prepare-b", default="")
    parser.add_argument("--vs", required=True, help="command B, one string")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="command A, after --")
    args = parser.parse_args()
    command_a = args.command[1:] if args.command[:1] == ["--"] else args.command
    command_b = shlex.split(args.vs)
    if not command_a or not command_b or args.runs < 1 or args.warmup < 0:
        parser.error("give --vs 'COMMAND_B', then -- COMMAND_A, and at least one run")

    try:
        runs_a, runs_b = measure(args, command_a, command_b)
    except OSError as e:
        print(f"pairs.py: cannot run a command: {e}", file=sys.stderr)
        return 2
    report(args, runs_a, runs_b)
    return 0


def measure(args, command_a, command_b):
    for _ in range(args.warmup):
        run_once(command_a, args.prepare_a)
        run_once(command_b, args.prepare_b)
    runs_a, runs_b = [], []
    for _ in range(args.runs):
        runs_a.append(run_once(command_a, args.prepare_a))
        runs_b.append(run_once(command_b, args.prepare_b))
    return runs_a, runs_b


def report(args, runs_a, runs_b):
    load = open("/proc/loadavg").read().split()[:3] if os.path.exists("/proc/loadavg") else []
    print(f"{args.runs} pairs, load average after: {' '.join(load)}")
    for name, runs in (("A", runs_a), ("B", runs_b)):
        statuses = sorted({r["status"] for r in runs})
        print(f"{name} exit status {', '.join(str(s) for s in statuses)}")
    print(f"{'':14} {'min':>10} {'median':>10} {'max':>10}")
    for name, runs in (("A", runs_a), ("B", runs_b)):
        for field, unit in (("wall", "s"), ("cpu", "s"), ("peak", "MiB")):
            low, mid, high = spread([r[field] for r in runs])
            print(f"{name + ' ' + field + ' ' + unit:14} {low:10.3f} {mid:10.3f} {high:10.3f}")
    for field in ("wall", "cpu", "peak"):
        low, mid, high = spread([a[field] / b[field] for a, b in zip(runs_a, runs_b) if b[field] > 0])
        print(f"{'A/B ' + field:14} {low:10.4f} {mid:10.4f} {high:10.4f}")


if __name__ == "__main__":
    sys.exit(main())
