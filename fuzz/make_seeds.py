#!/usr/bin/env python3
"""Writes the binary seed inputs of the lvb harness into fuzz/corpus/lvb/.

The first byte of an lvb input picks the form (0 LVB file, 1 table, 2 spectra,
3 spectrum, 4 project log, 5 calibration block); the rest is the form's bytes,
written here by hand. Run it again after changing it; the text seeds of the
other harnesses are kept as files.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(v): return struct.pack('<i', v)
def u16(v): return struct.pack('<H', v)
def f32(v): return struct.pack('<f', v)
def f64(v): return struct.pack('<d', v)


def table(names, rows, col_major, single=False):
    block = ''.join(n + '\r\n' for n in names).encode('cp1252')
    out = u16(4097 if single else 4098) + i32(len(block)) + block + i32(len(names)) + i32(rows)
    out += b''.join((f32 if single else f64)(v) for v in col_major)
    out += b'\xff\x00\x00\x00' * rows
    return out


def table_v1(names, rows):
    # Old text form: version 1, 2 bytes, 4 skip lengths around the counts.
    out = u16(1) + b'\0\0' + i32(0) + i32(0) + i32(0) + i32(rows + 1) + i32(len(names) + 1) + i32(0)
    text = ('title\r\n' + ''.join(n + '\r\n' for n in names)).encode()
    out += i32(len(text)) + b'\0' + text
    for r in range(rows):
        row = ('row\r\n' + ''.join('%d.5\r\n' % (r + c) for c in range(len(names)))).encode()
        out += i32(len(row)) + bytes([r % 2]) + row
    return out


def spectrum(ts, channels):
    return i32(1325) + f64(ts) + f32(10.0) + f32(0.6) + b'\1' + i32(len(channels)) + b''.join(f32(c) for c in channels)


def spectra(count, channels):
    out = i32(1258) + i32(channels) + i32(count)
    for r in range(count):
        out += spectrum(43000.0 + r / 86400.0, [float((r + c) % 7) for c in range(channels)])
    return out


def lbytes(text):
    # Integer L (UTF-16 code units), then the first L bytes of the UTF-16LE form.
    return i32(len(text)) + text.encode('utf-16-le')[:len(text)]


def log():
    return i32(1) + i32(1) + f64(44000.0) + i32(1) + lbytes('fuzz') + lbytes('Imported seed')


CALIBRATION = (
    '{"FDetectorID":"D-1","FOcfGUID":"{0}","FCalibrationData":["seed"],"FMCAChannels":512,'
    '"FStabPar":[0,0.5,0],"FAnalysisWindow":[30,280],"FNuclideNames":["40-K"],"FNuclideCodes":[19040],'
    '"FNuclideCts":[14.5],"FNuclideSpectra":[{"Counts":[' + ','.join(str(i % 13) for i in range(300)) + ']}],'
    '"FLengthES":300,"FScalingFactors":[1],"FResolution":[1,2,3],"FDetectorType":0,"FStabInterval":[0.4,0.8],'
    '"FToolDiameter":96}')


def calibration_binary():
    c = i32(1004) + i32(3) + b'D-2' + i32(0) + i32(512) + f32(0) + f32(0.75) + f32(0) + i32(20) + i32(250)
    c += b'\0' * 8 + b'\5' + i32(0) + i32(0)
    c += f32(1) + f32(2) + f32(3) + i32(0) + f32(0) + f32(0.5) + f32(1.5) + b'\0' * 4
    return c


def lvb(version=1242):
    out = table(['Depth', 'Cosmics'], 2, [1.0, 2.0, 30.0, 40.0]) + i32(version) + i32(-1)
    if version >= 1240:
        out += i32(0)
    out += b''.join(f32(1.0) for _ in range(900))
    out += spectra(2, 8)
    out += table(['Depth', 'Cosmics', '40-K'], 0, [])
    out += log()
    out += lbytes('FIT\r\n') + table(['q'], 1, [9.0])
    out += b'JSON STARTS HERE' + CALIBRATION.encode()
    return out


SEEDS = {
    'lvb_1242': b'\0' + lvb(),
    'lvb_1242_binary_calibration': b'\0' + lvb()[:-len(CALIBRATION) - 16] + calibration_binary(),
    'table': b'\1' + table(['a', 'b', 'c'], 2, [1, 2, 3, 4, 5, 6]),
    'table_single': b'\1' + table(['a', 'b'], 2, [1, 2, 3, 4], single=True),
    'table_version1': b'\1' + table_v1(['x', 'y'], 2),
    'spectra': b'\2' + spectra(2, 16),
    'spectrum': b'\3' + spectrum(43000.5, [1.0, 2.0, 3.0]),
    'log': b'\4' + log(),
    'calibration_text': b'\5' + b'JSON STARTS HERE' + CALIBRATION.encode(),
    'calibration_binary': b'\5' + calibration_binary(),
}

if __name__ == '__main__':
    folder = os.path.join(HERE, 'corpus', 'lvb')
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    with open(os.path.join(HERE, 'corpus', 'calibration', 'plain'), 'w') as f:
        f.write(CALIBRATION)
