#!/usr/bin/env python3
"""klio parse --geojson --kml --gdf --xyz on a generated campaign: GDAL reads
the GeoJSON and the KML (feature counts, field names, values as in the CSV);
a reader of ASEG-GDF2 written here from the standard's description of DEFN
records and fixed-format data records reads .dfn/.dat back to the CSV's
values, spectrum included; a reader of Geosoft XYZ does the same for the XYZ
file. Survey lines are checked against lines worked out here from the
campaign's own pause markers and spectrum times.

Usage: test_klio_parse_formats.py PATH_TO_KLIO PATH_TO_SOURCE_TREE
"""

import csv
import glob
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

KLIO = None
SOURCE = None
TMP = None
CAMPAIGN = None
OUT = None


def setUpModule():
    global TMP, CAMPAIGN, OUT
    TMP = tempfile.TemporaryDirectory(prefix="klio-cli-formats-")
    CAMPAIGN = os.path.join(TMP.name, "survey")
    OUT = os.path.join(TMP.name, "out")
    os.mkdir(OUT)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), "--quiet", CAMPAIGN,
                    "--channels", "1024", "--minutes", "4", "--files", "3", "--seed", "24"], check=True)


def tearDownModule():
    TMP.cleanup()


def klio(*args):
    return subprocess.run([KLIO, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)


def parse(base, *options):
    r = klio("parse", CAMPAIGN, "-o", base, "--csv", "--yes", *options)
    if r.returncode != 0:
        raise AssertionError(r.stdout + r.stderr)
    return r


def read_csv(path):
    """The CSV export: header titles, and rows as dicts (every data line ends
    with the delimiter, so the last field is empty)."""
    with open(path, newline="", encoding="cp1252") as f:
        lines = list(csv.reader(f))
    titles = lines[0]
    rows = []
    for line in lines[1:]:
        rows.append(dict(zip(titles, line[:len(titles)])))
    return titles, rows


def csv_spectrum(row):
    return [float(v) for v in row["Spectrum (cnts)"].split(";")]


def days_to_date_seconds(days):
    """Days since 1899-12-30 to (YYYYMMDD, seconds after midnight)."""
    import datetime
    whole = int(days // 1)
    seconds = round((days - whole) * 86400.0, 3)
    date = datetime.date(1899, 12, 30) + datetime.timedelta(days=whole)
    return date.year * 10000 + date.month * 100 + date.day, seconds


def expected_lines(csv_rows):
    """Survey lines from the campaign itself: a new line after a pause
    marker ("stop" or "start") and after an interval of more than three times
    the median spectrum interval that is at least 2 s."""
    markers = []
    for path in glob.glob(os.path.join(CAMPAIGN, "*.json")):
        with open(path, encoding="utf-8", errors="replace") as f:
            for text in f:
                text = text.strip()
                if '"MARKER"' not in text:
                    continue
                record = json.loads(text)[0]
                v = record.get("v", {})
                if v.get("type") == "startStop" and v.get("value") in ("stop", "start") and "vT" in record:
                    markers.append(record["vT"] / 86400000.0 + 25569.0)
    times = [float(r["Timestamp"]) for r in csv_rows]
    intervals = sorted((b - a) * 86400.0 for a, b in zip(times, times[1:]))
    n = len(intervals)
    median = intervals[n // 2] if n % 2 else (intervals[n // 2 - 1] + intervals[n // 2]) / 2
    lines, line = [], 1
    for i, t in enumerate(times):
        if i > 0:
            gap = (t - times[i - 1]) * 86400.0
            # Timestamps in the CSV have 8 decimals of a day (< 1 ms).
            new = gap >= 2.0 and gap > 3 * median + 0.002
            new = new or any(times[i - 1] + 1e-8 < m <= t + 1e-8 for m in markers)
            if new:
                line += 1
        lines.append(line)
    return lines


def gdal_layers(path):
    """ogrinfo -so: {layer: (feature count, [field names])}."""
    r = subprocess.run(["ogrinfo", "-ro", "-al", "-so", path], capture_output=True, text=True, check=True)
    layers, name = {}, None
    for text in r.stdout.splitlines():
        if text.startswith("Layer name: "):
            name = text[len("Layer name: "):]
            layers[name] = [None, []]
        elif name and text.startswith("Feature Count: "):
            layers[name][0] = int(text[len("Feature Count: "):])
        elif name and re.match(r"^[^ ].*: (String|Integer|Integer64|Real|DateTime|Date|Time)(List)? \(", text):
            layers[name][1].append(text.rsplit(": ", 1)[0])
    return {k: tuple(v) for k, v in layers.items()}


def gdal_rows(path, layer=None):
    """The features of a layer as GDAL reads them (through its CSV writer),
    with X and Y of the geometry."""
    cmd = ["ogr2ogr", "-f", "CSV", "/vsistdout/", path, "-lco", "GEOMETRY=AS_XY"]
    if layer:
        cmd.append(layer)
    r = subprocess.run(cmd, capture_output=True, text=True, check=True)
    return list(csv.DictReader(io.StringIO(r.stdout)))


# ---- ASEG-GDF2, read from the standard's description ----

FORMAT = re.compile(r"^\s*(\d*)\s*([AIFEDG])\s*(\d+)(?:\.(\d+))?\s*$", re.IGNORECASE)


def read_dfn(path):
    """DEFN records: "DEFN [n] ST=RECD,RT=<type>;<field>;<field>...", a field
    being NAME:FORMAT[:ATTRIBUTE=VALUE,...]; "END DEFN" closes the record
    type. Answers the fields of the data records (RT empty or DATA)."""
    fields = []
    with open(path, encoding="ascii") as f:
        for record in f.read().splitlines():
            assert record.startswith("DEFN"), record
            head, _, body = record.partition(";")
            rt = re.search(r"RT=(\w*)", head).group(1)
            if rt not in ("", "DATA"):
                continue
            for field in body.split(";"):
                field = field.strip()
                if field == "END DEFN":
                    continue
                parts = field.split(":")
                name, fmt = parts[0].strip(), parts[1].strip()
                m = FORMAT.match(fmt)
                assert m, fmt
                attributes = {}
                for chunk in ":".join(parts[2:]).split(","):
                    if "=" in chunk:
                        key, value = chunk.split("=", 1)
                        attributes[key.strip().upper()] = value.strip()
                fields.append({"name": name, "count": int(m.group(1) or 1), "kind": m.group(2).upper(),
                               "width": int(m.group(3)), "decimals": int(m.group(4) or 0),
                               "null": attributes.get("NULL"), "units": attributes.get("UNITS", attributes.get("UNIT")),
                               "description": attributes.get("NAME")})
    return fields


def read_dat(path, fields):
    """Fixed-format records: every field takes its width (count times for an
    array); a value equal to the field's null is missing (None)."""
    rows = []
    with open(path, encoding="ascii", newline="") as f:
        for record in f.read().split("\r\n"):
            if not record:
                continue
            at, row = 0, {}
            for fd in fields:
                values = []
                for _ in range(fd["count"]):
                    text = record[at:at + fd["width"]].strip()
                    at += fd["width"]
                    null = fd["null"] is not None and float(text) == float(fd["null"])
                    values.append(None if null else (int(text) if fd["kind"] == "I" else float(text)))
                row[fd["name"]] = values if fd["count"] > 1 else values[0]
            assert at == len(record), (at, len(record))
            rows.append(row)
    return rows


# ---- Geosoft XYZ ----

def read_xyz(path):
    """"/" lines are comments, the last one before the data naming the
    columns; "Line N" starts line N; "*" is a missing value."""
    names, rows, line = [], [], None
    with open(path, encoding="ascii", newline="") as f:
        for text in f.read().split("\r\n"):
            if not text:
                continue
            if text.startswith("/"):
                names = text[1:].split()
            elif text.startswith("Line "):
                line = int(text[5:])
            else:
                values = text.split()
                assert len(values) == len(names), (len(values), len(names))
                row = {"line": line}
                for name, value in zip(names, values):
                    row[name] = None if value == "*" else value
                rows.append(row)
    return rows


def close(a, b, decimals):
    return abs(float(a) - float(b)) <= 0.5 * 10.0 ** -decimals + 1e-9


class FieldFormats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = os.path.join(OUT, "survey.csv")
        cls.parsed = parse(cls.base, "--geojson", "--kml", "--gdf", "--xyz")
        cls.titles, cls.rows = read_csv(os.path.join(OUT, "survey.csv"))
        cls.lines = expected_lines(cls.rows)

    def test_the_campaign_has_several_lines(self):
        self.assertGreater(self.lines[-1], 2)
        self.assertIn("survey.kml (%d rows with a position, 0 without one left out, %d survey lines)"
                      % (len(self.rows), self.lines[-1]), self.parsed.stderr)

    def test_geojson_through_gdal(self):
        path = os.path.join(OUT, "survey.geojson")
        layers = gdal_layers(path)
        count, names = layers["survey"]
        self.assertEqual(count, len(self.rows))
        expected = ["time", "line"] + [t for t in self.titles[1:] if t != "Spectrum (cnts)"]
        self.assertEqual(names, expected)
        features = gdal_rows(path)
        self.assertEqual(len(features), len(self.rows))
        for i in (0, len(self.rows) // 2, len(self.rows) - 1):
            f, row = features[i], self.rows[i]
            self.assertTrue(close(f["X"], row["Lon (degree)"], 7))
            self.assertTrue(close(f["Y"], row["Lat (degree)"], 7))
            for title in ("K40 (Bq/kg)", "Total (cnts)", "Height (meter)", "Depth (m)"):
                self.assertTrue(close(f[title], row[title], 3), (title, f[title], row[title]))
            self.assertEqual(int(f["line"]), self.lines[i])
            date, seconds = days_to_date_seconds(float(row["Timestamp"]))
            self.assertEqual(f["time"][:10].replace("/", "").replace("-", ""), str(date))

    def test_kml_through_gdal(self):
        path = os.path.join(OUT, "survey.kml")
        layers = gdal_layers(path)
        per_line = {}
        for n in self.lines:
            per_line[n] = per_line.get(n, 0) + 1
        self.assertEqual(layers["Survey lines"][0], sum(1 for n in per_line.values() if n >= 2))
        self.assertEqual(layers["Points"][0], len(self.rows))
        points = gdal_rows(path, "Points")
        for i in (0, len(self.rows) - 1):
            p, row = points[i], self.rows[i]
            self.assertTrue(close(p["X"], row["Lon (degree)"], 7))
            self.assertEqual(int(p["line"]), self.lines[i])
            rate = float(row["Total (cnts)"]) / float(row["Livetime (s)"])
            self.assertTrue(close(p["count_rate"], rate, 3), (p["count_rate"], rate))

    def check_gdf(self, base, rebinned):
        fields = read_dfn(base + ".dfn")
        self.assertEqual([f["name"] for f in fields[:4]], ["LINE", "FIDUCIAL", "DATE", "TIME"])
        by_name = {f["name"]: f for f in fields}
        self.assertEqual(by_name["Spectrum"]["count"], 512 if rebinned else 1024)
        self.assertEqual(by_name["K40"]["units"], "Bq/kg")
        data = read_dat(base + ".dat", fields)
        self.assertEqual(len(data), len(self.rows))
        for i, (d, row) in enumerate(zip(data, self.rows)):
            self.assertEqual(d["LINE"], self.lines[i])
            self.assertEqual(d["FIDUCIAL"], i + 1)
            date, seconds = days_to_date_seconds(float(row["Timestamp"]))
            self.assertEqual(d["DATE"], date)
            self.assertAlmostEqual(d["TIME"], seconds, delta=0.002)
            for name, title, decimals in (("Lat", "Lat (degree)", 7), ("K40", "K40 (Bq/kg)", 3),
                                          ("Total", "Total (cnts)", 0), ("Depth", "Depth (m)", 2)):
                if row[title] == "":
                    self.assertIsNone(d[name])
                else:
                    self.assertTrue(close(d[name], row[title], decimals), (name, d[name], row[title]))
            spectrum = csv_spectrum(row)
            if rebinned:
                spectrum = [spectrum[2 * k] + spectrum[2 * k + 1] for k in range(512)]
            self.assertEqual(d["Spectrum"], spectrum)

    def test_gdf_read_back_rebinned(self):
        self.check_gdf(os.path.join(OUT, "survey"), True)
        with open(os.path.join(OUT, "survey.des"), encoding="ascii") as f:
            des = f.read().splitlines()
        self.assertTrue(all(line.startswith("COMM") and len(line) <= 80 for line in des))

    def test_gdf_read_back_original_length(self):
        base = os.path.join(OUT, "original")
        parse(base + ".csv", "--gdf", "--field-spectrum-length", "original")
        self.check_gdf(base, False)

    def test_xyz_read_back(self):
        rows = read_xyz(os.path.join(OUT, "survey.xyz"))
        self.assertEqual(len(rows), len(self.rows))
        for i, (x, row) in enumerate(zip(rows, self.rows)):
            self.assertEqual(x["line"], self.lines[i])
            self.assertEqual(int(x["FIDUCIAL"]), i + 1)
            date, seconds = days_to_date_seconds(float(row["Timestamp"]))
            self.assertEqual(x["DATE"].replace("/", ""), str(date))
            for name, title in (("Lon", "Lon (degree)"), ("U238", "U238 (Bq/kg)"), ("Livetime", "Livetime (s)")):
                self.assertEqual(x[name], row[title] if row[title] != "" else None)
            spectrum = csv_spectrum(row)
            rebinned = [spectrum[2 * k] + spectrum[2 * k + 1] for k in range(512)]
            self.assertEqual([float(x["Spectrum[%d]" % k]) for k in range(512)], rebinned)


class MissingPositions(unittest.TestCase):
    def test_rows_without_a_position_are_left_out_and_counted(self):
        # No synchronization window: only spectra with a GPS record of their
        # very millisecond get a position.
        base = os.path.join(OUT, "sparse.csv")
        r = parse(base, "--geojson", "--xyz", "--max-gap", "0")
        _, rows = read_csv(base)
        located = sum(1 for row in rows if row["Lat (degree)"] != "")
        self.assertLess(located, len(rows))
        self.assertIn("sparse.geojson (%d rows with a position, %d without one left out)"
                      % (located, len(rows) - located), r.stderr)
        self.assertEqual(gdal_layers(os.path.join(OUT, "sparse.geojson"))["sparse"][0], located)
        xyz = read_xyz(os.path.join(OUT, "sparse.xyz"))
        self.assertEqual(sum(1 for x in xyz if x["Lat"] is None), len(rows) - located)

    def test_named_position_quantities(self):
        base = os.path.join(OUT, "named.csv")
        r = parse(base, "--geojson", "--position", "GPS_external.Lat,Lon,HeightMSL")
        with open(os.path.join(OUT, "named.geojson"), encoding="utf-8") as f:
            first = json.loads(f.read())["features"][0]
        _, rows = read_csv(base)
        self.assertTrue(close(first["geometry"]["coordinates"][2], rows[0]["HeightMSL (meter)"], 3))
        r = klio("parse", CAMPAIGN, "-o", os.path.join(OUT, "bad.csv"), "--geojson", "--position", "Lat,Easting")
        self.assertEqual(r.returncode, 1)
        self.assertIn('Error: Position quantity "Easting" not found.', r.stderr)
        self.assertFalse(os.path.exists(os.path.join(OUT, "bad.geojson")))


if __name__ == "__main__":
    KLIO = os.path.abspath(sys.argv.pop(1))
    SOURCE = os.path.abspath(sys.argv.pop(1))
    if shutil.which("ogrinfo") is None:
        print("ogrinfo (gdal-bin) is missing; ./test.sh installs it", file=sys.stderr)
        sys.exit(1)
    unittest.main()
