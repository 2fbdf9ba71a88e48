#!/usr/bin/env python3
"""Peak memory and wall time of the klio commands on small hostile inputs.

Writes, into a temporary folder, one input of under 1 MB for each kind of
fault the fuzzers and the fault injection found (huge counts in LVB files and
calibration texts, many distinct calibration records, a sensor with many
quantities and many spectra, tables of many columns and the version-1 table
form, the LVB marker inside a calibration, an out-of-range time stamp, an
unchecked channel count, devices and FIFOs as templates and as campaign
files, a first file of thousands of sensors for the automatic template; a
template that would not read back, import names the store cannot hold, a 1 GB
sparse file and a FIFO to import, with PROGRAMDATA in the temporary folder),
plus a plain generated campaign, and runs the command that reads each
(`klio check`, `klio lvb`, `klio parse`, `klio template`) under /usr/bin/time.
The settings file, read by the window only, is measured through its unit test
(a FIFO, links to endless devices, a file beyond the limit) when the test tree
is beside the command; a sparse file counts as the bytes it holds on the disk.
Prints one line
per case: input bytes, exit status, peak resident memory, wall time.
A case fails when it takes more than 100 MB or 2 s (a generous check run by
hand, not a test of the suite). Exit status 1 when one fails.

Usage: scripts/limits.py PATH_TO_KLIO
"""

import importlib.util
import json
import os
import stat
import struct
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAX_MB = 100
MAX_SECONDS = 2.0
ONE_MB = 1 << 20

# The LVB building blocks of the command-line tests.
_spec = importlib.util.spec_from_file_location("lvbtest", os.path.join(SOURCE, "tests", "cli", "test_klio_lvb.py"))
lvbtest = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(lvbtest)

SYSTEM = ('[{"Hostname":"logger-01","OrvaneID":"0042","objectVersion":"1.0","CarrierVersion":"2.1",'
          '"PSUVersion":"1.3"}]')


def calibration(**fields):
    """The calibration JSON of the LVB tests with some fields replaced."""
    cal = {"FDetectorID": "DET-1", "FMCAChannels": 512, "FStabPar": [0, 0.5, 0], "FAnalysisWindow": [30, 280],
           "FNuclideNames": ["40-K"], "FNuclideCodes": [19040], "FNuclideCts": [1],
           "FNuclideSpectra": [{"Counts": [1] * 300}], "FScalingFactors": [1], "FStabInterval": [0.4, 0.8],
           "FDetectorType": 0, "FToolDiameter": 96}
    cal.update(fields)
    return json.dumps(cal, separators=(",", ":")).encode()


def lvb_with(calibration_json=None, spectra=None, table_part=None):
    """The LVB file of the command-line tests, with its calibration text, its
    spectra part or its first table replaced."""
    data = lvbtest.lvb_bytes()
    if calibration_json is not None:
        data = data[:data.index(b"JSON STARTS HERE") + len(b"JSON STARTS HERE")] + calibration_json
    if spectra is not None:
        start = data.index(struct.pack("<iii", 1258, 4, 2))
        end = start + 12 + 2 * len(lvbtest.spectrum(0, 1, 1, True, [1, 2, 3, 4]))
        data = data[:start] + spectra + data[end:]
    if table_part is not None:
        first = len(lvbtest.table(["Depth", "TC"], 2, [0] * 4))
        data = table_part + data[first:]
    return data


def version1_table(columns):
    names = b"title\r\n" + b"\r\n" * columns
    return struct.pack("<HHiiiiii", 1, 0, 0, 0, 0, columns + 1, 0, 0) + struct.pack("<iB", len(names), 0) + names


def campaign(folder, lines, name="a.json"):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w") as f:
        f.write("\n".join(lines) + "\n")
    return folder


def many_calibrations(folder):
    lines = [SYSTEM]
    i = 0
    while sum(len(x) + 1 for x in lines) < ONE_MB - 100:
        lines.append('[{"encrypted_ocf_string":"%08d"}]' % i)
        i += 1
    return campaign(folder, lines[:-1])


def many_quantities_and_spectra(folder, quantities, spectra):
    """One spectrometer with a great many quantities besides its spectrum,
    and many one-channel spectra."""
    measures = ",".join(['{"measureLabel":"Spectrum","measureType":"array"}'] +
                        ['{"measureLabel":"q%d","measureType":"number"}' % i for i in range(quantities)])
    lines = [SYSTEM, '[{"classID":"Spectrometer","eID":"SPECTRO_0001","sensorConfig":{},"sensorMeasures":[%s]}]'
             % measures]
    for s in range(spectra):
        lines.append('[{"eID":"SPECTRO_0001","vT":%d,"v":{"Spectrum":[1]}}]' % (1577836800000 + 1000 * s))
    return campaign(folder, lines)


