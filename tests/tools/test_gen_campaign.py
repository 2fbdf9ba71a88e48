#!/usr/bin/env python3
"""Checks the campaign generator: cipher, record forms, encodings, side files,
determinism, and that the spectra follow the calibration at the recorded gain."""

import csv
import filecmp
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, "..", "..", "tools"))
SCRIPT = os.path.join(TOOLS, "gen_campaign.py")
sys.path.insert(0, TOOLS)

import gen_campaign as gc  # noqa: E402

HEX_LINE = re.compile(r"^[0-9A-F]+$")


def run_gen(outdir, *opts):
    subprocess.run([sys.executable, SCRIPT, outdir, "--quiet"] + list(opts), check=True)


def slurp(path):
    with open(path, "rb") as f:
        return f.read()


def read_lines(path):
    """Decodes by byte-order mark and splits on CR, LF or CR LF; keeps empty lines."""
    raw = slurp(path)
    if raw.startswith(b"\xef\xbb\xbf"):
        text, enc = raw[3:].decode("utf-8"), "utf8"
    elif raw.startswith(b"\xff\xfe"):
        text, enc = raw[2:].decode("utf-16-le"), "utf16le"
    elif raw.startswith(b"\xfe\xff"):
        text, enc = raw[2:].decode("utf-16-be"), "utf16be"
    else:
        text, enc = raw.decode("utf-8"), "none"
    lines = re.split(r"\r\n|\r|\n", text)
    if lines and lines[-1] == "":
        lines.pop()
    return lines, enc


def nonempty(lines):
    return [ln for ln in lines if ln]


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def record_kind(rec):
    """The record kinds in the order the reader tests them."""
    if rec.get("eID") == "MARKER":
        return "marker"
    if isinstance(rec.get("v"), dict):
        return "measurement"
    if "classID" in rec:
        return "sensor"
    if "Hostname" in rec:
        return "system"
    if "encrypted_ocf_string" in rec:
        return "calibration"
    return "unknown"


class CipherTest(unittest.TestCase):
    def test_known_bytes_and_round_trip(self):
        # Worked by hand: 0x41 ^ 0x4A = 0x0B; k = ((0x0B + 0x4A3F) * 52845 + 22719)
        # mod 65536 = 0x8641; 0x42 ^ 0x86 = 0xC4.  With K2: 0x5D, then 0x7D.
        self.assertEqual(gc.encipher(b"AB", gc.K1), "0BC4")
        self.assertEqual(gc.encipher(b"AB", gc.K2), "5D7D")
        text = '[{"a":"\u00e9 text","n":[1,2.5]}]'.encode("utf-8")
        for key in (gc.K1, gc.K2):
            hexed = gc.encipher(text, key)
            self.assertRegex(hexed, HEX_LINE)
            self.assertEqual(gc.decipher(hexed, key), text)
        self.assertNotEqual(gc.decipher(gc.encipher(text, gc.K1), gc.K2), text)

    def test_decipher_rejects_malformed_text(self):
        for bad in ("0BC", "0BCG", "0B C4", "zz"):
            self.assertIsNone(gc.decipher(bad, gc.K1), bad)


