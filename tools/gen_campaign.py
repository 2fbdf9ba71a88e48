#!/usr/bin/env python3
"""Seeded generator of synthetic kLIO measurement campaigns.

Writes a folder of kLIO JSON-lines files as the data logger of a borehole gamma-ray
system would: a system description, sensor descriptions (spectrometer, GPS receiver,
depth counter), an enciphered calibration string, pause markers and a stream of
timestamped measurements on each sensor's own time line.  The gamma-ray spectra are
drawn with Poisson statistics from the calibration's standard spectra at a slowly
drifting, known gain, so that the gain stabilization can be checked against the truth
written beside the data (truth.csv, files.csv, generator.txt; none of them ends in
".json").

Only the Python standard library is used.  The same seed and options give
byte-identical output.  See tools/README.md for the options.
"""

import argparse
import bisect
import datetime
import json
import math
import os
import random
import struct
import sys

# --------------------------------------------------------------------------------------
# Cipher shared with the parser: a running 16-bit key, output as upper-case hexadecimal.

K1 = 0x4A3F
K2 = 0x1C5D
KEYS = {1: K1, 2: K2}


def encipher(data, key):
    """Enciphers bytes with a 16-bit key; returns upper-case hexadecimal text."""
    k = key
    out = []
    hexdigits = "0123456789ABCDEF"
    for p in data:
        c = p ^ (k >> 8)
        out.append(hexdigits[c >> 4])
        out.append(hexdigits[c & 15])
        k = ((c + k) * 52845 + 22719) & 0xFFFF
    return "".join(out)


def decipher(text, key):
    """Inverse of encipher; None for odd length or a non-hexadecimal character."""
    if len(text) % 2:
        return None
    try:
        raw = bytes.fromhex(text)
    except ValueError:
        return None
    if any(ch in " \t\r\n" for ch in text):  # fromhex skips white space; we do not
        return None
    k = key
    out = bytearray()
    for c in raw:
        out.append(c ^ (k >> 8))
        k = ((c + k) * 52845 + 22719) & 0xFFFF
    return bytes(out)


# --------------------------------------------------------------------------------------
# Detector physics: energy is counted in units of 10 keV, the width of one bin of the
# 300-bin energy spectra of the calibration.

KEV_PER_UNIT = 10.0
ENERGY_BINS = 300
CAL_CHANNELS = 512          # channel count of the export's spectra; the gain is per such channel
GRID_STEP = 0.05            # fine energy grid for the true spectrum shapes (0.5 keV)
GRID_MAX = 400.0            # 4 MeV; nothing natural lies above
ANALYSIS_WINDOW = (30, 280)  # 300 keV .. 2.8 MeV
RESOLUTION = (0.0, 1.259, 0.0)  # c0, c1, c2: FWHM(keV) = (c0 + c1*sqrt(E + c2*E^2)) * 1.5329

# name, code, measure label, reference concentration (Bq/kg, the scaling factor of the
# standard spectrum), count rate (1/s) at that concentration, gamma lines (keV, yield).
NUCLIDES = [
    ("40-K", 19040, "K40", 100.0, 25.0, [(1460.8, 1.0)]),
    ("238-U", 92238, "U238", 10.0, 30.0, [
        (242.0, 0.07), (295.2, 0.18), (351.9, 0.36), (609.3, 0.45), (768.4, 0.05),
        (934.1, 0.03), (1120.3, 0.15), (1238.1, 0.06), (1377.7, 0.04), (1764.5, 0.15),
        (2204.2, 0.05)]),
    ("232-Th", 90232, "Th232", 10.0, 40.0, [
        (238.6, 0.43), (338.3, 0.11), (583.2, 0.30), (727.3, 0.07), (860.6, 0.04),
        (911.2, 0.26), (969.0, 0.16), (1588.2, 0.03), (2614.5, 0.36)]),
]


