#!/usr/bin/env python3
"""The LVB export's stabilized gains on generated campaigns with a known injected
gain (truth.csv), in four scenarios that give different figures: 512-channel
spectra (seed 11); 1024-channel spectra, rebinned to 512 by pairs, of another seed;
1000-channel spectra, whose rebinning to 512 shares channels, with a 1024-channel
calibration; and a gain drifting 24 times faster than the default. Per row (one
512-channel spectrum) the gain of the "Stab" column must agree with the injected
gain to a median error of 0.001 and a 99th percentile of 0.003 (the fast drift:
bounds of its own, see there), on the rows of full groups (the short last group is
left out). A campaign of flat noise spectra tags every row with reason 4.

Usage: test_lvb_gain.py PATH_TO_KLIO SOURCE_DIR
"""

import csv
import json
import os
import subprocess
import sys
import tempfile
import unittest

KLIO = None
SOURCE = None
MINUTES = 40


def percentile(sorted_values, q):
    if not sorted_values:
        return float("nan")
    k = min(len(sorted_values) - 1, max(0, int(round(q * (len(sorted_values) - 1)))))
    return sorted_values[k]


class LvbGain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="klio-lvb-gain-")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def campaign(self, name, *options, seed=11):
        """Generates the campaign, parses it to an LVB file and returns the table
        (as CSV rows), the JSON summary and the truth rows by time stamp."""
        folder = os.path.join(self.tmp.name, name)
        subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), folder,
                        "--seed", str(seed), "--minutes", str(MINUTES), "--files", "2", "--quiet", *options],
                       check=True)
        out = os.path.join(self.tmp.name, name + ".lvb")
        r = subprocess.run([KLIO, "parse", folder, "-o", out, "--lvb", "--yes"], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        table = os.path.join(self.tmp.name, name + ".table.csv")
        r = subprocess.run([KLIO, "lvb", out, "--json", "--table-csv", table], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        summary = json.loads(r.stdout)
        with open(table, newline="", encoding="cp1252") as f:
            reader = csv.reader(f)
            header = next(reader)
            # Each line starts with the row index, which has no title.
            rows = [dict(zip(header, line[1:])) for line in reader]
        with open(os.path.join(folder, "truth.csv"), newline="") as f:
            truth = {int(t["vT"]): t for t in csv.DictReader(f) if t["paused"] == "0"}
        return rows, summary, truth

    def check_gains(self, name, *options, seed=11, median_bound=0.001, p99_bound=0.003):
        """Checks the gains and returns the sorted errors."""
        rows, summary, truth = self.campaign(name, *options, seed=seed)
        self.assertEqual(len(rows), len(truth))
        self.assertEqual(summary["tags"]["tagged"], 0, name)
        self.assertEqual(summary["spectra"]["stabValid"], len(rows), name)
        # The rows of the last group share its gain; leave them out.
        last = rows[-1]["Stab"]
        end = len(rows)
        while end > 0 and rows[end - 1]["Stab"] == last:
            end -= 1
        self.assertGreater(end, len(rows) * 0.9, name)
        errors = []
        for row in rows[:end]:
            vt = int(round((float(row["Timestamp"]) - 25569.0) * 86400000.0))
            t = truth.get(vt)
            self.assertIsNotNone(t, "no truth for %s" % row["Timestamp"])
            errors.append(abs(float(row["Stab"]) - float(t["gain"])))
        errors.sort()
        median, p99 = percentile(errors, 0.5), percentile(errors, 0.99)
        print("%s: %d rows, median error %.5f, p99 %.5f, max %.5f" % (name, len(errors), median, p99, errors[-1]),
              file=sys.stderr)
        self.assertLessEqual(median, median_bound, name)
        self.assertLessEqual(p99, p99_bound, name)
        return errors

    def test_512_channels(self):
        self.check_gains("c512", "--channels", "512")

    def test_1024_channels_of_another_seed(self):
        # Rebinned by pairs: with seed 11 these would be the 512-channel figures
        # to the last digit, so another seed makes it a case of its own.
        self.check_gains("c1024", "--channels", "1024", seed=23)

    def test_1000_channels_1024_channel_calibration(self):
        # 1000 channels onto 512 share source channels between output channels.
        self.check_gains("c1000", "--channels", "1000", "--calibration-channels", "1024")

    def test_fast_drift(self):
        # A 9 % drift over a 15-minute period: up to 0.023 gain a minute, while a
        # stretch of 10 000 counts and 60 s of live time lasts over a minute, so
        # one gain per stretch cannot follow every row. The bounds are those of
        # following the drift stretch by stretch: a constant gain at the edges
        # of a stretch misses by half its change over the stretch.
        self.check_gains("drift", "--channels", "512", "--drift", "0.09", "--drift-period-min", "15",
                         median_bound=0.006, p99_bound=0.02)

    def test_flat_noise_is_tagged(self):
        rows, summary, _truth = self.campaign("noise", "--channels", "1024", "--flat-noise")
        self.assertGreater(len(rows), 0)
        self.assertEqual(summary["tags"], {"valid": 0, "tagged": len(rows), "reasons": {"4": len(rows)}})
        self.assertEqual(summary["spectra"]["stabValid"], 0)
        # Every group failed: the calibration's gain stays in every row.
        self.assertEqual({row["Stab"] for row in rows}, {rows[0]["Stab"]})
        self.assertAlmostEqual(float(rows[0]["Stab"]), summary["calibration"]["stabPars"][1], places=6)


if __name__ == "__main__":
    KLIO = os.path.abspath(sys.argv.pop(1))
    SOURCE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