class CampaignTest(unittest.TestCase):
    """One small campaign with every irregularity switched on."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="gen_campaign_")
        cls.out = os.path.join(cls.tmp, "c")
        cls.cal = os.path.join(cls.tmp, "cal", "calibration.txt")
        run_gen(cls.out, "--seed", "11", "--files", "3", "--spectra", "90",
                "--channels", "1024", "--bad-lines", "--blank-lines", "--bom", "mixed",
                "--eol", "crlf", "--non-ascii", "--enciphered-file", "--foreign-file",
                "--write-calibration", cls.cal)
        cls.files = read_csv(os.path.join(cls.out, "files.csv"))
        cls.truth = read_csv(os.path.join(cls.out, "truth.csv"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_folder_holds_the_listed_files_in_time_order(self):
        jsons = sorted(n for n in os.listdir(self.out) if n.endswith(".json"))
        self.assertEqual(jsons, [f["file"] for f in self.files])
        self.assertEqual([f["kind"] for f in self.files],
                         ["normal", "normal", "normal", "enciphered", "foreign"])
        self.assertEqual([f["encoding"] for f in self.files],
                         ["none", "utf8", "utf16le", "utf16be", "none"])
        self.assertEqual(sum(int(f["spectra"]) for f in self.files[:3]), 90)
        self.assertEqual(len(self.truth), 90)

    def test_regular_files_have_the_logger_record_forms(self):
        for info in self.files[:3]:
            lines, enc = read_lines(os.path.join(self.out, info["file"]))
            self.assertEqual(enc, info["encoding"])
            self.assertIn("", lines)        # blank lines were scattered
            lines = nonempty(lines)
            self.assertEqual(len(lines), int(info["lines"]))
            bad = {int(n) for n in info["bad_line_numbers"].split()}
            self.assertEqual(len(bad), 7)
            kinds = []
            sensors = {}
            for nr, line in enumerate(lines, 1):
                if nr in bad:
                    continue
                arr = json.loads(line)
                self.assertIsInstance(arr, list)
                rec = arr[0]
                kind = record_kind(rec)
                kinds.append(kind)
                if kind == "sensor":
                    sensors[rec["eID"]] = rec
                    self.assertIn("sensorConfig", rec)
                elif kind == "measurement":
                    self.assertIsInstance(rec["vT"], int)
                    self.assertGreater(rec["vT"], 0)
                    self.assertIn(rec["eID"], sensors)
                    labels = {m["measureLabel"] for m in
                              sensors[rec["eID"]].get("sensorMeasures", [])}
                    self.assertLessEqual(set(rec["v"]), labels)
                    for val in rec["v"].values():
                        self.assertTrue(isinstance(val, (int, float)) or
                                        all(isinstance(x, int) for x in val))
                elif kind == "marker":
                    self.assertEqual(rec["v"]["type"], "startStop")
                    self.assertIn(rec["v"]["value"], ("start", "stop"))
                else:
                    self.assertIn(kind, ("system", "calibration"))
            self.assertEqual(kinds[:6], ["system", "calibration", "sensor", "sensor",
                                         "sensor", "sensor"])
            self.assertEqual(kinds.count("marker"), 3)   # start, pause stop, pause start
            spectro = sensors[gc.SPECTRO_EID]
            self.assertEqual(spectro["classID"], "Spectrometer")
            self.assertEqual(spectro["sensorConfig"]["MCAconfig"]["Channels"], 1024)
            units = {m["measureLabel"]: (m["measureUnit"], m["measureUnitEx"])
                     for m in spectro["sensorMeasures"]}
            self.assertEqual(units["Spectrum"], ("cnts", "count(s)"))
            self.assertEqual(units["Livetime"], ("s", "second(s)"))
            for label in ("K40", "U238", "Th232", "Cs137"):
                self.assertEqual(units[label], ("Bq/kg", "Bequerelperkilogram"))
            self.assertEqual(sensors["GPS_external"]["classID"], "GPS")
            self.assertIn("SPECTRO_sum", sensors)

    def test_spectra_match_truth(self):
        by_file = {}
        for t in self.truth:
            by_file.setdefault(t["file"], []).append(t)
        for info in self.files[:3]:
            lines = nonempty(read_lines(os.path.join(self.out, info["file"]))[0])
            rows = by_file[info["file"]]
            self.assertEqual(len(rows), int(info["spectra"]))
            self.assertEqual(sum(int(r["paused"]) for r in rows),
                             int(info["paused_spectra"]))
            for r in rows:
                rec = json.loads(lines[int(r["line"]) - 1])[0]
                self.assertEqual(rec["eID"], gc.SPECTRO_EID)
                self.assertEqual(rec["vT"], int(r["vT"]))
                v = rec["v"]
                self.assertEqual(len(v["Spectrum"]), 1024)
                self.assertEqual(sum(v["Spectrum"]), v["Total"])
                self.assertEqual(v["Total"], int(r["total"]))
                self.assertAlmostEqual(v["Livetime"], float(r["livetime"]))
                self.assertAlmostEqual(float(r["gain_native"]), float(r["gain"]) / 2,
                                       places=5)
                self.assertAlmostEqual(float(r["time"]),
                                       int(r["vT"]) / 86400000.0 + 25569, places=8)

    def test_bad_lines_are_the_listed_kinds(self):
        for info in self.files[:3]:
            lines = nonempty(read_lines(os.path.join(self.out, info["file"]))[0])
            got = {"Invalid data": 0, "Unknown data": 0, "Invalid timestamp": 0}
            for nr in map(int, info["bad_line_numbers"].split()):
                line = lines[nr - 1]
                self.assertFalse(HEX_LINE.match(line))   # never taken for a cipher
                try:
                    val = json.loads(line)
                except ValueError:
                    got["Invalid data"] += 1
                    continue
                if not isinstance(val, list) or not val:
                    got["Invalid data"] += 1
                elif record_kind(val[0]) == "unknown":
                    got["Unknown data"] += 1
                elif val[0].get("vT") == 0:
                    got["Invalid timestamp"] += 1
                else:
                    self.assertIn("abc", val[0]["v"]["Spectrum"])
                    got["Invalid data"] += 1
            self.assertEqual(got, {"Invalid data": int(info["invalid_data"]),
                                   "Unknown data": int(info["unknown_data"]),
                                   "Invalid timestamp": int(info["invalid_timestamp"])})
            self.assertEqual(got, {"Invalid data": 5, "Unknown data": 1,
                                   "Invalid timestamp": 1})

    def test_enciphered_and_foreign_files(self):
        enc = self.files[3]
        lines = nonempty(read_lines(os.path.join(self.out, enc["file"]))[0])
        for line in lines:
            self.assertRegex(line, HEX_LINE)
            self.assertIsInstance(json.loads(gc.decipher(line, gc.K1)), list)
        first = json.loads(gc.decipher(lines[0], gc.K1))[0]
        self.assertNotIn("FToolDiameter", first)     # not a bare calibration line
        foreign = nonempty(read_lines(os.path.join(self.out, self.files[4]["file"]))[0])
        own = json.loads(nonempty(read_lines(
            os.path.join(self.out, self.files[0]["file"]))[0])[0])[0]
        other = json.loads(foreign[0])[0]
        self.assertEqual(set(other), set(own))
        self.assertNotEqual(other, own)

    def test_calibration_text(self):
        plain = slurp(self.cal)
        self.assertEqual(gc.decipher(slurp(self.cal + ".enc").decode("ascii"), gc.K1),
                         plain)
        lines = nonempty(read_lines(os.path.join(self.out, self.files[0]["file"]))[0])
        rec = json.loads(lines[1])[0]
        self.assertEqual(gc.decipher(rec["encrypted_ocf_string"], gc.K1), plain)
        cal = json.loads(plain)
        self.assertEqual(list(cal), [
            "FDetectorID", "FOcfGUID", "FCalibrationData", "FMCAChannels", "FStabPar",
            "FAnalysisWindow", "FNuclideNames", "FNuclideCodes", "FNuclideCts",
            "FNuclideSpectra", "FLengthES", "FScalingFactors", "FResolution",
            "FDetectorType", "FStabInterval", "FToolDiameter"])
        self.assertNotIn(b" ", plain.split(b'"FNuclideCodes"')[1])  # compact form
        self.assertEqual(cal["FNuclideCodes"], [19040, 92238, 90232])
        self.assertEqual(cal["FNuclideNames"], ["40-K", "238-U", "232-Th"])
        self.assertEqual(cal["FMCAChannels"], 512)
        self.assertEqual(cal["FLengthES"], 300)
        self.assertEqual([len(s["Counts"]) for s in cal["FNuclideSpectra"]], [300] * 3)
        lo, hi = cal["FStabInterval"]
        self.assertTrue(lo < cal["FStabPar"][1] < hi)
        # The strongest bin of each standard spectrum in the window is its main line:
        # 1460.8 keV for K-40, 609 keV for U-238 (Bi-214), 583 or 2614 keV for Th-232.
        w0, w1 = cal["FAnalysisWindow"]
        peaks = []
        for s in cal["FNuclideSpectra"]:
            c = s["Counts"]
            peaks.append(max(range(w0 + 20, w1), key=lambda j: c[j]))
        self.assertIn(peaks[0], (145, 146))
        self.assertIn(peaks[1], (60, 61))
        self.assertIn(peaks[2], (57, 58, 261))


class LegacyTest(unittest.TestCase):
    def test_older_layout(self):
        with tempfile.TemporaryDirectory() as tmp:
            run_gen(tmp, "--seed", "4", "--files", "1", "--spectra", "30", "--legacy")
            name = [n for n in os.listdir(tmp) if n.endswith(".json")][0]
            lines = nonempty(read_lines(os.path.join(tmp, name))[0])
            arr = json.loads(gc.decipher(lines[0], gc.K1))
            self.assertEqual(len(arr), 1)
            self.assertIn("FToolDiameter", arr[0])
            recs = [json.loads(ln)[0] for ln in lines[1:]]
            self.assertFalse(any("classID" in r for r in recs))
            bore = [r for r in recs if r.get("eID") == "BoreHoleMeasurement"]
            self.assertEqual(len(bore), 30)
            for r in bore:
                self.assertEqual(r["MSGUID"], gc.MSGUID)
                self.assertEqual(len(r["v"]["AConc"]), 4)
                self.assertEqual(len(r["v"]["SConc"]), 4)
                self.assertEqual(sum(r["v"]["StabSpectrum"]), r["v"]["Total"])
            self.assertTrue(any(r.get("eID") == "GPS_external" for r in recs))
            ext = [r for r in recs if r.get("eID") == "JSON_external"]
            self.assertTrue(ext)
            self.assertIsInstance(ext[0]["v"]["data"], dict)


class DeterminismTest(unittest.TestCase):
    def test_same_seed_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            a, b, c = (os.path.join(tmp, x) for x in "abc")
            opts = ["--files", "2", "--spectra", "20", "--bad-lines", "--blank-lines"]
            run_gen(a, "--seed", "9", *opts)
            run_gen(b, "--seed", "9", *opts)
            run_gen(c, "--seed", "10", *opts)
            names = sorted(os.listdir(a))
            self.assertEqual(names, sorted(os.listdir(b)))
            match, mismatch, errors = filecmp.cmpfiles(a, b, names, shallow=False)
            self.assertEqual((mismatch, errors), ([], []))
            jsons = [n for n in names if n.endswith(".json")]
            match, _mm, _err = filecmp.cmpfiles(a, c, jsons, shallow=False)
            self.assertEqual(match, [])


class FaultsTest(unittest.TestCase):
    """--faults changes the campaign only where each fault lies, as faults.csv says."""

    def test_faults_and_their_truth(self):
        with tempfile.TemporaryDirectory() as tmp:
            clean, faulty = os.path.join(tmp, "clean"), os.path.join(tmp, "faulty")
            run_gen(clean, "--spectra", "700")
            run_gen(faulty, "--spectra", "700", "--faults", "all")
            self.assertFalse(os.path.exists(os.path.join(clean, "faults.csv")))
            faults = {f["kind"]: f for f in read_csv(os.path.join(faulty, "faults.csv"))}
            self.assertEqual(sorted(faults), sorted(gc.FAULTS))
            span = {k: (int(f["start_vT"]), int(f["end_vT"])) for k, f in faults.items()}
            a = {int(r["vT"]): r for r in read_csv(os.path.join(clean, "truth.csv"))}
            b = {int(r["vT"]): r for r in read_csv(os.path.join(faulty, "truth.csv"))}
            # Before the first fault the spectra are the same.
            first = min(s for s, _e in span.values())
            self.assertEqual([a[t] for t in a if t < first], [b[t] for t in b if t < first])
            # The gap: its 30 spectra are missing, and nothing else.
            gap = span["gap"]
            self.assertEqual(sorted(set(a) - set(b)), sorted(t for t in a if gap[0] <= t < gap[1]))
            self.assertEqual(len(a) - len(b), 30)
            self.assertEqual(set(b) - set(a), set())
            for t, r in b.items():
                dead = span["dead-time"][0] <= t < span["dead-time"][1]
                self.assertEqual(r["livetime"], "0.600" if dead else a[t]["livetime"])
                jumped = t >= span["gain-jump"][0]
                self.assertAlmostEqual(float(r["gain"]), float(a[t]["gain"]) * (1.08 if jumped else 1), 5)
            # The repeat section: 3 m back up in 60 s, down again in 60 s, then on.
            rep = span["repeat-section"]
            depth = {t: float(r["depth"]) for t, r in b.items()}
            turn = max(t for t in depth if t <= rep[0])
            back = min(t for t in depth if t >= rep[0] + 60000)
            self.assertAlmostEqual(depth[back], depth[turn] - 3.0, 1)
            # The drop-out: no GPS fix inside it, fixes around it.
            fixes = []
            for name in sorted(os.listdir(faulty)):
                if name.endswith(".json"):
                    lines, _enc = read_lines(os.path.join(faulty, name))
                    fixes += [json.loads(ln)[0]["vT"] for ln in nonempty(lines) if '"GPS_external","vT"' in ln]
            drop = span["gps-dropout"]
            self.assertEqual([t for t in fixes if drop[0] <= t < drop[1]], [])
            self.assertTrue(any(drop[0] - 1000 <= t < drop[0] for t in fixes))
            # The rows: the gap's two rows around it, 20 rows of dead time, 5 of the spike.
            rows = sorted(t for t, r in b.items() if r["paused"] == "0")
            f = faults["gap"]
            self.assertEqual((rows[int(f["first_row"])] < gap[0], rows[int(f["last_row"])] >= gap[1]), (True, True))
            self.assertEqual(int(f["last_row"]) - int(f["first_row"]), 1)
            for kind, n in (("dead-time", 20), ("count-rate-spike", 5)):
                f = faults[kind]
                self.assertEqual(int(f["last_row"]) - int(f["first_row"]) + 1, n, kind)
                self.assertGreaterEqual(rows[int(f["first_row"])], span[kind][0], kind)

    def test_faults_need_a_long_enough_campaign(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = subprocess.run([sys.executable, SCRIPT, tmp, "--quiet", "--spectra", "100", "--faults", "gap"],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 2)
            r = subprocess.run([sys.executable, SCRIPT, tmp, "--quiet", "--faults", "nonsense"],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 2)
            self.assertIn("unknown fault", r.stderr)


class GainTest(unittest.TestCase):
    """Maps a summed spectrum onto the 300 energy bins the way the stabilization does
    and fits the standard spectra: the best gain must be the recorded true gain."""

    def test_spectra_follow_the_calibration_at_the_true_gain(self):
        with tempfile.TemporaryDirectory() as tmp:
            run_gen(tmp, "--seed", "6", "--files", "1", "--spectra", "60",
                    "--gain", "0.62", "--rate-scale", "2")
            truth = read_csv(os.path.join(tmp, "truth.csv"))
            lines = nonempty(read_lines(os.path.join(tmp, truth[0]["file"]))[0])
            cal = json.loads(gc.decipher(json.loads(lines[1])[0]["encrypted_ocf_string"],
                                         gc.K1))
            h = [0.0] * 512
            for r in truth:
                for i, v in enumerate(json.loads(lines[int(r["line"]) - 1])[0]["v"]
                                      ["Spectrum"]):
                    h[i] += v
            true_gain = sum(float(r["gain"]) for r in truth) / len(truth)
            trials = [round(true_gain + d * 0.002, 4) for d in range(-10, 11)]
            chis = [chi2(cal, energy_spectrum(cal, h, g)) for g in trials]
            best = trials[chis.index(min(chis))]
            self.assertLess(abs(best - true_gain), 0.0025)
            self.assertLess(min(chis) * 2, chis[0])
            self.assertLess(min(chis) * 2, chis[-1])


def energy_spectrum(cal, h, gain):
    a0, _a1, a2 = cal["FStabPar"]
    n = cal["FMCAChannels"]
    out = [0.0] * 300
    i = j = 0
    low, high, width, bin_hi = a0, a0 + gain + a2, gain + a2, 1.0
    while True:
        if bin_hi > high:
            out[j] += (high - low) * h[i] / width
            i += 1
            if i >= n - 1:
                break
            low, high = high, a0 + gain * (i + 1) + a2 * (i + 1) ** 2
            width = high - low
        else:
            out[j] += (bin_hi - low) * h[i] / width
            j += 1
            if j >= 299:
                break
            low, bin_hi = bin_hi, j + 1.0
    return out


def chi2(cal, e):
    """Weighted least squares of the standard spectra over the analysis window (two
    weighting passes, the second with 1/sqrt(fitted))."""
    lo, hi = cal["FAnalysisWindow"]
    ss = [s["Counts"] for s in cal["FNuclideSpectra"]]
    rows = range(lo, hi + 1)
    w = {r: 1.0 for r in rows}
    fitted = {}
    for _ in range(2):
        m = [[sum(ss[a][r] * ss[b][r] * w[r] ** 2 for r in rows) for b in range(3)]
             for a in range(3)]
        v = [sum(ss[a][r] * e[r] * w[r] ** 2 for r in rows) for a in range(3)]
        x = solve(m, v)
        fitted = {r: sum(ss[k][r] * x[k] for k in range(3)) for r in rows}
        w = {r: (1 / math.sqrt(fitted[r]) if fitted[r] >= 1 else 1.0) for r in rows}
    return sum((fitted[r] - e[r]) ** 2 / abs(fitted[r]) for r in rows
               if abs(fitted[r]) > 1e-14)


def solve(m, v):
    n = len(v)
    m = [row[:] + [v[i]] for i, row in enumerate(m)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                m[r] = [a - f * b for a, b in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


if __name__ == "__main__":
    unittest.main(verbosity=1)