def many_sensors(folder, sensors):
    """A spectrometer and a great many GPS receivers of one class, each
    delivering one value: the automatic template takes them all."""
    lines = [SYSTEM, '[{"classID":"Spectrometer","eID":"SPECTRO_0001","sensorConfig":{},'
                     '"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array"}]}]']
    for i in range(sensors):
        lines.append('[{"classID":"GPS","eID":"GPS_%05d","sensorConfig":{},"sensorMeasures":'
                     '[{"measureLabel":"Lat"},{"measureLabel":"Lon"}]}]' % i)
        lines.append('[{"eID":"GPS_%05d","vT":%d,"v":{"Lat":52.1,"Lon":5.1}}]' % (i, 1577836800000 + i))
    lines.append('[{"eID":"SPECTRO_0001","vT":1577836800000,"v":{"Spectrum":[1,2,3]}}]')
    return campaign(folder, lines)


def wide_sample(path, quantities):
    """A sample file whose one sensor has so many quantities that its template
    line would pass the template reader's 1 MiB line limit."""
    measures = ",".join(['{"measureLabel":"Spectrum","measureType":"array"}'] +
                        ['{"measureLabel":"q%d"}' % i for i in range(quantities)])
    with open(path, "w") as f:
        f.write(SYSTEM + "\n" + '[{"classID":"Spectrometer","eID":"SPECTRO_0001","sensorConfig":{},'
                '"sensorMeasures":[%s]}]\n' % measures)
        f.write('[{"eID":"SPECTRO_0001","vT":1577836800000,"v":{"Spectrum":[1]}}]\n')
    return path


