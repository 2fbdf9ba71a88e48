#!/usr/bin/env python3
"""klio qc and klio parse --qc on generated campaigns: every fault the generator
injects (faults.csv) gives a flag of its kind at its rows, a clean campaign gives
none, an LVB project gives the flags of its folder, and parse --qc writes the
files of klio qc.

Usage: test_klio_qc.py PATH_TO_KLIO PROJECT_SOURCE_DIR
"""

import csv
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

KLIO = None
# A build without the plotting layer (no Qt) refuses --png and --svg.
PICTURES = not os.environ.get("KLIO_NO_PICTURES")
SOURCE = None
TMP = None

# Rows a flag may lie off the truth: the gain is found per group of spectra of
# at least 60 s of live time, a turn of the probe is seen once it has gone back 1 m.
TOLERANCE = {"gain-jump": 70, "repeat-section": 25}
KIND = {"gap": "gap", "dead-time": "dead-time", "gps-dropout": "gps", "gain-jump": "gain",
        "count-rate-spike": "count-rate", "repeat-section": "depth"}


def generate(name, *options):
    folder = os.path.join(TMP, name)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), folder,
                    "--minutes", "20", "--quiet", *options], check=True)
    return folder


def klio(*args):
    return subprocess.run([KLIO, *args], capture_output=True, text=True)


