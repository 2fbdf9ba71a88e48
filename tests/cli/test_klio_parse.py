#!/usr/bin/env python3
"""klio parse on a generated campaign: the CSV loads with the csv module and
with pandas, one row per spectrum outside the pauses, the expected columns;
the LVJ loads as JSON; a second parse writes the same CSV byte for byte;
existing files are kept without a terminal unless --yes.

Usage: test_klio_parse.py PATH_TO_KLIO PATH_TO_SOURCE_TREE
"""

import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

KLIO = None
SOURCE = None

COLUMNS = [
    "Timestamp", "Spectrum (cnts)", "Livetime (s)", "Realtime (s)", "Total (cnts)", "K40 (Bq/kg)",
    "U238 (Bq/kg)", "Th232 (Bq/kg)", "Cs137 (Bq/kg)", "Date (UTM)", "Lat (degree)", "Lon (degree)",
    "Height (meter)", "HeightMSL (meter)", "noSat", "hDOP", "Depth (m)", "Speed (m/s)",
]


class ParseCampaign(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="klio-cli-parse-")
        cls.campaign = os.path.join(cls.tmp.name, "survey.2023")
        subprocess.run(
            [sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), cls.campaign, "--seed", "7",
             "--spectra", "120", "--files", "2", "--channels", "1024", "--quiet"],
            check=True)
        with open(os.path.join(cls.campaign, "truth.csv"), newline="") as f:
            cls.truth = [r for r in csv.DictReader(f) if r["paused"] == "0"]
        cls.first = cls.parse("run", "--csv", "--lvj")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def parse(cls, base, *options, stdin=subprocess.DEVNULL):
        out = os.path.join(cls.tmp.name, "out", base)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        return subprocess.run([KLIO, "parse", cls.campaign, "-o", out, *options], stdin=stdin,
                              capture_output=True, text=True, cwd=cls.tmp.name)

    def path(self, name):
        return os.path.join(self.tmp.name, "out", name)

    def test_memo_and_status(self):
        r = self.first
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], "Determining default configuration.")
        self.assertEqual(lines[-4:], ["Importing done.", "Synchronizing done.", "Exporting to run.lvj done.",
                                      "Exporting to run.csv done."])
        # No terminal: no progress bar, only the closing summary.
        self.assertNotIn("\r", r.stderr)
        self.assertEqual(r.stderr.splitlines()[0], "Summary:")

    def test_csv_with_the_csv_module(self):
        with open(self.path("run.csv"), "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b",\r\n"))
        rows = list(csv.reader(io.StringIO(data.decode("cp1252"), newline="")))
        self.assertEqual(rows[0], COLUMNS)
        self.assertEqual(len(rows) - 1, len(self.truth))
        for row, truth in zip(rows[1:], self.truth):
            self.assertEqual(len(row), len(COLUMNS) + 1)  # the final delimiter
            self.assertEqual(row[-1], "")
            self.assertAlmostEqual(float(row[0]), float(truth["time"]), places=7)
            channels = row[1].split(";")
            self.assertEqual(len(channels), 1024)
            self.assertEqual(sum(int(c) for c in channels), int(truth["total"]))
            self.assertEqual(row[4], truth["total"])

    def test_csv_with_pandas(self):
        # pandas comes from the Debian package (./test.sh installs it); the
        # interpreter running this test may be another one without it.
        check = (
            "import json, sys, pandas\n"
            "f = pandas.read_csv(sys.argv[1], index_col=False, encoding='cp1252')\n"
            "print(json.dumps({'columns': list(f.columns), 'total': [int(v) for v in f['Total (cnts)']],\n"
            "                  'depth_missing': bool(f['Depth (m)'].isna().any())}))\n")
        result = None
        for python in (sys.executable, "/usr/bin/python3"):
            if not os.path.exists(python):
                continue
            r = subprocess.run([python, "-c", check, self.path("run.csv")], capture_output=True, text=True)
            if r.returncode == 0:
                result = json.loads(r.stdout)
                break
            if "No module named 'pandas'" not in r.stderr:
                self.fail(r.stderr)
        self.assertIsNotNone(result, "pandas is not installed (./test.sh installs python3-pandas)")
        self.assertEqual(result["columns"], COLUMNS)
        self.assertEqual(result["total"], [int(t["total"]) for t in self.truth])
        self.assertFalse(result["depth_missing"])

    def test_lvj_loads_as_json(self):
        with open(self.path("run.lvj"), "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"]\r\n}"))
        doc = json.loads(data.decode("ascii"))
        self.assertEqual(doc["file_content"], "LumvarProject")
        self.assertEqual(doc["file_version"], "1.0")
        self.assertEqual(len(doc["measurements"]), len(self.truth))
        for key in ("sets", "sensors", "units", "quantities"):
            self.assertEqual([r["id"] for r in doc[key]], list(range(len(doc[key]))), key)
        self.assertEqual(len(doc["ocf_files"]), 1)

    def test_second_parse_is_byte_identical(self):
        again = self.parse("again", "--csv")
        self.assertEqual(again.returncode, 0, again.stderr)
        with open(self.path("run.csv"), "rb") as a, open(self.path("again.csv"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_rebinned_tab_separated(self):
        r = self.parse("tab", "--delimiter", "tab", "--spectrum-length", "512", "--no-round")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("tab.csv"), newline="", encoding="cp1252") as f:
            rows = list(csv.reader(f, delimiter="\t"))
        for row in rows[1:]:
            channels = row[1].split(",")
            self.assertEqual(len(channels), 512)  # pair sums keep the format "0."
            self.assertEqual(sum(int(c) for c in channels), int(row[4]))

    def test_existing_files_are_kept_without_a_terminal(self):
        first = self.parse("kept", "--csv")
        self.assertEqual(first.returncode, 0, first.stderr)
        with open(self.path("kept.csv"), "wb") as f:
            f.write(b"old")
        declined = self.parse("kept", "--csv")
        self.assertEqual(declined.returncode, 2)
        self.assertIn("already exists", declined.stderr)
        with open(self.path("kept.csv"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        forced = self.parse("kept", "--csv", "--yes")
        self.assertEqual(forced.returncode, 0, forced.stderr)
        with open(self.path("kept.csv"), "rb") as f:
            self.assertTrue(f.read().startswith(b"Timestamp,"))

    def test_lvb_alone_and_with_the_others(self):
        r = self.parse("alone", "--lvb")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-1], "Exporting to alone.lvb done.")
        self.assertTrue(os.path.exists(self.path("alone.lvb")))
        self.assertFalse(os.path.exists(self.path("alone.csv")))
        r = self.parse("all", "--csv", "--lvb", "--lvj")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-3:], ["Exporting to all.lvj done.", "Exporting to all.lvb done.",
                                                      "Exporting to all.csv done."])
        with open(self.path("alone.lvb"), "rb") as a, open(self.path("all.lvb"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        # One row per unpaused spectrum, each with its gain.
        r = subprocess.run([KLIO, "lvb", self.path("all.lvb"), "--json"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        summary = json.loads(r.stdout)
        self.assertEqual(summary["rows"], len(self.truth))
        self.assertEqual(summary["columns"][:2], ["Spectrum No", "Timestamp"])
        self.assertEqual(summary["columns"][-1], "Stab")
        r = subprocess.run([KLIO, "lvb", self.path("all.lvb")], capture_output=True, text=True)
        self.assertIn("Gains (column Stab): %d rows, %d stabilized, 0 tagged\n" % (len(self.truth), len(self.truth)),
                      r.stdout)

    def test_default_name_and_bad_arguments(self):
        r = subprocess.run([KLIO, "parse", self.campaign, "--lvj"], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, cwd=self.tmp.name)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.tmp.name, "survey.2023.lvj")))
        for bad in (["--delimiter", "pipe"], ["--spectrum-length", "100"], ["--max-gap", "-1"],
                    ["--max-gap", "soon"], ["--max-gap", "nan"]):
            r = subprocess.run([KLIO, "parse", self.campaign, *bad], stdin=subprocess.DEVNULL,
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 2, bad)
            if bad[0] == "--max-gap":
                self.assertEqual(r.stderr, "klio parse: --max-gap must be a number of seconds >= 0\n")
        r = subprocess.run([KLIO, "parse", os.path.join(self.tmp.name, "missing")], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        r = self.parse("t", "--template", "no such template")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, "")  # the reasons of an abort go to standard error
        self.assertEqual(r.stderr.splitlines(), ["Invalid template.", "Parsing aborted."])


SYSTEM = '[{"Hostname":"logger-01","OrvaneID":"0042","objectVersion":"1.0","CarrierVersion":"2.1","PSUVersion":"1.3"}]'
SENSOR = ('[{"classID":"%s","eID":"%s","objectVersion":"1.0","sensorConfig":{},"sensorMeasures":[{"measureLabel":'
          '"%s","measureDescriptor":"","measureType":"%s","measureUnit":"u","measureUnitEx":"unit(u)",'
          '"measureAccuracy":1}]}]')
SPECTRO_A = SENSOR % ("Spectrometer", "SPECTRO_2878", "Spectrum", "array")
SPECTRO_B = SENSOR % ("Spectrometer", "SPECTRO_3001", "Spectrum", "array")
DEPTH = SENSOR % ("DepthCounter", "DEPTH_0417", "Depth", "number")
LINES = {
    "depth": '[{"eID":"DEPTH_0417","vT":1577865600000,"v":{"Depth":1.0}}]',
    "spectrum": '[{"eID":"SPECTRO_2878","vT":1577865601000,"v":{"Spectrum":[1,2,3,4]}}]',
    "depth later": '[{"eID":"DEPTH_0417","vT":1577865602000,"v":{"Depth":2.0}}]',
}


class RunsThatStopEarly(unittest.TestCase):
    """Which stream each line of a run that stops before importing goes to,
    and its exit status: the reasons on standard error, 2."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="klio-cli-stop-")

    def tearDown(self):
        self.tmp.cleanup()

    def folder(self, name, *lines):
        path = os.path.join(self.tmp.name, name)
        os.makedirs(path)
        with open(os.path.join(path, "a.json"), "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def test_abort_reasons(self):
        cases = [
            (self.folder("multi", SYSTEM, SPECTRO_A, SPECTRO_B, DEPTH, LINES["depth"], LINES["spectrum"]), [],
             ["Determining default configuration."],
             ["Multi sensor system detected, unable to automatically create a template.",
              "Please select a template from the list.", "Parsing aborted."]),
            (self.folder("nospectra", SYSTEM, DEPTH, LINES["depth"]), [],
             ["Determining default configuration."],
             ["Failed to automatically create a template.", "Please select a template from the list.",
              "Parsing aborted."]),
            (self.folder("notemplate", SYSTEM, SPECTRO_A, LINES["spectrum"]), ["--template", "missing"],
             [], ["Invalid template.", "Parsing aborted."]),
        ]
        for folder, options, stdout, stderr in cases:
            with self.subTest(folder=os.path.basename(folder)):
                r = subprocess.run([KLIO, "parse", folder, "-o", os.path.join(self.tmp.name, "out.csv"), *options],
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout.splitlines(), stdout)
                self.assertEqual(r.stderr.splitlines(), stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "out.csv")))

    def test_an_output_kept_without_a_terminal(self):
        folder = self.folder("one", SYSTEM, SPECTRO_A, DEPTH, LINES["depth"], LINES["spectrum"], LINES["depth later"])
        base = os.path.join(self.tmp.name, "one.csv")
        with open(base, "w") as f:
            f.write("old")
        r = subprocess.run([KLIO, "parse", folder, "-o", base, "--csv", "--lvj"], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            "Determining default configuration.", "3 measurements imported from file a.json.", "Importing done.",
            "Synchronizing done.", "Exporting to one.lvj done."])
        err = r.stderr.splitlines()
        self.assertEqual(err[0], "klio parse: The file one.csv already exists! Do you want to overwrite this file? "
                                 "No (not a terminal; --yes overwrites)")
        self.assertEqual(err[1:5], ["Summary:", "  Files read: 1, measurements imported: 3",
                                    "  Kept:    %s (it exists; --yes overwrites)" % base,
                                    "  Written: %s (1 rows)" % os.path.join(self.tmp.name, "one.lvj")])
        with open(base) as f:
            self.assertEqual(f.read(), "old")


if __name__ == "__main__":
    KLIO = os.path.abspath(sys.argv.pop(1))
    SOURCE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
