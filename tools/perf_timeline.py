#!/usr/bin/env python3
"""Which threads of a run were busy when, from a `perf record` profile.

Prints one line per time slice (default 0.05 s): for each thread that was
sampled in it, its number of samples and the function most of them were in.
With perf's default sampling rate a busy core gives about rate x slice
samples, so a thread's count shows how much of a core it had: a way to see
which stage waits for which (the synchronization beside the gain search, the
export's passes) without building anything special.

Usage:
    perf record -F 2000 -g -o /tmp/run.data build/apps/klio/klio parse C -o OUT/p --yes --lvb
    tools/perf_timeline.py /tmp/run.data [SLICE_SECONDS]
"""

import collections
import re
import subprocess
import sys


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    data = sys.argv[1]
    width = float(sys.argv[2]) if len(sys.argv) > 2 else 0.05
    out = subprocess.run(["perf", "script", "-i", data, "-F", "tid,time,ip,sym", "-G"],
                         capture_output=True, text=True, check=True).stdout
    samples = []
    for line in out.splitlines():
        m = re.match(r"\s*(\d+)\s+([\d.]+):\s+(\S+)\s*(.*)", line)
        if m:
            samples.append((int(m.group(1)), float(m.group(2)), m.group(4).strip() or m.group(3)))
    if not samples:
        print("no samples", file=sys.stderr)
        return 1
    start = min(s[1] for s in samples)
    first_seen = {}
    for tid, t, _ in samples:
        first_seen.setdefault(tid, t)
    tids = sorted(first_seen, key=first_seen.get)
    slices = collections.defaultdict(collections.Counter)
    for tid, t, sym in samples:
        slices[(int((t - start) / width), tid)][sym] += 1
    count = int((max(s[1] for s in samples) - start) / width) + 1
    print("threads in order of their first sample:", " ".join(str(t) for t in tids))
    for i in range(count):
        parts = []
        for tid in tids:
            c = slices.get((i, tid))
            if c:
                sym, _ = c.most_common(1)[0]
                parts.append(f"{tid}: {sum(c.values()):3d} {sym[:40]}")
        print(f"{i * width:6.2f}  " + " | ".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
