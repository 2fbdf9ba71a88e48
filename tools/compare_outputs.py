#!/usr/bin/env python3
"""Whether two builds of klio write the same outputs.

Generates, into a temporary folder, the campaigns that the test suite
generates and a set of 512- and 1024-channel campaigns (gains from low to
high, drift, flat noise, a calibration of other channel count), parses each
with both klio executables into CSV, LVJ and LVB, and compares the files: CSV
and LVB byte by byte, LVJ byte by byte apart from its "date" member. Prints
one line per campaign and output; exit status 1 when any output differs.
A check run by hand before and after a change meant to leave the outputs as
they are (a few minutes on two cores).

Usage: tools/compare_outputs.py KLIO_BEFORE KLIO_AFTER [--only NAME...]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

TOOLS = os.path.dirname(os.path.abspath(__file__))

# name: options of gen_campaign.py
CAMPAIGNS = {
    # as the tests generate them
    "tests-seed11": ["--seed", "11", "--minutes", "2", "--files", "2"],
    "tests-bad-lines": ["--seed", "7", "--minutes", "1", "--files", "2", "--bad-lines", "--enciphered-file"],
    "tests-1024": ["--seed", "11", "--spectra", "120", "--files", "2", "--channels", "1024"],
    "tests-90-spectra": ["--seed", "11", "--files", "3", "--spectra", "90"],
    # gains and channel counts
    "512-gain-0.35": ["--seed", "21", "--minutes", "10", "--gain", "0.35"],
    "512-gain-0.6": ["--seed", "22", "--minutes", "10"],
    "512-gain-1.2": ["--seed", "23", "--minutes", "10", "--gain", "1.2"],
    "512-gain-2.5": ["--seed", "24", "--minutes", "10", "--gain", "2.5"],
    "512-drift": ["--seed", "25", "--minutes", "20", "--drift", "0.15", "--drift-period-min", "5"],
    "512-flat-noise": ["--seed", "26", "--minutes", "5", "--flat-noise"],
    "512-low-rate": ["--seed", "27", "--minutes", "10", "--rate-scale", "0.05"],
    "512-few-counts": ["--seed", "28", "--minutes", "5", "--rate-scale", "0.0001"],
    "1024-gain-0.6": ["--seed", "31", "--minutes", "10", "--channels", "1024"],
    "1024-gain-0.3": ["--seed", "32", "--minutes", "10", "--channels", "1024", "--gain", "0.3"],
    "1024-gain-1.5": ["--seed", "33", "--minutes", "10", "--channels", "1024", "--gain", "1.5"],
    "1024-gain-3": ["--seed", "37", "--minutes", "10", "--channels", "1024", "--gain", "3"],
    "1024-drift": ["--seed", "34", "--minutes", "20", "--channels", "1024", "--drift", "0.15"],
    "1024-calibration-1024": ["--seed", "35", "--minutes", "10", "--channels", "1024",
                              "--calibration-channels", "1024"],
    "512-calibration-1024": ["--seed", "36", "--minutes", "10", "--calibration-channels", "1024"],
}

DATE = re.compile(rb'"date":-?[0-9]+,')


def parse(klio, folder, out):
    os.makedirs(out, exist_ok=True)
    r = subprocess.run([klio, "parse", folder, "-o", out + "/", "--csv", "--lvj", "--lvb", "--yes"],
                       stdin=subprocess.DEVNULL, capture_output=True)
    return r.returncode


def read(path, strip_date):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    return DATE.sub(b'"date":0,', data, count=1) if strip_date else data


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("--only", nargs="*", help="campaign names")
    a = p.parse_args()
    differ = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, options in CAMPAIGNS.items():
            if a.only and name not in a.only:
                continue
            folder = os.path.join(tmp, name)
            subprocess.run([sys.executable, os.path.join(TOOLS, "gen_campaign.py"), folder, "--quiet", *options],
                           check=True)
            status = [parse(os.path.abspath(k), folder, os.path.join(tmp, "out-" + side))
                      for side, k in (("before", a.before), ("after", a.after))]
            for ext in ("csv", "lvj", "lvb"):
                files = [read(os.path.join(tmp, "out-" + side, name + "." + ext), ext == "lvj")
                         for side in ("before", "after")]
                same = files[0] == files[1] and files[0] is not None
                differ += not same
                size = len(files[1]) if files[1] is not None else -1
                print("%-24s %s %10d bytes  exit %d/%d  %s" % (name, ext, size, status[0], status[1],
                                                             "same" if same else "DIFFERENT"))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