def without_display():
    """The environment of a terminal without any display (no X, no Wayland,
    no Qt platform chosen)."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


def report(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class KlioQc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clean = generate("clean")
        cls.faulty = generate("faulty", "--faults", "all")
        with open(os.path.join(cls.faulty, "faults.csv")) as f:
            cls.truth = list(csv.DictReader(f))

    def qc(self, source, out):
        os.makedirs(out, exist_ok=True)
        return klio("qc", source, "-o", out + "/")

    def test_clean_campaign_has_no_problem(self):
        out = os.path.join(TMP, "qc-clean")
        r = self.qc(self.clean, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        rep = report(os.path.join(out, "clean.qc.json"))
        self.assertEqual(rep["campaign"], "clean")
        self.assertEqual(rep["problems"], 0)
        # One pause of the logger in each of the three files, information only.
        self.assertEqual([f["kind"] for f in rep["flags"]], ["pause"] * 3)
        self.assertIn("pause: 3 (information; first ", r.stderr)
        self.assertIn("1170 rows, no problem flagged (", r.stderr)
        self.assertIn("report written to " + os.path.join(out, "clean.qc.json"), r.stderr)
        self.assertEqual(rep["rows"], 1200 - 30)
        self.assertTrue(rep["span"]["start"].startswith("2020-01-01T08:00:01."))
        self.assertTrue(rep["span"]["start"].endswith("Z"))
        for name in ("count_rate", "k40", "live_fraction", "gain", "lat", "ground_speed", "depth"):
            self.assertIn(name, rep["stats"])
        self.assertLess(abs(rep["stats"]["gain"]["mean"] - 0.6), 0.02)
        self.assertGreater(rep["stats"]["live_fraction"]["min"], 0.99)

    def test_every_fault_is_flagged_at_its_rows_and_nothing_else(self):
        out = os.path.join(TMP, "qc-faulty")
        r = self.qc(self.faulty, out)
        self.assertEqual(r.returncode, 1, r.stderr)
        flags = report(os.path.join(out, "faulty.qc.json"))["flags"]
        for fault in self.truth:
            kind = KIND[fault["kind"]]
            first, last = int(fault["first_row"]), int(fault["last_row"])
            tol = TOLERANCE.get(fault["kind"], 0)
            mine = [f for f in flags if f["kind"] == kind
                    and f["last_row"] >= first - tol and f["first_row"] <= last + tol]
            self.assertTrue(mine, "%s: no %s flag near rows %d..%d" % (fault["kind"], kind, first, last))
            if fault["kind"] == "repeat-section":
                # Down to the first turn, up to the second, down again.
                self.assertEqual([f["reason"] for f in mine], ["down", "up", "down"])
                self.assertLessEqual(abs(mine[1]["first_row"] - first), 3)
                self.assertLessEqual(abs(mine[1]["last_row"] - last), 3)
            elif fault["kind"] == "gain-jump":
                self.assertTrue(any(f["first_row"] <= first + tol and f["last_row"] >= first for f in mine))
            else:
                self.assertEqual(len(mine), 1, fault["kind"])
                self.assertEqual((mine[0]["first_row"], mine[0]["last_row"]), (first, last), fault["kind"])
        # No problem flag away from the faults.
        for f in flags:
            if f["kind"] in ("pause", "depth"):
                continue
            near = [t for t in self.truth
                    if f["last_row"] >= int(t["first_row"]) - TOLERANCE.get(t["kind"], 0)
                    and f["first_row"] <= int(t["last_row"]) + TOLERANCE.get(t["kind"], 0)]
            self.assertTrue(near, "unexpected flag %s" % f)
        self.assertIn("gap: 1 (problem; first ", r.stderr)
        self.assertIn("dead-time: 1 (problem; first ", r.stderr)

    def test_parse_qc_writes_the_files_of_qc_and_its_lvb_gives_the_same_flags(self):
        qc_out = os.path.join(TMP, "qc-same")
        os.makedirs(qc_out)
        pictures = ["--png", "--svg"] if PICTURES else []
        r = klio("qc", self.faulty, "-o", qc_out + "/", *pictures)
        self.assertEqual(r.returncode, 1, r.stderr)
        # The quick look takes the LVB export's gains, after the last output
        # or beside the exports that follow it; without an LVB output it
        # finds the gains itself, beside the exports after the first.
        for outputs, beside in ((["--lvb"], True), (["--lvj", "--lvb", "--csv", "--geojson"], True),
                                (["--csv", "--lvj"], True)):
            with self.subTest(outputs=outputs):
                parse_out = os.path.join(TMP, "parse-same" + "".join(outputs))
                os.makedirs(parse_out)
                r = klio("parse", self.faulty, "-o", parse_out + "/", *outputs, "--qc", *pictures)
                self.assertEqual(r.returncode, 1, r.stderr)  # a problem flagged; the parse itself went well
                self.assertEqual("s beside the exports)" in r.stderr, beside, r.stderr)
                for name in ["faulty.qc.json"] + (["faulty.qc.png", "faulty.qc.svg"] if PICTURES else []):
                    with open(os.path.join(qc_out, name), "rb") as a, open(os.path.join(parse_out, name), "rb") as b:
                        self.assertEqual(a.read(), b.read(), name)
        parse_out = os.path.join(TMP, "parse-same--lvb")

        lvb_out = os.path.join(TMP, "qc-lvb")
        r = self.qc(os.path.join(parse_out, "faulty.lvb"), lvb_out)
        self.assertEqual(r.returncode, 1, r.stderr)
        from_folder = report(os.path.join(qc_out, "faulty.qc.json"))
        from_lvb = report(os.path.join(lvb_out, "faulty.qc.json"))
        # An LVB file keeps no pause markers: its pauses are gaps.
        for f in from_folder["flags"]:
            if f["kind"] == "pause":
                f["kind"] = "gap"
        self.assertEqual(from_lvb["flags"], from_folder["flags"])
        self.assertEqual(from_lvb["stats"], from_folder["stats"])

    def test_pictures_of_the_page_are_written_without_a_display(self):
        out = os.path.join(TMP, "qc-pictures")
        os.makedirs(out)
        r = subprocess.run([KLIO, "qc", self.faulty, "-o", out + "/", "--png", "--svg"], capture_output=True,
                           text=True, env=without_display(), timeout=300)
        if not PICTURES:
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn("no plotting layer for --png and --svg", r.stderr)
            self.assertEqual(os.listdir(out), [])
            return
        self.assertEqual(r.returncode, 1, r.stderr)
        png_path = os.path.join(out, "faulty.qc.png")
        svg_path = os.path.join(out, "faulty.qc.svg")
        self.assertIn("page drawn to " + png_path, r.stderr)
        self.assertIn("page drawn to " + svg_path, r.stderr)
        with open(png_path, "rb") as f:
            png = f.read()
        # The signature, then the header chunk with the page's width and height.
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(png[12:16], b"IHDR")
        self.assertEqual(struct.unpack(">II", png[16:24]), (1600, 1200))

        svg = ElementTree.parse(svg_path).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        self.assertEqual(svg.tag, ns + "svg")
        self.assertEqual(svg.get("viewBox"), "0 0 1600 1200")
        texts = {(t.text or "").strip() for t in svg.iter(ns + "text")}
        # The strips (a borehole: depth and logging speed), the summed
        # spectrum on a log axis, the depth log, and the flag kinds found.
        for text in ("Quick look: faulty", "Count rate:", "Windows:", "K-40", "U-238", "Th-232", "Live time:",
                     "Gain:", "Depth:", "Logging speed:", "Summed spectrum", "Depth log", "gap 1",
                     "dead-time 1", "count-rate 1"):
            self.assertIn(text, texts)
        self.assertTrue({"1", "10", "100", "1000"} <= texts, "decades on the spectrum's count axis")
        # The flags shaded across the strips: the gap's red, the dead-time burst's orange.
        fills = {(g.get("fill"), g.get("fill-opacity")) for g in svg.iter(ns + "g")}
        self.assertTrue(any(f == "#d62728" for f, _ in fills), fills)
        self.assertTrue(any(f == "#ff7f0e" and o not in (None, "1") for f, o in fills), fills)

    def test_bad_input_and_thresholds(self):
        self.assertEqual(klio("qc", os.path.join(TMP, "missing")).returncode, 2)
        self.assertEqual(klio("qc", self.clean, "--min-live-fraction", "2").returncode, 2)
        # A stricter threshold turns the clean campaign's live time into a problem.
        out = os.path.join(TMP, "qc-strict")
        os.makedirs(out)
        r = klio("qc", self.clean, "-o", os.path.join(out, "x.csv"), "--min-live-fraction", "0.9999")
        self.assertEqual(r.returncode, 1, r.stderr)
        rep = report(os.path.join(out, "x.qc.json"))
        self.assertEqual(rep["thresholds"]["min_live_fraction"], 0.9999)
        self.assertIn("dead-time", [f["kind"] for f in rep["flags"]])


if __name__ == "__main__":
    KLIO = os.path.abspath(sys.argv[1])
    SOURCE = os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    with tempfile.TemporaryDirectory() as tmp:
        TMP = tmp
        unittest.main()
