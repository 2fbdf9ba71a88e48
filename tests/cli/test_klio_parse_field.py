#!/usr/bin/env python3
"""klio parse as used in the field: the output folders checked before anything
is read; an interrupted export, a full device or a full disk never costs an
older output file; errors and the closing summary on standard error, the rest
of the memo on standard output; warnings for empty columns and for files that
gave no measurement.

Usage: test_klio_parse_field.py PATH_TO_KLIO PATH_TO_SOURCE_TREE
"""

import csv
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

KLIO = None
SOURCE = None
TMP = None
CAMPAIGN = None   # small, with bad lines and an enciphered file
LARGE = None      # large enough that its CSV export takes a moment


def setUpModule():
    global TMP, CAMPAIGN, LARGE
    TMP = tempfile.TemporaryDirectory(prefix="klio-cli-field-")
    CAMPAIGN = os.path.join(TMP.name, "borehole")
    LARGE = os.path.join(TMP.name, "large")
    gen = [sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), "--quiet"]
    subprocess.run(gen + [CAMPAIGN, "--minutes", "1", "--files", "2", "--bad-lines", "--enciphered-file",
                          "--seed", "11"], check=True)
    subprocess.run(gen + [LARGE, "--channels", "1024", "--target-mb", "20", "--files", "2", "--seed", "12"],
                   check=True)


def tearDownModule():
    TMP.cleanup()


def klio(*args, **kw):
    return subprocess.run([KLIO, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL, **kw)


def temporaries(folder):
    return [p for p in glob.glob(os.path.join(folder, ".*")) if p.endswith(".tmp")]


def writing_into(pid, folder):
    """True while process pid holds an output file of folder open that is not
    in place yet: an unnamed temporary (shown as "folder/#N (deleted)") or a
    named one."""
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            path = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if os.path.dirname(path) == folder and (path.endswith(" (deleted)") or path.endswith(".tmp")):
            return True
    return False


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Mount:
    """A small tmpfs, when this process may mount one (root); None otherwise."""

    def __init__(self, path, options):
        os.makedirs(path, exist_ok=True)
        self.path = path
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], capture_output=True)
        self.mounted = r.returncode == 0

    def remount(self, options):
        subprocess.run(["mount", "-o", "remount," + options, self.path], check=True)

    def close(self):
        if self.mounted:
            subprocess.run(["umount", self.path], check=True)


