#!/usr/bin/env python3
"""klio lvb: exit codes, the keys of --json and --table-csv, on LVB files
written byte by byte here.

Usage: test_klio_lvb.py PATH_TO_KLIO
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

KLIO = None


def table(names, rows, col_major, tags=None):
    block = b"".join(n.encode("ascii") + b"\r\n" for n in names)
    out = struct.pack("<Hi", 4098, len(block)) + block + struct.pack("<ii", len(names), rows)
    out += b"".join(struct.pack("<d", v) for v in col_major)
    tags = tags or []
    for r in range(rows):
        out += bytes(tags[r]) if r < len(tags) else b"\0\0\0\0"
    return out


def spectrum(ts, live, a1, valid, channels):
    out = struct.pack("<idffBi", 1325, ts, live, a1, 1 if valid else 0, len(channels))
    return out + b"".join(struct.pack("<f", c) for c in channels)


def lvb_bytes():
    out = table(["Depth", "TC"], 2, [1.0, 2.0, 100.0, 200.0], [(0xFF, 0, 0, 0), (0xFF, 0xFF, 4, 0)])
    out += struct.pack("<iii", 1242, 0, 0)
    out += b"\0" * 3600
    out += struct.pack("<iii", 1258, 4, 2)
    out += spectrum(45000.0, 1.0, 0.5, True, [1, 2, 3, 4])
    out += spectrum(45000.1, 1.0, 0.75, False, [1, 2, 3, 4])
    out += table(["Depth", "TC", "40-K"], 0, [])
    out += struct.pack("<iidi", 1, 1, 45000.5, 2)
    out += struct.pack("<i", 7) + b"U\0n\0k\0n" + struct.pack("<i", 3) + b"H\0i"
    out += struct.pack("<i", 5) + b"F\0I\0T"
    out += table(["x"], 1, [7.0])
    out += b"JSON STARTS HERE"
    out += (b'{"FDetectorID":"DET-1","FMCAChannels":512,"FStabPar":[0,0.5,0],'
            b'"FAnalysisWindow":[30,280],"FNuclideNames":["40-K"],"FNuclideCodes":[19040],'
            b'"FNuclideCts":[1],"FNuclideSpectra":[{"Counts":[' + b",".join([b"1"] * 300) + b']}],'
            b'"FScalingFactors":[1],"FStabInterval":[0.4,0.8],"FDetectorType":0,"FToolDiameter":96}')
    return out


def run(*args):
    return subprocess.run([KLIO, "lvb", *args], capture_output=True, text=True)


class KlioLvb(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "a.lvb")
        with open(self.path, "wb") as f:
            f.write(lvb_bytes())

    def tearDown(self):
        self.dir.cleanup()

    def test_json_summary(self):
        r = run(self.path, "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        s = json.loads(r.stdout)
        self.assertEqual(list(s), ["version", "columns", "rows", "tags", "spectra", "calibration",
                                   "output", "extensions", "log"])
        self.assertEqual(s["version"], 1242)
        self.assertEqual(s["columns"], ["Depth", "TC"])
        self.assertEqual(s["rows"], 2)
        self.assertEqual(s["tags"], {"valid": 2, "tagged": 1, "reasons": {"4": 1}})
        self.assertEqual(s["spectra"], {"count": 2, "channels": 4, "stabValid": 1,
                                        "A1": {"first": 0.5, "last": 0.75, "min": 0.5, "max": 0.75}})
        cal = s["calibration"]
        self.assertEqual(cal["detectorID"], "DET-1")
        self.assertEqual(cal["nuclideNames"], ["40-K"])
        self.assertEqual(cal["nuclideCodes"], [19040])
        self.assertEqual(cal["analysisWindow"], [30, 280])
        self.assertEqual(cal["stabInterval"], [struct.unpack("<f", struct.pack("<f", 0.4))[0],
                                               struct.unpack("<f", struct.pack("<f", 0.8))[0]])
        self.assertEqual(cal["stabPars"], [0, 0.5, 0])
        self.assertIs(cal["valid"], True)
        self.assertEqual(s["output"], {"columns": ["Depth", "TC", "40-K"]})
        self.assertEqual(s["extensions"], ["FIT"])
        self.assertEqual(s["log"], [{"time": 45000.5, "kind": "Error", "event": "Hi"}])

    def test_text_summary_and_csv(self):
        csv = os.path.join(self.dir.name, "t.csv")
        r = run(self.path, "--table-csv", csv)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("LVB version: 1242", r.stdout)
        self.assertIn("Calibration: detector DET-1", r.stdout)
        with open(csv, "rb") as f:
            self.assertEqual(f.read(), b"Depth,TC\r\n0,1,100\r\n1,2,200\r\n")

    def test_table_csv_that_is_the_lvb_file_is_refused(self):
        """The output is the input itself, a link to it or a hard link of it:
        refused before anything is written, the LVB file kept."""
        original = lvb_bytes()
        link = os.path.join(self.dir.name, "link.csv")
        os.symlink(self.path, link)
        hard = os.path.join(self.dir.name, "hard.csv")
        os.link(self.path, hard)
        for out in (self.path, link, hard):
            with self.subTest(out=out):
                r = run(self.path, "--table-csv", out)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, "klio lvb: cannot write %s: it is the LVB file %s itself\n" % (
                    out, self.path))
                with open(self.path, "rb") as f:
                    self.assertEqual(f.read(), original)
        self.assertTrue(os.path.islink(link))

    def test_damaged_file(self):
        data = lvb_bytes()
        with open(self.path, "wb") as f:
            f.write(data[:80 + 3600])  # ends inside the spectra
        r = run(self.path, "--json")
        self.assertEqual(r.returncode, 1)
        self.assertIn("part 8 (spectra)", r.stderr)
        s = json.loads(r.stdout)
        self.assertEqual(s["rows"], 2)
        self.assertIsNone(s["spectra"])
        self.assertIsNone(s["calibration"])

    def test_unreadable_calibration(self):
        data = lvb_bytes()
        cut = data.index(b"JSON STARTS HERE") + 16
        with open(self.path, "wb") as f:
            f.write(data[:cut] + b"no calibration here")
        r = run(self.path)
        self.assertEqual(r.returncode, 1)
        self.assertIn("part 13 (calibration)", r.stderr)

    def test_file_cut_inside_its_calibration(self):
        # The calibration block as the writer writes it: the binary form of
        # version 1005, then the marker and the text. Cut after the binary
        # form, inside the marker or right after it, the file is cut.
        data = lvb_bytes()
        at = data.index(b"JSON STARTS HERE")
        binary = (struct.pack("<ii", 1005, 5) + b"DET-1" + struct.pack("<ii", 0, 512) +
                  struct.pack("<fff", 0, 0.5, 0) + struct.pack("<ii", 30, 280) + b"\0" * 8 +
                  struct.pack("<ii", 0, 0) + struct.pack("<fffifff", 1, 2, 3, 0, 0, 0.4, 0.8) +
                  b"\0" * 4 + struct.pack("<i", 96))
        whole = data[:at] + binary + data[at:]
        with open(self.path, "wb") as f:
            f.write(whole)
        self.assertEqual(run(self.path).returncode, 0)
        for cut in (0, 8, 16):
            with self.subTest(cut=cut):
                with open(self.path, "wb") as f:
                    f.write(whole[:at + len(binary) + cut])
                r = run(self.path, "--json")
                self.assertEqual(r.returncode, 1)
                self.assertIn("part 13 (calibration): Stream read error", r.stderr)
                self.assertIsNone(json.loads(r.stdout)["calibration"])

    def test_not_an_lvb_file(self):
        # (what the path is, exit status, what stderr says); nothing on stdout.
        text = os.path.join(self.dir.name, "notes.csv")
        with open(text, "w") as f:
            f.write("Timestamp,Depth\n45000.5,1.0\n")
        empty = os.path.join(self.dir.name, "empty.lvb")
        open(empty, "wb").close()
        fifo = os.path.join(self.dir.name, "fifo.lvb")
        os.mkfifo(fifo)
        for path, status, says in ((self.dir.name, 2, " is a folder, not an LVB file"),
                                   (text, 1, " is not an LVB file ("),
                                   (empty, 1, " is not an LVB file ("),
                                   (os.path.join(self.dir.name, "missing.lvb"), 2, " does not exist"),
                                   ("/dev/zero", 2, " is not a regular file"),
                                   (fifo, 2, " is not a regular file")):
            with self.subTest(path=path):
                r = run(path)
                self.assertEqual(r.returncode, status)
                self.assertIn(path + says, r.stderr)
                self.assertEqual(r.stdout, "")

    def test_version1_table_is_refused_and_the_file_kept(self):
        # The old text form of a table converts itself in place: as the table
        # of an LVB file it is refused, and the file inspected stays as it was.
        names = b"title\r\nDepth\r\nTC\r\n"
        old = struct.pack("<HHiiiiii", 1, 0, 0, 0, 0, 3, 3, 0) + struct.pack("<iB", len(names), 0) + names
        for r in range(2):
            row = b"row\r\n%d\r\n%d\r\n" % (r + 1, 100 * (r + 1))
            old += struct.pack("<iB", len(row), 0) + row
        data = old + lvb_bytes()[len(table(["Depth", "TC"], 2, [0] * 4)):]
        with open(self.path, "wb") as f:
            f.write(data)
        os.chmod(self.path, 0o444)
        r = run(self.path, "--json")
        self.assertEqual(r.returncode, 1)
        self.assertIn("(Error in TLVB.serializeFromStream: the table is stored in the old "
                      "version 1 table form, which cannot be embedded)", r.stderr)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_bad_arguments(self):
        self.assertEqual(run(os.path.join(self.dir.name, "missing.lvb")).returncode, 2)
        self.assertEqual(run().returncode, 2)
        self.assertEqual(run(self.path, "--no-such-option").returncode, 2)


if __name__ == "__main__":
    KLIO = sys.argv.pop(1)
    unittest.main()