def f32(x):
    """The value as a 4-byte float, widened back (the calibration stores Singles)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fwhm_kev(e_kev):
    c0, c1, c2 = RESOLUTION
    return (c0 + c1 * math.sqrt(e_kev + c2 * e_kev * e_kev)) * 1.5329


class SpectrumModel:
    """True energy densities of the three nuclides on a fine grid, their cumulative
    sums for sampling, and the 300-bin standard spectra derived from them."""

    def __init__(self):
        ncell = int(round(GRID_MAX / GRID_STEP))
        self.ncell = ncell
        self.cells = []     # per nuclide: counts per second per cell at reference conc.
        self.cdf = []       # per nuclide: running sums of cells
        for _name, _code, _label, _ref, cps, lines in NUCLIDES:
            dens = [0.0] * ncell
            for e_kev, yld in lines:
                self._add_line(dens, e_kev, yld)
            total = sum(dens)
            scale = cps / total
            dens = [d * scale for d in dens]
            self.cells.append(dens)
            run = 0.0
            cdf = []
            for d in dens:
                run += d
                cdf.append(run)
            self.cdf.append(cdf)
        self.standard = [self._rebin(c) for c in self.cells]

    @staticmethod
    def _add_line(dens, e_kev, yld):
        ncell = len(dens)
        e0 = e_kev / KEV_PER_UNIT
        sigma = fwhm_kev(e_kev) / 2.3548 / KEV_PER_UNIT
        photo = 0.30 * (e_kev / 662.0) ** -0.65
        photo = min(photo, 0.6)
        # Photopeak: exact Gaussian integral per cell.
        s2 = sigma * math.sqrt(2.0)
        lo = max(0, int((e0 - 6 * sigma) / GRID_STEP))
        hi = min(ncell, int((e0 + 6 * sigma) / GRID_STEP) + 2)
        prev = math.erf((lo * GRID_STEP - e0) / s2)
        area = yld * photo
        for i in range(lo, hi):
            cur = math.erf(((i + 1) * GRID_STEP - e0) / s2)
            dens[i] += area * 0.5 * (cur - prev)
            prev = cur
        # Compton continuum up to a smeared edge, and the down-scattered radiation
        # from the formation that dominates the low energies of borehole spectra.
        mc2 = 511.0
        ec = e_kev * (2 * e_kev / mc2) / (1 + 2 * e_kev / mc2) / KEV_PER_UNIT
        sig_c = fwhm_kev(ec * KEV_PER_UNIT) / 2.3548 / KEV_PER_UNIT
        escale = 6.0 + 4.0 * (e_kev / 1000.0) ** 0.5   # units (60-100 keV)
        compton = []
        scatter = []
        for i in range(ncell):
            e = (i + 0.5) * GRID_STEP
            cut = 1.0 - math.exp(-(e / 4.0) ** 3)       # threshold near 40 keV
            x = e / ec
            edge = 0.5 * math.erfc((e - ec) / (math.sqrt(2.0) * sig_c))
            compton.append(cut * (1.0 + 0.8 * min(x, 1.2) ** 3) * edge)
            if e < e0:
                scatter.append(cut * (e / escale) * math.exp(-e / escale))
            else:
                scatter.append(0.0)
        sc = sum(compton)
        ss = sum(scatter)
        rest = yld * (1.0 - photo)
        for i in range(ncell):
            dens[i] += rest * (0.45 * compton[i] / sc + 0.55 * scatter[i] / ss)

    @staticmethod
    def _rebin(cells):
        per_bin = int(round(1.0 / GRID_STEP))
        out = [0.0] * ENERGY_BINS
        for i, d in enumerate(cells):
            j = i // per_bin
            out[min(j, ENERGY_BINS - 1)] += d
        out[0] = 0.0   # bins 0 and 1 carry live time and chi scaler in measured spectra
        out[1] = 0.0
        return [f32(v) for v in out]

    def sample(self, rnd, nk, gain, a0, a2, channels, counts):
        """Adds nk[k] events of nuclide k to counts (channel list); the channel of an
        event of energy E is the x with a0 + gain*x + a2*x^2 <= E < the next edge.
        Returns the number of events above the last channel."""
        over = 0
        inv = 1.0 / gain
        step = GRID_STEP
        last = self.ncell - 1
        bis = bisect.bisect_right
        for k, n in enumerate(nk):
            if n <= 0:
                continue
            cdf = self.cdf[k]
            total = cdf[-1]
            for _ in range(n):
                u = rnd() * total
                i = bis(cdf, u)
                if i > last:
                    i = last
                lo = cdf[i - 1] if i else 0.0
                e = (i + (u - lo) / (cdf[i] - lo)) * step
                if a2:
                    disc = gain * gain + 4.0 * a2 * (e - a0)
                    if disc < 0:
                        continue
                    x = (math.sqrt(disc) - gain) / (2.0 * a2)
                else:
                    x = (e - a0) * inv
                if x < 0:
                    continue
                x = int(x)
                if x < channels:
                    counts[x] += 1
                else:
                    over += 1
        return over


def poisson(rnd, lam):
    """Poisson variate: multiplication for small means, PTRS (Hoermann) otherwise."""
    if lam <= 0:
        return 0
    if lam < 10:
        limit = math.exp(-lam)
        k = 0
        p = rnd()
        while p > limit:
            k += 1
            p *= rnd()
        return k
    slam = math.sqrt(lam)
    loglam = math.log(lam)
    b = 0.931 + 2.53 * slam
    a = -0.059 + 0.02483 * b
    invalpha = 1.1239 + 1.1328 / (b - 3.4)
    vr = 0.9277 - 3.6224 / (b - 2)
    while True:
        u = rnd() - 0.5
        v = rnd()
        us = 0.5 - abs(u)
        k = int(math.floor((2 * a / us + b) * u + lam + 0.43))
        if us >= 0.07 and v <= vr:
            return k
        if k < 0 or (us < 0.013 and v > us):
            continue
        if (math.log(v) + math.log(invalpha) - math.log(a / (us * us) + b)
                <= -lam + k * loglam - math.lgamma(k + 1)):
            return k


# --------------------------------------------------------------------------------------
# Calibration text

def calibration_object(model, gain, a0, a2, seed, channels=CAL_CHANNELS):
    """The calibration of an MCA of `channels` channels; gain and a2 are given per
    512-channel channel and converted to the calibration's own channels. A 1024-channel
    calibration stores no stabilization interval ([0, 0]): the gain search then runs
    over 0.3 to 3.0, which holds the gain per channel of the 512-channel spectra the
    LVB export stabilizes."""
    window = ANALYSIS_WINDOW
    ratio = CAL_CHANNELS / float(channels)
    if channels == CAL_CHANNELS:
        interval = [f32(round(gain * 0.75, 2)), f32(round(gain * 1.35, 2))]
    else:
        interval = [0.0, 0.0]
    ss = model.standard
    cts = [f32(sum(s[window[0]:window[1] + 1])) for s in ss]
    guid_rng = random.Random("%s:guid" % seed)
    g = "%032X" % guid_rng.getrandbits(128)
    guid = "{%s-%s-%s-%s-%s}" % (g[0:8], g[8:12], g[12:16], g[16:20], g[20:32])
    return {
        "FDetectorID": "detector-0001",
        "FOcfGUID": guid,
        "FCalibrationData": [
            "Detector: NaI(Tl) 51 x 152 mm",
            "Calibrated: 2019-11-14, calibration pits K, U, Th",
            "Energy unit: 10 keV per bin",
            "Standard spectra: counts per second at the scaling-factor concentration (Bq/kg)",
        ],
        "FMCAChannels": channels,
        "FStabPar": [f32(a0), f32(gain * ratio), f32(a2 * ratio * ratio)],
        "FAnalysisWindow": [window[0], window[1]],
        "FNuclideNames": [n[0] for n in NUCLIDES],
        "FNuclideCodes": [n[1] for n in NUCLIDES],
        "FNuclideCts": cts,
        "FNuclideSpectra": [{"Counts": list(s)} for s in ss],
        "FLengthES": ENERGY_BINS,
        "FScalingFactors": [f32(n[3]) for n in NUCLIDES],
        "FResolution": [f32(v) for v in RESOLUTION],
        "FDetectorType": 0,
        "FStabInterval": interval,
        "FToolDiameter": 42,
    }


def calibration_text(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=True)


# --------------------------------------------------------------------------------------
# Sensor descriptions

SYSTEM = {"Hostname": "logger-01", "OrvaneID": "0042", "objectVersion": "1.0",
          "CarrierVersion": "2.1", "PSUVersion": "1.3"}
FOREIGN_SYSTEM = {"Hostname": "logger-07", "OrvaneID": "0077", "objectVersion": "1.0",
                  "CarrierVersion": "2.1", "PSUVersion": "1.3"}

SPECTRO_EID = "SPECTRO_2878"
DEPTH_EID = "DEPTH_0417"
GPS_EID = "GPS_external"
OCF_NAME = "detector-0001_calibration.ocf"
MSGUID = "A3B10F94-9390-420C-8273-0500E07F1E2C"


def jdump(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False)


def measure(label, descriptor, mtype, unit, unit_ex, low=None, high=None, res=None,
            acc=None, sync=None):
    m = {"measureLabel": label, "measureDescriptor": descriptor, "measureType": mtype,
         "measureUnit": unit, "measureUnitEx": unit_ex}
    if low is not None:
        m["measureLow"] = low
    if high is not None:
        m["measureHigh"] = high
    if res is not None:
        m["measureResolution"] = res
    if acc is not None:
        m["measureAccuracy"] = acc
    if sync is not None:
        m["synchronisation_method"] = sync
    return m


def spectrometer_description(channels, interval_ms, non_ascii):
    mca = {"Serial": 2878, "Firmware": "18.02", "Hardware": "14.00", "Highvoltage": 870,
           "Channels": channels, "Polarity": "poNegative", "Gain": "34.5000",
           "Shapingtime": "1.0", "Flattoptime": "1.2"}
    config = {"MCAconfig": mca, "interval": interval_ms, "OCFfile": OCF_NAME}
    if non_ascii:
        config["Site"] = "Bohrung S\u00fcd-Ost, Gr\u00f6\u00dfe 3\u00b0"
    big = 4294967295
    conc = [
        ("K40", "Activityconcentrationsforpotassium-40"),
        ("U238", "Activityconcentrationsforuranium-238"),
        ("Th232", "Activityconcentrationsforthorium-232"),
        ("Cs137", "Activityconcentrationsforcesium-137"),
    ]
    measures = [
        measure("Spectrum", "Agamma-rayspectrum", "array", "cnts", "count(s)", 0, big,
                1, 1),
        measure("Livetime", "Timethesensoractuallymeasured", "number", "s", "second(s)",
                0, big, 0.001, 0.001),
        measure("Realtime", "Timethemeasurementtook", "number", "s", "second(s)", 0, big,
                0.001, 0.001),
        measure("Total", "Totalcountsinsidethespectrum", "number", "cnts", "count(s)", 0,
                big, 1, 1),
    ]
    for label, desc in conc:
        measures.append(measure(label, desc, "number", "Bq/kg", "Bequerelperkilogram",
                                None, None, 0.001, 0.001, 0))
    return {"classID": "Spectrometer", "eID": SPECTRO_EID, "objectVersion": "1.0",
            "sensorConfig": config, "sensorMeasures": measures}


def spectro_sum_description(channels):
    return {"classID": "Spectrometer", "eID": "SPECTRO_sum", "objectVersion": "1.0",
            "sensorConfig": {"Channels": channels, "Sources": [SPECTRO_EID]},
            "sensorMeasures": [measure("Spectrum", "Sumofallspectra", "array", "cnts",
                                       "count(s)")]}


def gps_description(interval_ms):
    # The same quantities as the description the parser injects for older files.
    measures = [
        {"measureDescriptor": "Date from the GPS", "measureLabel": "Date",
         "measureType": "number", "measureUnit": "UTM",
         "measureUnitEx": "Milliseconds since 1970"},
        {"measureAccuracy": 1e-7,
         "measureDescriptor": "Latitude = Geographic coordinate that specifies the "
                              "north-south position seen from the equator",
         "measureLabel": "Lat", "measureResolution": 1e-7, "measureType": "number",
         "measureUnit": "degree", "measureUnitEx": "degree as seen from the equator"},
        {"measureAccuracy": 1e-7,
         "measureDescriptor": "Longitude = Geographic coordinate that specifies the "
                              "east-west position seen from the Royal Observatory, "
                              "Greenwich, England",
         "measureLabel": "Lon", "measureResolution": 1e-7, "measureType": "number",
         "measureUnit": "degree", "measureUnitEx": "degree as seen from Greenwich"},
        {"measureAccuracy": 0.001, "measureDescriptor": "Altitude above the ground",
         "measureLabel": "Height", "measureResolution": 0.001, "measureType": "number",
         "measureUnit": "meter", "measureUnitEx": "Meter above the ground"},
        {"measureAccuracy": 0.001, "measureDescriptor": "Height above mean sea level",
         "measureLabel": "HeightMSL", "measureResolution": 0.001,
         "measureType": "number", "measureUnit": "meter",
         "measureUnitEx": "Meter above mean sea level"},
        {"measureAccuracy": 1, "measureDescriptor": "Number of sats used in fix",
         "measureLabel": "noSat", "measureResolution": 1, "measureType": "number",
         "measureUnit": ""},
        {"measureAccuracy": 0.01, "measureDescriptor": "horizontal dillution of precision",
         "measureLabel": "hDOP", "measureResolution": 0.01, "measureType": "number",
         "measureUnit": ""},
    ]
    config = {"Enabled": True, "ID": "GPS", "eID": GPS_EID, "interval": interval_ms,
              "port": "External-serial", "type": "External-Serial"}
    return {"classID": "GPS", "eID": GPS_EID, "objectVersion": 1, "sensorConfig": config,
            "sensorMeasures": measures}


def depth_description(interval_ms):
    return {"classID": "DepthCounter", "eID": DEPTH_EID, "objectVersion": "1.2",
            "sensorConfig": {"interval": interval_ms, "pulsesPerMeter": 2000,
                             "reference": "Top of casing"},
            "sensorMeasures": [
                measure("Depth", "Depthoftheprobebelowthereferencepoint", "number", "m",
                        "meter(m)", -10, 5000, 0.001, 0.01),
                measure("Speed", "Loggingspeed", "number", "m/s",
                        "meterpersecond(m/s)", -5, 5, 0.001, 0.001),
            ]}


# --------------------------------------------------------------------------------------
# The survey: depth, geology, gain, position

class Survey:
    def __init__(self, args, t0_ms):
        self.args = args
        self.t0 = t0_ms
        rng = random.Random("%s:geology" % args.seed)
        self.layers = []    # (top depth, K40, U238, Th232, Cs137)
        d = 0.0
        while d < args.max_depth + 10:
            k = rng.uniform(60, 900)
            u = rng.uniform(8, 90)
            th = rng.uniform(6, 80)
            cs = rng.uniform(0.0, 4.0)
            self.layers.append((d, k, u, th, cs))
            d += rng.uniform(0.5, 6.0)
        self.tops = [la[0] for la in self.layers]
        self.repeat = None      # (turn time, ms of the way back, direction) with --faults
        self.gain_jump = None   # time from which the gain is GAIN_JUMP times higher

    def depth(self, t_ms):
        """Triangular logging runs between 0 m and the maximum depth (with the repeat
        section of --faults: the probe goes back REPEAT_METRES and logs them again)."""
        rep = self.repeat
        if rep is not None and t_ms >= rep[0]:
            t_turn, up_ms, direction = rep
            into = t_ms - t_turn
            if into < 2 * up_ms:
                back = min(into, 2 * up_ms - into) / 1000.0 * self.args.speed
                return self.base_depth(t_turn) - direction * back
            t_ms -= 2 * up_ms
        return self.base_depth(t_ms)

    def base_depth(self, t_ms):
        s = (t_ms - self.t0) / 1000.0 * self.args.speed
        period = 2.0 * self.args.max_depth
        p = s % period
        return p if p <= self.args.max_depth else period - p

    def speed(self, t_ms):
        rep = self.repeat
        if rep is not None and t_ms >= rep[0]:
            t_turn, up_ms, direction = rep
            into = t_ms - t_turn
            if into < 2 * up_ms:
                return -direction * self.args.speed if into < up_ms else direction * self.args.speed
            t_ms -= 2 * up_ms
        s = (t_ms - self.t0) / 1000.0 * self.args.speed
        p = s % (2.0 * self.args.max_depth)
        return self.args.speed if p <= self.args.max_depth else -self.args.speed

    def concentrations(self, depth):
        """Layer values, blended over 0.3 m at the boundaries (the detector length)."""
        i = max(0, bisect.bisect_right(self.tops, depth) - 1)
        here = self.layers[i][1:]
        if i + 1 < len(self.layers):
            nxt_top = self.layers[i + 1][0]
            dist = nxt_top - depth
            if dist < 0.15:
                w = 0.5 - dist / 0.3
                nxt = self.layers[i + 1][1:]
                return tuple(h * (1 - w) + n * w for h, n in zip(here, nxt))
        if i > 0:
            dist = depth - self.layers[i][0]
            if dist < 0.15:
                w = 0.5 - dist / 0.3
                prv = self.layers[i - 1][1:]
                return tuple(h * (1 - w) + p * w for h, p in zip(here, prv))
        return here

    def gain(self, t_ms):
        """True gain in energy units (10 keV) per calibration channel."""
        a = self.args
        hours = (t_ms - self.t0) / 3600000.0
        phase = 2.0 * math.pi * (t_ms - self.t0) / (a.drift_period_min * 60000.0)
        g = a.gain * (1.0 + a.drift * math.sin(phase) + a.drift_slope * hours)
        if self.gain_jump is not None and t_ms >= self.gain_jump:
            g *= GAIN_JUMP
        return g


def fmt(v, nd):
    s = "%.*f" % (nd, v)
    if s.startswith("-") and float(s) == 0.0:
        s = s[1:]
    return s


# --------------------------------------------------------------------------------------
# One file

class FileSpec:
    def __init__(self, name, kind, first_spectrum, nspec, t_start, t_end, system):
        self.name = name
        self.kind = kind            # normal, legacy, enciphered, foreign
        self.first_spectrum = first_spectrum
        self.nspec = nspec
        self.t_start = t_start
        self.t_end = t_end
        self.system = system


class Writer:
    """Buffered writer of one file's lines in the chosen encoding and line end."""

    def __init__(self, path, bom, eol):
        self.f = open(path, "wb")
        self.eol = eol
        self.enc = {"none": "utf-8", "utf8": "utf-8", "utf16le": "utf-16-le",
                    "utf16be": "utf-16-be"}[bom]
        head = {"none": b"", "utf8": b"\xef\xbb\xbf", "utf16le": b"\xff\xfe",
                "utf16be": b"\xfe\xff"}[bom]
        self.f.write(head)
        self.parts = []
        self.size = 0
        self.nonempty = 0

    def line(self, text):
        self.parts.append(text)
        self.parts.append(self.eol)
        self.size += len(text)
        if text:
            self.nonempty += 1
        if self.size > 4_000_000:
            self.flush()
        return self.nonempty

    def flush(self):
        if self.parts:
            self.f.write("".join(self.parts).encode(self.enc))
            self.parts = []
            self.size = 0

    def close(self):
        self.flush()
        self.f.close()