class EarlyChecks(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=TMP.name)

    def test_output_folders_are_checked_before_reading(self):
        folder_as_output = os.path.join(self.dir, "x.csv")
        os.makedirs(folder_as_output)
        a_file = os.path.join(self.dir, "plain")
        open(a_file, "w").close()
        readonly = os.path.join(self.dir, "readonly")
        mount = None
        if os.geteuid() == 0:
            mount = Mount(readonly, "size=64k,ro")  # root writes into any mode-555 folder
            if not mount.mounted:
                self.skipTest("root, but no tmpfs to mount read-only")
        else:
            os.makedirs(readonly)
            os.chmod(readonly, 0o555)
        try:
            cases = [
                (os.path.join(self.dir, "missing", "run"), "the folder %s of %s does not exist" % (
                    os.path.join(self.dir, "missing"), os.path.join(self.dir, "missing", "run.csv"))),
                (os.path.join(self.dir, "x"), "%s is a folder" % folder_as_output),
                (os.path.join(a_file, "run"), "is not a folder"),
                (os.path.join(readonly, "run"), "the folder %s of %s is not writable" % (
                    readonly, os.path.join(readonly, "run.csv"))),
            ]
            for base, reason in cases:
                with self.subTest(base=base):
                    start = time.monotonic()
                    r = klio("parse", LARGE, "-o", base)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, "")  # nothing was read
                    self.assertTrue(r.stderr.startswith("klio parse: cannot write "), r.stderr)
                    self.assertIn(reason, r.stderr)
        finally:
            if mount:
                mount.close()

    def test_output_into_a_folder(self):
        r = klio("parse", CAMPAIGN, "-o", self.dir + "/")
        self.assertEqual(r.returncode, 1, r.stderr)  # the campaign has bad lines
        self.assertTrue(os.path.exists(os.path.join(self.dir, "borehole.csv")))


    def test_output_naming_an_existing_folder(self):
        """-o FOLDER without the slash writes into it under the campaign's
        name, as with the slash, also for "." and ".."."""
        inner = os.path.join(self.dir, "named")
        below = os.path.join(inner, "below")
        os.makedirs(below)
        for base, cwd in ((inner, None), (".", inner), ("..", below)):
            with self.subTest(base=base):
                r = klio("parse", CAMPAIGN, "-o", base, cwd=cwd)
                self.assertEqual(r.returncode, 1, r.stderr)  # the campaign has bad lines
                self.assertEqual(sorted(os.listdir(inner)), ["below", "borehole.csv"])
                os.remove(os.path.join(inner, "borehole.csv"))
                self.assertEqual(os.listdir(below), [])
        self.assertNotIn("named.csv", os.listdir(self.dir))

    def test_output_that_is_an_input_is_refused(self):
        """An output that is one of the campaign's files (through a link, or a
        hard link of it): refused before anything is read or written."""
        campaign = os.path.join(self.dir, "linked")
        os.makedirs(campaign)
        inputs = sorted(f for f in os.listdir(CAMPAIGN) if f.endswith(".json"))
        for f in inputs:
            os.link(os.path.join(CAMPAIGN, f), os.path.join(campaign, f))
        first = os.path.join(campaign, inputs[0])
        before = read_bytes(first)
        out = os.path.join(self.dir, "out")
        os.symlink(first, out + ".csv")
        os.link(first, out + ".lvj")
        for flags, path in ((["--csv"], out + ".csv"), (["--lvj"], out + ".lvj")):
            with self.subTest(output=path):
                r = klio("parse", campaign, "-o", out, "--yes", *flags)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, "klio parse: cannot write %s: it is the input file %s\n" % (path, first))
                self.assertEqual(read_bytes(first), before)
        self.assertTrue(os.path.islink(out + ".csv"))

    def test_long_output_names(self):
        """A name that fits is written whole (its temporary's name is cut to
        fit); one beyond the file system's 255 bytes is refused before
        anything is read."""
        fits = os.path.join(self.dir, "n" * 251)
        r = klio("parse", CAMPAIGN, "-o", fits, "--csv", "--lvj")
        self.assertEqual(r.returncode, 1, r.stderr)  # the campaign has bad lines
        self.assertNotIn("Writing to file", r.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["n" * 251 + ".csv", "n" * 251 + ".lvj"])
        long = os.path.join(self.dir, "l" * 252)
        r = klio("parse", CAMPAIGN, "-o", long, "--csv", "--lvj")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertEqual(r.stderr, "klio parse: cannot write %s.lvj: its file name is 256 bytes long, more than the "
                                   "255 the file system takes\n" % long)