def cases(tmp):
    """(name, command arguments, input path or None): the folders and files are written here."""
    def lvb(name, data):
        path = os.path.join(tmp, name + ".lvb")
        with open(path, "wb") as f:
            f.write(data)
        return path

    out = []
    plain = os.path.join(tmp, "plain")
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), plain, "--target-mb", "0.9",
                    "--files", "1", "--quiet"], check=True)
    out.append(("generated campaign, check", ["check", plain], plain))
    os.makedirs(os.path.join(tmp, "out"))
    out.append(("generated campaign, parse", ["parse", plain, "-o", os.path.join(tmp, "out") + "/", "--lvb",
                                              "--yes"], plain))
    n = 12000
    out.append(("12 000 nuclides", ["lvb", lvb("nuclides", lvb_with(calibration(
        FNuclideNames=[""] * n, FNuclideCodes=[1] * n, FNuclideCts=[1] * n,
        FNuclideSpectra=[{"Counts": [1]}] * n, FScalingFactors=[1] * n)))], None))
    out.append(("65 536 nuclide codes", ["lvb", lvb("codes", lvb_with(calibration(FNuclideCodes=[1] * 65536)))], None))
    folder = many_calibrations(os.path.join(tmp, "calibrations"))
    out.append(("1 MB of distinct calibration records", ["check", folder], folder))
    folder = many_quantities_and_spectra(os.path.join(tmp, "held"), 9000, 9000)
    out.append(("9000 quantities x 9000 spectra, parse (CSV)", ["parse", folder, "-o", os.path.join(tmp, "out") + "/",
                                                                 "--yes"], folder))
    folder = many_sensors(os.path.join(tmp, "sensors"), 5000)
    out.append(("5000 sensors, check", ["check", folder], folder))
    out.append(("5000 sensors, automatic template, parse", ["parse", folder, "-o", os.path.join(tmp, "out") + "/",
                                                            "--yes"], folder))
    columns = (ONE_MB - 16384) // 2
    block = b"\r\n" * columns
    wide = struct.pack("<Hi", 4098, len(block)) + block + struct.pack("<ii", columns, 0)
    out.append(("table of 516 000 empty-named columns", ["lvb", lvb("wide", lvb_with(table_part=wide))], None))
    out.append(("version-1 table of 516 000 columns", ["lvb", lvb("wide1", lvb_with(
        table_part=version1_table(columns)))], None))
    out.append(("marker inside the calibration", ["lvb", lvb("marker", lvb_with(calibration(
        FDetectorID="JSON STARTS HERE")))], None))
    big_ts = struct.pack("<iii", 1258, 4, 2) + lvbtest.spectrum(2.7e154, 1.0, 0.5, True, [1, 2, 3, 4]) * 2
    out.append(("time stamp 2.7e154", ["lvb", lvb("timestamp", lvb_with(spectra=big_ts)), "--json"], None))
    huge = struct.pack("<iii", 1258, 2147483647, 2) + lvbtest.spectrum(45000.0, 1.0, 0.5, True, [1, 2, 3, 4]) * 2
    out.append(("channel count 2 147 483 647", ["lvb", lvb("channels", lvb_with(spectra=huge))], None))
    small = campaign(os.path.join(tmp, "small"), [SYSTEM])
    out.append(("--template /dev/zero", ["check", small, "--template", "/dev/zero"], None))
    fifo = os.path.join(tmp, "t.parser")
    os.mkfifo(fifo)
    out.append(("--template FIFO", ["check", small, "--template", fifo], None))
    odd = campaign(os.path.join(tmp, "odd"), [SYSTEM])
    os.mkfifo(os.path.join(odd, "fifo.json"))
    os.symlink("loop.json", os.path.join(odd, "loop.json"))
    out.append(("FIFO and looping link as *.json", ["check", odd], None))
    # The template store (PROGRAMDATA points into tmp): a template that would
    # not read back, import names the store cannot hold, a 1 GB sparse file
    # and a FIFO to import.
    out.append(("template new, line beyond 1 MiB", ["template", "new", "wide",
                                                    wide_sample(os.path.join(tmp, "wide.json"), 4000)], None))
    ini = os.path.join(tmp, "import", "klio_parser.ini")
    os.makedirs(os.path.dirname(ini))
    with open(ini, "w") as f:
        f.write("[form_main]\n")
    out.append(("template import klio_parser.ini", ["template", "import", ini, "--yes"], None))
    huge = os.path.join(tmp, "import", "huge.parser")
    with open(huge, "wb") as f:
        f.truncate(1 << 30)
    out.append(("template import, 1 GB sparse", ["template", "import", huge, "--yes"], 0))
    fifo = os.path.join(tmp, "import", "fifo.parser")
    os.mkfifo(fifo)
    out.append(("template import FIFO", ["template", "import", fifo, "--yes"], None))
    # The settings file is read by the window only; its reading of a FIFO,
    # links to endless devices and an oversized file is measured through the
    # unit test that does it, when the test tree is beside the command.
    tests = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "..", "..", "tests", "platform",
                         "test_platform")
    if os.path.exists(tests):
        out.append(("settings file FIFO, /dev/zero, 8 MiB+1", [
            "--gtest_filter=TOrvaneIniFile.OnlyARegularFileOfBoundedSizeIsUsed", "--program=" + tests], None))
    return out


def size_of(path):
    if path is None or isinstance(path, int):
        return path
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(path, f)) for f in os.listdir(path)
                   if f.endswith(".json") and stat.S_ISREG(os.lstat(os.path.join(path, f)).st_mode))
    return os.path.getsize(path)


def main():
    klio = os.path.abspath(sys.argv[1])
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        os.environ["PROGRAMDATA"] = os.path.join(tmp, "programdata")
        print("%-40s %9s %6s %8s %7s" % ("case", "bytes", "status", "peak MB", "wall s"))
        for name, args, source in cases(tmp):
            path = source if source is not None else next((a for a in args if a.startswith(tmp)), None)
            size = size_of(path) or 0
            assert size < ONE_MB, name
            times = os.path.join(tmp, "time.txt")
            try:
                program = [klio]
                if args and args[-1].startswith("--program="):
                    program, args = [args[-1][len("--program="):]], args[:-1]
                r = subprocess.run(["/usr/bin/time", "-o", times, "-f", "%M %e", *program, *args],
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
                status = r.returncode
                with open(times) as f:
                    kb, wall = f.read().split()[-2:]
                mb, seconds = int(kb) / 1024, float(wall)
            except subprocess.TimeoutExpired:
                status, mb, seconds = "hung", float("nan"), 30.0
            bad = not (mb <= MAX_MB and seconds <= MAX_SECONDS)
            failed += bad
            print("%-40s %9d %6s %8.1f %7.2f%s" % (name, size, status, mb, seconds, "  OVER THE LIMIT" if bad else ""))
            if bad or status != 0:
                print("    " + ((r.stderr.strip().splitlines() or [""])[-1][:200] if status != "hung" else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