class Generator:
    def __init__(self, args):
        self.args = args
        self.model = SpectrumModel()
        self.cal_obj = calibration_object(self.model, args.gain, args.a0, args.a2,
                                          args.seed, args.calibration_channels)
        self.cal_text = calibration_text(self.cal_obj)
        self.cal_hex = encipher(self.cal_text.encode("ascii"), K1)
        start = datetime.datetime.strptime(args.start, "%Y-%m-%dT%H:%M:%S")
        epoch = datetime.datetime(1970, 1, 1)
        self.t0 = int((start - epoch).total_seconds() * 1000)
        self.survey = Survey(args, self.t0)
        self.ratio = CAL_CHANNELS / float(args.channels)   # calibration / native channels
        self.eol = {"lf": "\n", "crlf": "\r\n", "cr": "\r"}[args.eol]
        self.faults = {}        # kind -> (start, end) in ms, with --faults
        self.gps_times = []     # every GPS fix written

    def plan_faults(self, total):
        """Places the faults of --faults on the campaign's time line (FAULTS)."""
        a = self.args
        for kind in a.faults or ():
            fraction, seconds = FAULTS[kind]
            start = self.t0 + int(fraction * total) * a.interval_ms + a.interval_ms // 2
            end = start + int(seconds * 1000)
            self.faults[kind] = (start, end)
        if "gain-jump" in self.faults:
            self.survey.gain_jump = self.faults["gain-jump"][0]
        if "repeat-section" in self.faults:
            start, end = self.faults["repeat-section"]
            direction = 1 if self.survey.speed(start) > 0 else -1
            self.survey.repeat = (start, (end - start) // 2, direction)

    def in_fault(self, kind, t):
        span = self.faults.get(kind)
        return span is not None and span[0] <= t < span[1]

    # ---- record lines ----------------------------------------------------------------

    def spectrum_values(self, rng, t_end):
        """One acquisition ending at t_end: returns the measured values and truth."""
        a = self.args
        realtime = a.interval_ms / 1000.0
        rate_guess = 320.0 * a.rate_scale
        dead = 4e-6 * rate_guess * (1.0 + 0.05 * (rng.random() - 0.5))
        livetime = round(realtime * (1.0 - dead), 3)
        if self.in_fault("dead-time", t_end):
            livetime = round(realtime * DEAD_TIME_LIVE_FRACTION, 3)
        t_mid = t_end - a.interval_ms / 2.0
        depth = self.survey.depth(t_mid)
        conc = self.survey.concentrations(depth)
        gain = self.survey.gain(t_mid)
        nk = []
        for k, nuc in enumerate(NUCLIDES):
            lam = nuc[4] * a.rate_scale * conc[k] / nuc[3] * livetime
            if self.in_fault("count-rate-spike", t_end):
                lam *= SPIKE_FACTOR
            nk.append(poisson(rng.random, lam))
        counts = [0] * a.channels
        if a.flat_noise:
            # The same number of events spread evenly over the channels: no
            # mixture of the standard spectra fits it at any gain.
            per_channel = sum(nk) / float(a.channels)
            counts = [poisson(rng.random, per_channel) for _ in range(a.channels)]
            over = 0
        else:
            over = self.model.sample(rng.random, nk, gain * self.ratio, a.a0,
                                     a.a2 * self.ratio * self.ratio, a.channels, counts)
        total = sum(counts)
        measured = []
        sigmas = []
        for k, nuc in enumerate(NUCLIDES):
            sens = nuc[4] * a.rate_scale / nuc[3] * livetime
            measured.append(nk[k] / sens)
            sigmas.append(math.sqrt(max(nk[k], 1)) / sens)
        cs = conc[3] + rng.gauss(0.0, 0.8)
        measured.append(cs)
        sigmas.append(0.8)
        return {"counts": counts, "over": over, "livetime": livetime,
                "realtime": realtime, "total": total, "conc": measured,
                "sconc": sigmas, "true_conc": conc, "gain": gain, "depth": depth}

    def spectrum_line(self, t, sv):
        c = sv["conc"]
        return ('[{"eID":"%s","vT":%d,"v":{"Livetime":%s,"Realtime":%s,"Total":%d,'
                '"K40":%s,"U238":%s,"Th232":%s,"Cs137":%s,"Spectrum":[%s]}}]'
                % (SPECTRO_EID, t, fmt(sv["livetime"], 3), fmt(sv["realtime"], 3),
                   sv["total"], fmt(c[0], 3), fmt(c[1], 3), fmt(c[2], 3), fmt(c[3], 3),
                   ",".join(map(str, sv["counts"]))))

    def borehole_line(self, t, sv, rng):
        c = sv["conc"]
        s = sv["sconc"]
        return ('[{"eID":"BoreHoleMeasurement","MSGUID":"%s","vT":%d,"v":{"Depth":%s,'
                '"Livetime":%s,"Realtime":%s,"Total":%d,"Cosmics":%d,"A1":%s,"Q":%s,'
                '"StabSpectrum":[%s],"AConc":[%s,%s,%s,%s],"SConc":[%s,%s,%s,%s]}}]'
                % (MSGUID, t, fmt(sv["depth"], 2), fmt(sv["livetime"], 3),
                   fmt(sv["realtime"], 3), sv["total"], sv["over"],
                   fmt(sv["gain"], 3), fmt(0.8 + 0.4 * rng.random(), 3),
                   ",".join(map(str, sv["counts"])),
                   fmt(c[0], 3), fmt(c[1], 3), fmt(c[2], 3), fmt(c[3], 3),
                   fmt(s[0], 3), fmt(s[1], 3), fmt(s[2], 3), fmt(s[3], 3)))

    def gps_line(self, t, rng):
        lat = 52.1234567 + rng.gauss(0.0, 2e-6)
        lon = 5.1234567 + rng.gauss(0.0, 2e-6)
        h = 1.2 + rng.gauss(0.0, 0.3)
        msl = 3.4 + h + rng.gauss(0.0, 0.2)
        nsat = 7 + int(rng.random() * 5)
        hdop = 0.7 + 0.6 * rng.random()
        return ('[{"eID":"%s","vT":%d,"v":{"Date":%d,"Lat":%s,"Lon":%s,"Height":%s,'
                '"HeightMSL":%s,"noSat":%d,"hDOP":%s}}]'
                % (GPS_EID, t, t - 18000, fmt(lat, 7), fmt(lon, 7), fmt(h, 3),
                   fmt(msl, 3), nsat, fmt(hdop, 2)))

    def depth_line(self, t, rng):
        d = self.survey.depth(t) + rng.gauss(0.0, 0.002)
        v = self.survey.speed(t) + rng.gauss(0.0, 0.0005)
        return ('[{"eID":"%s","vT":%d,"v":{"Depth":%s,"Speed":%s}}]'
                % (DEPTH_EID, t, fmt(d, 3), fmt(v, 4)))

    def external_line(self, t, rng):
        temp = 12.0 + 0.01 * self.survey.depth(t) + rng.gauss(0.0, 0.05)
        press = 1013.0 + 0.1 * self.survey.depth(t) + rng.gauss(0.0, 0.2)
        cond = 450.0 + rng.gauss(0.0, 5.0)
        return ('[{"eID":"JSON_external","vT":%d,"v":{"Temperature":%s,"data":'
                '{"Pressure":%s,"Conductivity":%s}}}]'
                % (t, fmt(temp, 2), fmt(press, 1), fmt(cond, 1)))

    @staticmethod
    def marker_line(t, value):
        return ('[{"eID":"MARKER","vT":%d,"v":{"type":"startStop","value":"%s"}}]'
                % (t, value))

    def header_lines(self, fs):
        a = self.args
        lines = []
        if fs.kind == "legacy":
            # Older loggers wrote the enciphered calibration as the bare first line.
            lines.append(encipher(("[" + self.cal_text + "]").encode("ascii"), K1))
            lines.append("[" + jdump(fs.system) + "]")
            return lines
        lines.append("[" + jdump(fs.system) + "]")
        lines.append('[{"ocf_name":"%s","encrypted_ocf_string":"%s"}]'
                     % (OCF_NAME, self.cal_hex))
        lines.append("[" + jdump(spectro_sum_description(a.channels)) + "]")
        lines.append("[" + jdump(spectrometer_description(a.channels, a.interval_ms,
                                                          a.non_ascii)) + "]")
        lines.append("[" + jdump(gps_description(a.gps_interval_ms)) + "]")
        lines.append("[" + jdump(depth_description(a.depth_interval_ms)) + "]")
        return lines

    # ---- time lines ------------------------------------------------------------------

    def spectrum_time(self, k, jitter_rng):
        return self.t0 + (k + 1) * self.args.interval_ms + int(jitter_rng.random() * 4)

    def events(self, fs, jrng):
        """Sorted (time, order, kind, index) of the file's records."""
        a = self.args
        ev = []
        stimes = [self.spectrum_time(fs.first_spectrum + i, jrng) for i in range(fs.nspec)]
        for i, t in enumerate(stimes):
            ev.append((t, 3, "spectrum", i))
        t = fs.t_start - fs.t_start % a.gps_interval_ms + 130
        while t < fs.t_end:
            if t >= fs.t_start:
                ev.append((t, 1, "gps", 0))
            t += a.gps_interval_ms
        if fs.kind == "legacy":
            t = fs.t_start - fs.t_start % 5000 + 2470
            while t < fs.t_end:
                if t >= fs.t_start:
                    ev.append((t, 2, "ext", 0))
                t += 5000
        else:
            t = fs.t_start - fs.t_start % a.depth_interval_ms + 60
            while t < fs.t_end:
                if t >= fs.t_start:
                    ev.append((t, 2, "depth", 0))
                t += a.depth_interval_ms
        ev.append((fs.t_start, 0, "start", 0))
        pause = None
        n = fs.nspec
        if a.pauses and n >= 10:
            plen = max(1, min(a.pause_spectra, n // 5))
            mid = n // 2 - plen // 2
            t_stop = (stimes[mid - 1] + stimes[mid]) // 2
            t_go = (stimes[mid + plen - 1] + stimes[mid + plen]) // 2
            ev.append((t_stop, 0, "stop", 0))
            ev.append((t_go, 0, "go", 0))
            pause = (t_stop, t_go)
        ev.sort()
        return ev, stimes, pause

    # ---- writing ---------------------------------------------------------------------

    def write_file(self, path, fs, truth, rng_spec):
        a = self.args
        seed = a.seed
        jrng = random.Random("%s:jitter:%d" % (seed, fs.first_spectrum))
        orng = random.Random("%s:other:%s" % (seed, fs.name))
        brng = random.Random("%s:bad:%s" % (seed, fs.name))
        lrng = random.Random("%s:blank:%s" % (seed, fs.name))
        ev, stimes, pause = self.events(fs, jrng)
        bom = a.bom
        if bom == "mixed":
            bom = ("none", "utf8", "utf16le", "utf16be")[fs.index % 4]
        w = Writer(path, bom, self.eol)
        enc_key = KEYS[a.enciphered_key] if fs.kind == "enciphered" else None
        blank = a.blank_lines

        def put(text):
            if blank and lrng.random() < 0.08:
                w.line("")
                if lrng.random() < 0.3:
                    w.line("")
            if enc_key is not None:
                text = encipher(text.encode("utf-8"), enc_key)
            return w.line(text)

        if blank:
            w.line("")
        for text in self.header_lines(fs):
            put(text)

        # Bad lines go at data records outside the pause (inside a pause the reader
        # skips measurement records before it looks at their timestamps).
        bad_at = {}
        if a.bad_lines and fs.kind in ("normal", "legacy"):
            # In the older layout the spectrometer exists only from the first
            # borehole record on.
            first_spectrum = next((i for i, e in enumerate(ev) if e[2] == "spectrum"), 0)
            candidates = [i for i, e in enumerate(ev)
                          if e[2] in ("gps", "depth", "ext", "spectrum")
                          and (fs.kind != "legacy" or i > first_spectrum)
                          and not (pause and pause[0] <= e[0] < pause[1])]
            kinds = list(BAD_KINDS)
            brng.shuffle(kinds)
            picks = sorted(brng.sample(candidates, min(len(kinds), len(candidates))))
            for i, kind in zip(picks, kinds):
                bad_at[i] = kind
        bad_log = []
        nspec_written = 0
        npaused = 0
        for idx, (t, _o, kind, i) in enumerate(ev):
            # The logger wrote nothing during the gap, the GPS receiver nothing
            # during its drop-out.
            if kind in ("spectrum", "gps", "depth", "ext") and self.in_fault("gap", t):
                continue
            if kind == "gps" and self.in_fault("gps-dropout", t):
                continue
            if idx in bad_at:
                bkind, msg = bad_at[idx]
                lineno = put(self.bad_line(bkind, t, brng))
                bad_log.append((lineno, msg))
            if kind == "spectrum":
                sv = self.spectrum_values(rng_spec, t)
                if fs.kind == "legacy":
                    lineno = put(self.borehole_line(t, sv, orng))
                else:
                    lineno = put(self.spectrum_line(t, sv))
                paused = bool(pause and pause[0] <= t < pause[1])
                nspec_written += 1
                npaused += paused
                if truth is not None:
                    truth.append((fs.name, lineno, t, sv, paused))
            elif kind == "gps":
                put(self.gps_line(t, orng))
                self.gps_times.append(t)
            elif kind == "depth":
                put(self.depth_line(t, orng))
            elif kind == "ext":
                put(self.external_line(t, orng))
            elif kind == "start":
                put(self.marker_line(t, "start"))
            elif kind == "stop":
                put(self.marker_line(t, "stop"))
            elif kind == "go":
                put(self.marker_line(t, "start"))
        if blank:
            w.line("")
        w.close()
        return {"name": fs.name, "kind": fs.kind, "encoding": bom,
                "lines": w.nonempty, "spectra": nspec_written, "paused": npaused,
                "bad": bad_log}

    def bad_line(self, kind, t, rng):
        if kind == "junk":
            return "#### logger restart: buffer overrun ####"
        if kind == "object":
            return '{"eID":"%s","vT":%d,"v":{"Depth":1.0}}' % (DEPTH_EID, t)
        if kind == "empty_array":
            return "[]"
        if kind == "unknown":
            return '[{"foo":1,"vT":%d}]' % t
        if kind == "zero_time":
            return '[{"eID":"%s","vT":0,"v":{"Depth":1.0,"Speed":0.0}}]' % DEPTH_EID
        if kind == "text_in_array":
            eid, label = ((SPECTRO_EID, "Spectrum") if not self.args.legacy
                          else ("STABSPECTRO", "StabSpectrum"))
            return ('[{"eID":"%s","vT":%d,"v":{"%s":[0,1,"abc",2]}}]'
                    % (eid, t, label))
        if kind == "truncated":
            return ('[{"eID":"%s","vT":%d,"v":{"Lat":52.1234567,"Lon":5.12'
                    % (GPS_EID, t))
        raise ValueError(kind)


# kind, the line error the reader reports for it
BAD_KINDS = [
    ("junk", "Invalid data"),
    ("object", "Invalid data"),
    ("empty_array", "Invalid data"),
    ("unknown", "Unknown data"),
    ("zero_time", "Invalid timestamp"),
    ("text_in_array", "Invalid data"),
    ("truncated", "Invalid data"),
]


def file_name(system, t_ms, suffix=""):
    dt = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=t_ms)
    return "kLIO_%s_%s%s.json" % (system["Hostname"], dt.strftime("%Y%m%d_%H%M%S"),
                                  suffix)


def estimate_spectra(gen, target_bytes):
    """Number of spectra whose campaign comes near target_bytes, from a short trial."""
    a = gen.args
    rng = random.Random("%s:estimate" % a.seed)
    n = 40
    size = 0
    for i in range(n):
        t = gen.t0 + (i + 1) * a.interval_ms
        sv = gen.spectrum_values(rng, t)
        if a.legacy:
            size += len(gen.borehole_line(t, sv, rng)) + 1
        else:
            size += len(gen.spectrum_line(t, sv)) + 1
    per_spec = size / n
    per_spec += (len(gen.gps_line(gen.t0, rng)) + 1) * a.interval_ms / a.gps_interval_ms
    if a.legacy:
        per_spec += (len(gen.external_line(gen.t0, rng)) + 1) * a.interval_ms / 5000.0
    else:
        per_spec += ((len(gen.depth_line(gen.t0, rng)) + 1) * a.interval_ms
                     / a.depth_interval_ms)
    if a.bom in ("utf16le", "utf16be"):
        per_spec *= 2
    return max(1, int(target_bytes / per_spec))


# Faults of --faults: where they start (fraction of the campaign's spectra, placed
# between two spectra and away from the pauses of the default three files) and how
# long they last in seconds (the repeat section: the way back and down again).
FAULTS = {
    "gap": (0.08, 30),
    "dead-time": (0.25, 20),
    "gps-dropout": (0.30, 120),
    "gain-jump": (0.62, 0),
    "count-rate-spike": (0.70, 5),
    "repeat-section": (0.90, 120),
}
DEAD_TIME_LIVE_FRACTION = 0.6
SPIKE_FACTOR = 8.0
GAIN_JUMP = 1.08
FAULT_MIN_SPECTRA = 600


def parse_faults(text):
    kinds = list(FAULTS) if text == "all" else [k for k in text.split(",") if k]
    for k in kinds:
        if k not in FAULTS:
            raise argparse.ArgumentTypeError("unknown fault %r (known: %s)" % (k, ", ".join(FAULTS)))
    return kinds


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Generate a synthetic, seeded kLIO measurement campaign folder.")
    p.add_argument("outdir", help="campaign folder to create (its *.json are replaced)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--channels", type=int, choices=(512, 1000, 1024), default=512,
                   help="spectrum channels (1000: rebinned to 512 by shares, not by pairs)")
    p.add_argument("--files", type=int, default=3, help="number of regular files")
    size = p.add_mutually_exclusive_group()
    size.add_argument("--minutes", type=float, help="campaign duration in minutes")
    size.add_argument("--spectra", type=int, help="number of spectra in the campaign")
    size.add_argument("--target-mb", type=float, help="approximate campaign size in MB")
    p.add_argument("--interval-ms", type=int, default=1000,
                   help="spectrometer acquisition interval (ms)")
    p.add_argument("--gps-interval-ms", type=int, default=1000)
    p.add_argument("--depth-interval-ms", type=int, default=500)
    p.add_argument("--start", default="2020-01-01T08:00:00",
                   help="campaign start (UTC, YYYY-MM-DDTHH:MM:SS)")
    p.add_argument("--legacy", action="store_true",
                   help="write the regular files in the older logger layout")
    p.add_argument("--bad-lines", action="store_true",
                   help="put 7 bad lines of different kinds into every regular file")
    p.add_argument("--blank-lines", action="store_true", help="scatter empty lines")
    p.add_argument("--bom", choices=("none", "utf8", "utf16le", "utf16be", "mixed"),
                   default="none", help="byte-order mark and encoding of every file")
    p.add_argument("--eol", choices=("lf", "crlf", "cr"), default="lf")
    p.add_argument("--non-ascii", action="store_true",
                   help="put non-ASCII text into the spectrometer's configuration")
    p.add_argument("--enciphered-file", action="store_true",
                   help="add a file whose every line is enciphered")
    p.add_argument("--enciphered-key", type=int, choices=(1, 2), default=1)
    p.add_argument("--foreign-file", action="store_true",
                   help="add a file written by another system")
    p.add_argument("--no-pauses", dest="pauses", action="store_false",
                   help="leave out the pause (stop/start markers) of every file")
    p.add_argument("--pause-spectra", type=int, default=10,
                   help="spectra inside the pause of each file (at most a fifth)")
    p.add_argument("--gain", type=float, default=0.6,
                   help="nominal gain, energy units (10 keV) per 512-channel channel")
    p.add_argument("--drift", type=float, default=0.03,
                   help="relative amplitude of the sinusoidal gain drift")
    p.add_argument("--drift-period-min", type=float, default=120.0)
    p.add_argument("--drift-slope", type=float, default=0.0,
                   help="relative linear gain drift per hour")
    p.add_argument("--a0", type=float, default=0.0, help="energy offset (10 keV units)")
    p.add_argument("--a2", type=float, default=0.0,
                   help="quadratic term per 512-channel channel squared")
    p.add_argument("--calibration-channels", type=int, choices=(512, 1024), default=512,
                   help="MCA channel count of the calibration (default 512)")
    p.add_argument("--flat-noise", action="store_true",
                   help="spectra of evenly spread counts instead of nuclide spectra")
    p.add_argument("--rate-scale", type=float, default=1.0,
                   help="factor on the count rates (default about 300 counts/s)")
    p.add_argument("--max-depth", type=float, default=120.0, help="borehole depth (m)")
    p.add_argument("--speed", type=float, default=0.05, help="logging speed (m/s)")
    p.add_argument("--write-calibration", metavar="PATH",
                   help="also write the calibration text to PATH (plain) and "
                        "PATH.enc (enciphered with key 1)")
    p.add_argument("--calibration-only", action="store_true",
                   help="write only the --write-calibration files, no campaign")
    p.add_argument("--faults", type=parse_faults, metavar="LIST",
                   help="faults with their truth in faults.csv: 'all' or a comma-separated "
                        "list of " + ", ".join(FAULTS))
    p.add_argument("--quiet", action="store_true")
    args = p.parse_args(argv)
    if args.files < 1:
        p.error("--files must be at least 1")
    if args.interval_ms < 1 or args.gps_interval_ms < 1 or args.depth_interval_ms < 1:
        p.error("intervals must be positive")
    if args.calibration_only and not args.write_calibration:
        p.error("--calibration-only needs --write-calibration")
    if args.minutes is None and args.spectra is None and args.target_mb is None:
        args.minutes = 5.0
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    gen = Generator(args)
    if args.write_calibration:
        d = os.path.dirname(os.path.abspath(args.write_calibration))
        os.makedirs(d, exist_ok=True)
        with open(args.write_calibration, "wb") as f:
            f.write(gen.cal_text.encode("ascii"))
        with open(args.write_calibration + ".enc", "wb") as f:
            f.write(gen.cal_hex.encode("ascii"))
    if args.calibration_only:
        return 0

    if args.spectra is not None:
        total = args.spectra
    elif args.target_mb is not None:
        total = estimate_spectra(gen, args.target_mb * 1e6)
    else:
        total = int(round(args.minutes * 60000.0 / args.interval_ms))
    total = max(total, args.files)
    if args.faults and (total < FAULT_MIN_SPECTRA or args.legacy):
        print("gen_campaign.py: --faults needs at least %d spectra and the current layout"
              % FAULT_MIN_SPECTRA, file=sys.stderr)
        return 2
    gen.plan_faults(total)

    os.makedirs(args.outdir, exist_ok=True)
    for old in os.listdir(args.outdir):
        if old.endswith(".json") or old in ("truth.csv", "files.csv", "generator.txt", "faults.csv"):
            os.remove(os.path.join(args.outdir, old))

    specs = []
    base, extra = divmod(total, args.files)
    first = 0
    kind = "legacy" if args.legacy else "normal"
    for fi in range(args.files):
        n = base + (1 if fi < extra else 0)
        t_start = args.interval_ms * first + gen.t0
        t_end = args.interval_ms * (first + n) + gen.t0 + 1
        if fi == args.files - 1:
            t_end += args.interval_ms
        fs = FileSpec(file_name(SYSTEM, t_start), kind, first, n, t_start, t_end, SYSTEM)
        fs.index = fi
        specs.append(fs)
        first += n
    # Extra files follow the campaign in time, so their names sort after it.
    extras = []
    n_extra = max(10, min(60, base))
    gap = -(-60000 // args.interval_ms)     # a minute of silence before each extra file
    for wanted, kind, system in ((args.enciphered_file, "enciphered", SYSTEM),
                                 (args.foreign_file, "foreign", FOREIGN_SYSTEM)):
        if not wanted:
            continue
        first += gap
        t_start = args.interval_ms * first + gen.t0
        fs = FileSpec(file_name(system, t_start), kind, first, n_extra, t_start,
                      t_start + n_extra * args.interval_ms + 1, system)
        fs.index = len(specs) + len(extras)
        extras.append(fs)
        first += n_extra

    truth = []
    results = []
    rng_spec = random.Random("%s:spectra" % args.seed)
    for fs in specs:
        results.append(gen.write_file(os.path.join(args.outdir, fs.name), fs, truth,
                                      rng_spec))
        if not args.quiet:
            print("wrote %s (%d spectra)" % (fs.name, fs.nspec), file=sys.stderr)
    for fs in extras:
        rng_x = random.Random("%s:%s" % (args.seed, fs.kind))
        results.append(gen.write_file(os.path.join(args.outdir, fs.name), fs, None,
                                      rng_x))
        if not args.quiet:
            print("wrote %s (%s)" % (fs.name, fs.kind), file=sys.stderr)

    write_truth(os.path.join(args.outdir, "truth.csv"), truth)
    write_files(os.path.join(args.outdir, "files.csv"), results)
    write_info(os.path.join(args.outdir, "generator.txt"), args, gen, total)
    if gen.faults:
        write_faults(os.path.join(args.outdir, "faults.csv"), gen, truth)
    return 0


def write_faults(path, gen, truth):
    """Each fault with its time span (vT) and the rows of the parse (0-based, the
    spectra outside pauses in time order) that show it."""
    rows = sorted(t for _n, _l, t, _sv, paused in truth if not paused)

    def row_at(t):      # the first row at or after t
        return bisect.bisect_left(rows, t)

    out = ["kind,start_vT,end_vT,first_row,last_row"]
    for kind, (start, end) in sorted(gen.faults.items(), key=lambda kv: kv[1]):
        if kind == "gap":
            first = row_at(start) - 1
            last = first + 1
        elif kind == "gps-dropout":
            # No position where the synchronizer finds no fix on one side.
            before = max(t for t in gen.gps_times if t < start)
            after = min(t for t in gen.gps_times if t >= end)
            first = bisect.bisect_right(rows, before)
            last = bisect.bisect_left(rows, after) - 1
        elif kind == "gain-jump":
            first = last = row_at(start)
        elif kind == "repeat-section":
            # The two turns of the probe.
            first = row_at(start)
            last = row_at(start + (end - start) // 2)
        else:
            first = row_at(start)
            last = row_at(end) - 1
        out.append("%s,%d,%d,%d,%d" % (kind, start, end, first, last))
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def write_truth(path, truth):
    out = ["file,line,vT,time,gain,gain_native,livetime,realtime,total,"
           "K40,U238,Th232,Cs137,depth,paused"]
    for name, lineno, t, sv, paused in truth:
        c = sv["true_conc"]
        out.append("%s,%d,%d,%.10f,%.6f,%.6f,%s,%s,%d,%.3f,%.3f,%.3f,%.3f,%.3f,%d" % (
            name, lineno, t, t / 86400000.0 + 25569.0, sv["gain"],
            sv["gain"] * CAL_CHANNELS / len(sv["counts"]), fmt(sv["livetime"], 3),
            fmt(sv["realtime"], 3), sv["total"], c[0], c[1], c[2], c[3], sv["depth"],
            1 if paused else 0))
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def write_files(path, results):
    out = ["file,kind,encoding,lines,spectra,paused_spectra,bad_lines,"
           "invalid_data,unknown_data,invalid_timestamp,bad_line_numbers"]
    for r in results:
        msgs = [m for _n, m in r["bad"]]
        out.append("%s,%s,%s,%d,%d,%d,%d,%d,%d,%d,%s" % (
            r["name"], r["kind"], r["encoding"], r["lines"], r["spectra"], r["paused"],
            len(r["bad"]), msgs.count("Invalid data"), msgs.count("Unknown data"),
            msgs.count("Invalid timestamp"), " ".join(str(n) for n, _m in r["bad"])))
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def write_info(path, args, gen, total):
    opts = {k: v for k, v in sorted(vars(args).items())
            if k != "outdir" and not (k == "faults" and not v)}
    lines = [
        "Synthetic kLIO campaign written by tools/gen_campaign.py",
        "options: " + json.dumps(opts, sort_keys=True),
        "spectra: %d" % total,
        "system: " + json.dumps(SYSTEM),
        "spectrometer: %s, %d channels; gps: %s; depth counter: %s"
        % (SPECTRO_EID, args.channels, GPS_EID, DEPTH_EID),
        "calibration: %d channels, a0 %g, a1 %g, a2 %g, window %d..%d, energy unit 10 keV"
        % (args.calibration_channels, gen.cal_obj["FStabPar"][0], gen.cal_obj["FStabPar"][1],
           gen.cal_obj["FStabPar"][2], ANALYSIS_WINDOW[0], ANALYSIS_WINDOW[1]),
        "gain(t) = gain * (1 + drift * sin(2 pi t / period) + slope * hours); "
        "truth.csv gives it per spectrum",
    ]
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