class Reporting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(dir=TMP.name)
        cls.out = os.path.join(cls.dir, "run")
        cls.r = klio("parse", CAMPAIGN, "-o", cls.out, "--csv", "--lvj")
        with open(os.path.join(CAMPAIGN, "files.csv"), newline="") as f:
            cls.files = list(csv.DictReader(f))

    def test_streams_and_summary(self):
        r = self.r
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertNotIn("Error: ", r.stdout)
        self.assertEqual(r.stdout.splitlines()[-3:], ["Synchronizing done.", "Exporting to run.lvj done.",
                                                      "Exporting to run.csv done."])
        err = r.stderr.splitlines()
        errors = [l for l in err if l.startswith("Error: ")]
        self.assertEqual(len(errors), sum(int(f["bad_lines"]) for f in self.files) + 1)
        summary = err[err.index("Summary:"):]
        with open(self.out + ".csv", newline="", encoding="cp1252") as f:
            rows = len(list(csv.reader(f))) - 1
        imported = sum(int(l.split()[0]) for l in r.stdout.splitlines() if " measurements imported " in l)
        self.assertEqual(summary[1], "  Files read: %d, measurements imported: %d" % (len(self.files), imported))
        per_file = ", ".join("%s %s" % (f["file"], int(f["bad_lines"]) + (f["kind"] == "enciphered"))
                             for f in self.files if int(f["bad_lines"]) or f["kind"] == "enciphered")
        self.assertEqual(summary[2], "  Errors: " + per_file)
        self.assertEqual(summary[3:5], ["  Written: %s.lvj (%d rows)" % (self.out, rows),
                                        "  Written: %s.csv (%d rows)" % (self.out, rows)])
        self.assertRegex(summary[5], r"^  Elapsed: \d+\.\d s$")
        self.assertEqual(len(summary), 6)

    def test_merged_streams_keep_the_memo_order(self):
        merged = subprocess.run([KLIO, "parse", CAMPAIGN, "-o", os.path.join(self.dir, "merged")],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                stdin=subprocess.DEVNULL)
        lines = merged.stdout.splitlines()
        for f in self.files:
            if not int(f["bad_lines"]):
                continue
            own = [i for i, l in enumerate(lines) if l.startswith("Error: ") and f["file"] in l]
            done = [i for i, l in enumerate(lines) if l.endswith("imported from file %s." % f["file"])][0]
            self.assertTrue(own and max(own) < done, f["file"])
        self.assertLess(lines.index("Exporting to merged.csv done."), lines.index("Summary:"))

    def test_warnings(self):
        enciphered = os.path.join(CAMPAIGN, [f["file"] for f in self.files if f["kind"] == "enciphered"][0])
        cases = [
            # (options, warnings expected on standard error)
            ([], ["Warning: 0 measurements imported from %s (see its errors above)" % enciphered]),
            (["--ignore-errors"], ["Warning: 0 measurements imported from %s (it may be enciphered, from another "
                                   "system or unreadable: run without --ignore-errors to see why)" % enciphered]),
            (["--ignore-errors", "--max-gap", "0"],
             ["Warning: 0 measurements imported from %s (it may be enciphered, from another system or unreadable: "
              "run without --ignore-errors to see why)" % enciphered] +
             ['Warning: column "%s" is empty in all %%d rows (no value within 0 s of any spectrum; see --max-gap)'
              % c for c in ("Date (UTM)", "Lat (degree)", "Lon (degree)", "Height (meter)", "HeightMSL (meter)",
                            "noSat", "hDOP", "Depth (m)", "Speed (m/s)")]),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                out = os.path.join(self.dir, "w")
                r = klio("parse", CAMPAIGN, "-o", out, "--yes", *options)
                with open(out + ".csv", newline="", encoding="cp1252") as f:
                    rows = len(list(csv.reader(f))) - 1
                warnings = [l for l in r.stderr.splitlines() if l.startswith("Warning: ")]
                self.assertEqual(warnings, [w.replace("%d", str(rows)) if "%d" in w else w for w in expected])


class Terminal(unittest.TestCase):
    def run_on_terminal(self, *args):
        """Runs klio with standard error on a terminal; returns (status, what the terminal got)."""
        import pty
        master, slave = pty.openpty()
        p = subprocess.Popen([KLIO, *args], stdout=subprocess.DEVNULL, stderr=slave, stdin=subprocess.DEVNULL)
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        return p.wait(timeout=60), seen.decode("utf-8", "replace")

    def test_progress_bar_for_check_and_parse(self):
        out = os.path.join(tempfile.mkdtemp(dir=TMP.name), "bar")
        for args in (["check", LARGE], ["parse", LARGE, "-o", out]):
            with self.subTest(command=args[0]):
                status, seen = self.run_on_terminal(*args)
                self.assertEqual(status, 0, seen[-2000:])
                self.assertIn("\r\x1b[K[", seen)
                self.assertRegex(seen, r"\] \d+% Importing 2 file\(s\)\.\.\.")
                if args[0] == "parse":
                    self.assertRegex(seen, r"\] \d+% Exporting to bar\.csv\.\.\.")

    def test_help_of_a_subcommand(self):
        for topic, text in ((["parse"], "--max-gap"), (["template", "new"], "--exact-serials"),
                            ([], "Subcommands:")):
            r = klio("help", *topic)
            self.assertEqual(r.returncode, 0, topic)
            self.assertIn(text, r.stdout)
            self.assertIn("Usage: " + " ".join(["klio"] + topic), r.stdout)
        r = klio("help", "frobnicate")
        self.assertEqual((r.returncode, r.stderr), (2, "klio help: no subcommand frobnicate\n"))


class SafeWriting(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=TMP.name)

    def interrupt_during_csv_export(self, command, sig):
        """Starts command, stops it while it writes the CSV's temporary, sends sig, lets it go on."""
        p = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        caught = False
        while p.poll() is None and time.monotonic() < deadline:
            if writing_into(p.pid, self.dir):
                p.send_signal(signal.SIGSTOP)
                caught = writing_into(p.pid, self.dir)  # still mid-export while stopped
                p.send_signal(sig)
                p.send_signal(signal.SIGCONT)
                break
            time.sleep(0.001)
        out, err = p.communicate(timeout=60)
        return caught, p.returncode, out, err

    def test_interrupted_export_keeps_the_older_file(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                target = os.path.join(self.dir, "large.csv")
                older = b"an older export, kept byte for byte\r\n"
                with open(target, "wb") as f:
                    f.write(older)
                for attempt in range(5):
                    caught, status, out, err = self.interrupt_during_csv_export(
                        [KLIO, "parse", LARGE, "-o", target, "--yes"], sig)
                    # The export may end before it is caught, or rename its
                    # finished file in the moment before the signal reaches
                    # it; the summary then says it was written, and rightly.
                    if caught and ("  Written: %s " % target) not in err:
                        break
                    caught = False
                    with open(target, "wb") as f:
                        f.write(older)
                self.assertTrue(caught, "the CSV export was never caught running")
                self.assertEqual(status, 2, err)
                self.assertIn("\nParsing aborted.\n", "\n" + err)
                self.assertNotIn("Exporting to large.csv done.", out)
                self.assertIn("  Not written: %s (interrupted" % target, err)
                self.assertEqual(read_bytes(target), older)
                self.assertEqual(temporaries(self.dir), [])

    def test_interrupted_check(self):
        # Stopped as soon as the first file is reported, while the second is read.
        for attempt in range(5):
            p = subprocess.Popen([KLIO, "check", LARGE], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            p.stdout.readline()
            p.send_signal(signal.SIGSTOP)
            p.send_signal(signal.SIGINT)
            p.send_signal(signal.SIGCONT)
            out, err = p.communicate(timeout=60)
            if p.returncode != 0:
                break
        self.assertEqual(p.returncode, 2, err)
        self.assertEqual(err.splitlines()[-1], "Parsing aborted.")
        self.assertNotIn("Measurements:", out)

    def test_full_device(self):
        os.symlink("/dev/full", os.path.join(self.dir, "full.csv"))
        r = klio("parse", CAMPAIGN, "-o", os.path.join(self.dir, "full"), "--yes", "--ignore-errors")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("Error: Writing to file full.csv failed.", r.stderr.splitlines())
        self.assertIn("  Failed:  %s (Writing to file full.csv failed.)" % os.path.join(self.dir, "full.csv"),
                      r.stderr.splitlines())
        self.assertTrue(os.path.islink(os.path.join(self.dir, "full.csv")))

    def test_full_disk_keeps_the_older_file(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        mount = Mount(os.path.join(self.dir, "small"), "size=256k")
        if not mount.mounted:
            self.skipTest("no tmpfs could be mounted")
        try:
            target = os.path.join(mount.path, "large.csv")
            older = b"older\r\n" * 1000
            with open(target, "wb") as f:
                f.write(older)
            r = klio("parse", LARGE, "-o", target, "--yes")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("Error: Writing to file large.csv failed.", r.stderr.splitlines())
            self.assertEqual(read_bytes(target), older)
            self.assertEqual(temporaries(mount.path), [])
        finally:
            mount.close()


if __name__ == "__main__":
    KLIO = sys.argv.pop(1)
    SOURCE = sys.argv.pop(1)
    unittest.main(verbosity=1)
