#!/usr/bin/env python3
"""klio parse with several campaign folders: the same files as single runs, a failing
campaign that does not stop the others, the refusals before anything runs, and Ctrl-C
that leaves every older output intact.

Usage: test_klio_batch.py PATH_TO_KLIO SOURCE_DIR
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

KLIO = SOURCE = None
SCRATCH = None
EXTENSIONS = (".csv", ".lvj", ".lvb")


def setUpModule():
    global SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="klio-batch-")
    gen = [sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), "--quiet"]
    for name, seed in (("alpha", 11), ("beta", 12), ("gamma", 13)):
        subprocess.run(gen + [os.path.join(SCRATCH, name), "--minutes", "2", "--seed", str(seed)], check=True)
    os.makedirs(os.path.join(SCRATCH, "empty"))


def tearDownModule():
    shutil.rmtree(SCRATCH, ignore_errors=True)


def klio(*args, **kw):
    return subprocess.run([KLIO, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL, **kw)


def content(path):
    """A file's bytes; an LVJ without its "date" value, the one part that differs between runs."""
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".lvj"):
        data = re.sub(rb'"date":[0-9]+', b'"date":0', data, count=1)
    return data


def campaign_running(batch_pid):
    """True once a campaign's process of the batch (its --batch-member child) runs."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read()
        except (OSError, ValueError, IndexError):
            continue
        if parent == batch_pid and b"--batch-member" in cmdline:
            return True
    return False


class BatchTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(dir=SCRATCH)

    def folder(self, name):
        return os.path.join(SCRATCH, name)

    def test_same_files_as_single_runs(self):
        single = os.path.join(self.work, "single")
        batch = os.path.join(self.work, "batch")
        os.makedirs(single)
        os.makedirs(batch)
        names = ("alpha", "beta", "gamma")
        for name in names:
            r = klio("parse", self.folder(name), "-o", single + "/", "--csv", "--lvj", "--lvb")
            self.assertEqual(r.returncode, 0, r.stderr)
        r = klio("parse", *[self.folder(n) for n in names], "-o", batch + "/", "--jobs", "2", "--csv", "--lvj", "--lvb")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(batch)), sorted(n + e for n in names for e in EXTENSIONS))
        for file in os.listdir(batch):
            self.assertEqual(content(os.path.join(batch, file)), content(os.path.join(single, file)), file)
        # Each campaign's lines come as one block headed by its folder, and one table closes the run.
        for name in names:
            self.assertEqual(r.stdout.count("==> " + self.folder(name) + " <=="), 1)
        table = r.stderr[r.stderr.index("Campaigns:"):].splitlines()
        self.assertEqual(len(table), 2 + len(names))
        for line, name in zip(table[2:], names):
            self.assertEqual(line.split()[0], name)
            self.assertIn(os.path.join(batch, name + ".csv"), line)

    def test_failing_campaign_does_not_stop_the_others(self):
        r = klio("parse", self.folder("alpha"), self.folder("empty"), self.folder("beta"), "-o", self.work,
                 "--jobs", "1")
        self.assertEqual(r.returncode, 2, r.stderr)  # the worst status: the empty folder's
        self.assertEqual(sorted(os.listdir(self.work)), ["alpha.csv", "beta.csv"])
        self.assertIn("No JSON files found", r.stderr)
        # campaign, rows, errors, time ("0.1 s"), status, outputs
        rows = {line.split()[0]: line.split() for line in r.stderr[r.stderr.index("Campaigns:"):].splitlines()[2:]}
        self.assertEqual(rows["empty"][5], "2")
        self.assertEqual(rows["alpha"][5], "0")
        # The empty folder's run printed nothing on standard output; what comes after it is still shown.
        self.assertIn("==> %s <==\nDetermining default configuration." % self.folder("beta"), r.stdout)

    def test_refused_before_anything_runs(self):
        twin = os.path.join(self.work, "twin", "alpha")
        shutil.copytree(self.folder("alpha"), twin)
        cases = [
            ("same folder name twice", [self.folder("alpha"), twin, "-o", self.work + "/"], "named alpha"),
            ("-o is not a folder", [self.folder("alpha"), self.folder("beta"), "-o", os.path.join(self.work, "x.csv")],
             "must name a folder"),
            ("-o folder missing", [self.folder("alpha"), self.folder("beta"), "-o", os.path.join(self.work, "no/")],
             "does not exist"),
        ]
        for what, args, message in cases:
            with self.subTest(what):
                before = sorted(os.listdir(self.work))
                r = klio("parse", *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(sorted(os.listdir(self.work)), before)

    def test_ctrl_c_leaves_older_outputs_intact(self):
        big = os.path.join(self.work, "big")
        names = []
        for i in range(3):
            name = "big%d" % i
            subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), "--quiet",
                            os.path.join(big, name), "--minutes", "40", "--channels", "1024", "--seed", str(20 + i)],
                           check=True)
            names.append(name)
        out = os.path.join(self.work, "out")
        os.makedirs(out)
        older = {}
        for name in names:
            for ext in EXTENSIONS:
                path = os.path.join(out, name + ext)
                with open(path, "wb") as f:
                    f.write(b"older " + path.encode())
                older[path] = content(path)
        proc = subprocess.Popen([KLIO, "parse", *[os.path.join(big, n) for n in names], "-o", out + "/", "--jobs",
                                 "1", "--csv", "--lvj", "--lvb", "--yes"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        # Ctrl-C once the first campaign's process runs (the batch has taken over the signal by then).
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and proc.poll() is None and not campaign_running(proc.pid):
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        stdout, stderr = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 2, stderr)
        # The campaigns one after the other: the last one never started, and says so.
        table = stderr[stderr.index("Campaigns:"):].splitlines()
        self.assertIn("not run", table[-1])
        for ext in EXTENSIONS:
            path = os.path.join(out, names[-1] + ext)
            self.assertEqual(content(path), older[path])
        # Every file is the older one or a whole new one, and no temporary is left.
        self.assertEqual(sorted(os.listdir(out)), sorted(os.path.basename(p) for p in older))
        for path in older:
            if content(path) != older[path]:
                name = os.path.basename(path)[:-4]
                single = os.path.join(self.work, "single")
                os.makedirs(single, exist_ok=True)
                if not os.path.exists(os.path.join(single, os.path.basename(path))):
                    r = klio("parse", os.path.join(big, name), "-o", single + "/", "--csv", "--lvj", "--lvb")
                    self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(content(path), content(os.path.join(single, os.path.basename(path))), path)


if __name__ == "__main__":
    KLIO, SOURCE = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
