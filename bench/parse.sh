#!/usr/bin/env bash
# Time and peak memory of the import and of `klio parse` with each choice of
# outputs, against a plain simdjson parse of the same input (bench_import's
# "plain" measurement), in one table:
#
#   plain     the plain simdjson parse (the parsing limit)
#   plain-int the same with bench_import's small-integer path for the
#             spectrum counts, as the importer reads them
#   check     klio check: the import alone
#   csv       klio parse --csv
#   lvb       klio parse --lvb
#   csv+lvj   klio parse --csv --lvj
#   all       klio parse --csv --lvj --lvb
#
# for each campaign given (a folder, or the name of a folder under
# bench/data); without one, every campaign of bench/data that the commands
# below make. The record mixes are GPS at 1 Hz (the generator's default) and
# GPS at 5 Hz with depth at 2 Hz (many small records), each with 512 and 1024
# channels:
#
#   for ch in 512 1024; do
#     python3 tools/gen_campaign.py bench/data/gps1_$ch --channels $ch --target-mb 300 --files 10
#     python3 tools/gen_campaign.py bench/data/gps5_$ch --channels $ch --target-mb 300 --files 10 --gps-interval-ms 200
#   done
#   bench/parse.sh [--runs N] [--overwrite] [--build DIR] [--out DIR] [CAMPAIGN...]
#       (defaults: 3 runs, fresh outputs, build, outputs in bench/data/out)
#
# --out puts the outputs in another folder: on another disk, or in /dev/shm to
# see what the parse costs without the disk's share (every output is flushed
# to the disk before it takes its name, so a slow disk shows in every figure
# that writes).
#
# The commands of a run alternate (plain, plain-int, check, csv, lvb, csv+lvj, all, then
# the next run), and each figure is the median of the runs. Each parse writes
# its outputs fresh (the previous files are removed before the clock starts),
# as a first parse of a campaign does; --overwrite leaves them, so that every
# run replaces the files of the one before. Before each command the file
# system settles what it owes for the ones before (sync), so that no command
# pays for removing or writing out the files of another.
#
# Columns: wall-clock seconds, MB/s of input, throughput as a fraction of the
# plain parse's and of the plain-int parse's (the plain parses time
# themselves, without starting the process), time as a multiple of the CSV parse's, CPU seconds, peak
# resident memory and its multiple of the CSV parse's. Seconds, MB/s, CPU and
# peak memory are medians over the runs; the fractions and multiples are the
# medians of each run's own (a command against the plain or CSV parse of the
# same run, moments apart), which a machine whose speed drifts moves less. The
# machine's load average is printed with the table: on a busy machine times
# spread, peak memory does not.
#
# Goals: klio parse --lvb at most 1.2 times the time of klio parse --csv and at
# most 1.1 times its peak memory; all three outputs at most 1.5 times the CSV
# parse; the import at least 0.85 and the CSV+LVJ parse at least 0.5 of the
# plain parse's throughput.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
runs=3
overwrite=0
build="$here/build"
out="$here/bench/data/out"
campaigns=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --runs=*) runs="${1#--runs=}"; shift ;;
    --overwrite) overwrite=1; shift ;;
    --build) build="$2"; shift 2 ;;
    --build=*) build="${1#--build=}"; shift ;;
    --out) out="$2"; shift 2 ;;
    --out=*) out="${1#--out=}"; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) campaigns+=("$1"); shift ;;
  esac
done
if [ ${#campaigns[@]} -eq 0 ]; then
  for name in gps1_512 gps1_1024 gps5_512 gps5_1024; do
    [ -d "$here/bench/data/$name" ] && campaigns+=("$here/bench/data/$name")
  done
fi
if [ ${#campaigns[@]} -eq 0 ]; then
  echo "No campaign in $here/bench/data; make them with the commands at the top of $0" >&2
  exit 2
fi
klio="$build/apps/klio/klio"
plain="$build/bench/bench_import"
for exe in "$klio" "$plain"; do
  if [ ! -x "$exe" ]; then
    echo "Missing $exe; build it with: cmake --build $build --target klio bench_import" >&2
    exit 2
  fi
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"

exec python3 - "$klio" "$plain" "$out" "$here/bench/data" "$runs" "$overwrite" "${campaigns[@]}" <<'PY'
import os, statistics, subprocess, sys, time

klio, plain, out, data, runs, overwrite = sys.argv[1:7]
runs, overwrite = int(runs), overwrite == "1"
modes = [
    ("plain", None),
    ("plain-int", None),
    ("check", ["check"]),
    ("csv", ["parse", "--csv"]),
    ("lvb", ["parse", "--lvb"]),
    ("csv+lvj", ["parse", "--csv", "--lvj"]),
    ("all", ["parse", "--csv", "--lvj", "--lvb"]),
]


def folder_of(name):
    if os.path.isdir(name):
        return name
    return os.path.join(data, name)


def run_plain(mode, folder):
    text = subprocess.run([plain, "--child", mode, folder], check=True, capture_output=True, text=True).stdout
    _, size, seconds, rss, _ = text.split()[:5]
    return int(size), float(seconds), None, int(rss)


def run_klio(args, folder):
    base = os.path.join(out, "parse")
    if args[0] == "parse":
        if not overwrite:
            for ext in (".csv", ".lvj", ".lvb"):
                if os.path.exists(base + ext):
                    os.remove(base + ext)
        args = args[:1] + [folder, "-o", base, "--yes"] + args[1:]
    else:
        args = args + [folder]
    # What the file system still owes for earlier runs (removed files, data
    # not yet on the disk) is settled before the clock starts, so that a run
    # does not pay for the one before it.
    os.sync()
    rss_file = os.path.join(out, "time.txt")
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", rss_file, klio] + args,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    # Status 1 means errors were reported (bad lines): the run still went
    # through and is measured; 2 means it did not.
    if done.returncode > 1:
        sys.exit(f"klio {' '.join(args)} failed with status {done.returncode}:\n{done.stderr}")
    rss, user, system = open(rss_file).read().split("\n")[-2].split()
    return None, seconds, float(user) + float(system), int(rss)


print(f"{runs} run(s) each, medians; outputs {'replacing the previous run' if overwrite else 'fresh'}; "
      f"load average before: {open('/proc/loadavg').read().split()[0:3]}")
for name in sys.argv[7:]:
    folder = folder_of(name)
    samples = {m: [] for m, _ in modes}
    size = 0
    for _ in range(runs):
        for mode, args in modes:
            if args is None:
                size, seconds, cpu, rss = run_plain(mode, folder)
            else:
                _, seconds, cpu, rss = run_klio(list(args), folder)
            samples[mode].append((seconds, cpu, rss))
    mb = size / 1e6

    def median_of(mode, field):
        return statistics.median(sample[field] for sample in samples[mode])

    def median_ratio(top, bottom, field):
        return statistics.median(t[field] / b[field] for t, b in zip(samples[top], samples[bottom]))

    print(f"\n{os.path.basename(os.path.normpath(folder))}: {mb:.1f} MB, load average after: "
          f"{open('/proc/loadavg').read().split()[0:3]}")
    print(f"{'':9} {'seconds':>8} {'MB/s':>7} {'x plain':>8} {'x int':>6} {'x csv':>6} {'CPU s':>6} "
          f"{'peak MB':>8} {'x csv':>6}")
    for mode, _ in modes:
        s = median_of(mode, 0)
        cpu_text = f"{median_of(mode, 1):6.2f}" if samples[mode][0][1] is not None else f"{'':6}"
        print(f"{mode:9} {s:8.3f} {mb / s:7.1f} {median_ratio('plain', mode, 0):8.2f} "
              f"{median_ratio('plain-int', mode, 0):6.2f} {median_ratio(mode, 'csv', 0):6.2f} {cpu_text} "
              f"{median_of(mode, 2) / 1024:8.1f} {median_ratio(mode, 'csv', 2):6.2f}")
PY
