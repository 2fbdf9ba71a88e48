#!/usr/bin/env python3
"""klio template: every verb with its questions and exit codes, and a campaign
in the older record layout parsed end to end through `klio template new` and
`klio parse --template`.

Usage: test_klio_template.py PATH_TO_KLIO PATH_TO_SOURCE_TREE
"""

import csv
import io
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

KLIO = None
SOURCE = None

OVERWRITE = "The template {} already exists. Do you want to overwrite the existing file?"
STORED = (
    "Description=stored\r\n"
    "Synchronizer=^SPECTRO_[0-9]{4}$\r\n"
    '={"classID":"Spectrometer","eID":"^SPECTRO_[0-9]{4}$","objectVersion":"1.0","sensorConfig":{},'
    '"sensorMeasures":[{"measureLabel":"Spectrum","measureDescriptor":"Gamma spectrum",'
    '"measureUnit":"cnts","measureUnitEx":"count(s)"},{"measureLabel":"Total","displayData":false}]}\r\n'
)


def generate(folder, *options):
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), folder, "--quiet",
                    *options], check=True)


class TemplateVerbs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="klio-cli-template-")
        cls.campaign = os.path.join(cls.tmp.name, "campaign")
        generate(cls.campaign, "--minutes", "0.5", "--files", "1", "--seed", "3")
        cls.sample = os.path.join(cls.campaign, sorted(f for f in os.listdir(cls.campaign)
                                                       if f.endswith(".json"))[0])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.root = tempfile.mkdtemp(dir=self.tmp.name)
        self.store = os.path.join(self.root, "Lumvar")
        os.makedirs(self.store)

    def klio(self, *args, answer=None):
        """Runs klio with PROGRAMDATA at this test's store; answer: the text typed on a terminal."""
        env = dict(os.environ, PROGRAMDATA=self.root)
        if answer is None:
            return subprocess.run([KLIO, *args], env=env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL)
        master, slave = pty.openpty()
        try:
            os.write(master, answer.encode())
            return subprocess.run([KLIO, *args], env=env, capture_output=True, text=True, stdin=slave,
                                  timeout=60)
        finally:
            os.close(master)
            os.close(slave)

    def put(self, name, text=STORED, folder=None):
        path = os.path.join(folder or self.store, name)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def read(self, path):
        with open(path, newline="") as f:
            return f.read()

    def test_list_and_show(self):
        r = self.klio("template", "list")
        self.assertEqual((r.returncode, r.stdout), (0, ""))
        self.assertIn("holds no templates", r.stderr)
        for name in ("b.parser", "a.parser", "notes.txt"):
            self.put(name)
        r = self.klio("template", "list")
        self.assertEqual((r.returncode, r.stdout), (0, "a\nb\n"))

        r = self.klio("template", "show", "a")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            "Name: a", "Description: stored", "Synchronizer: SPECTRO_0000",
            "File: " + os.path.join(self.store, "a.parser"),
            "  Spectrometer (SPECTRO_0000)", "    Spectrum", "      Description: Gamma spectrum",
            "      Unit: count(s)"])  # Total is not imported: not shown

        self.put("broken.parser", "Description=x\r\nSynchronizer=\r\n")
        for name, status, text in (("missing", 2, "Template missing not found."),
                                   ("broken", 1, "could not be read completely")):
            r = self.klio("template", "show", name)
            self.assertEqual(r.returncode, status, name)
            self.assertIn(text, r.stderr)

    def test_questions_and_exit_codes(self):
        # (verb arguments, target made beforehand, how answered, exit status, question expected, done)
        outside = os.path.join(self.root, "out.parser")
        cases = [
            (["delete", "a"], None, "--yes", 0, None, True),
            (["delete", "a"], None, "y\n", 0, "Delete template a? This action cannot be undone.", True),
            (["delete", "a"], None, "n\n", 1, "Delete template a? This action cannot be undone.", False),
            (["delete", "a"], None, "", 1, "Delete template a? This action cannot be undone.", False),
            (["export", "a", outside], None, "", 0, None, True),
            (["export", "a", outside], outside, "", 1, OVERWRITE.format("out.parser"), False),
            (["export", "a", outside], outside, "y\n", 0, OVERWRITE.format("out.parser"), True),
            (["export", "a", outside], outside, "--yes", 0, None, True),
            (["import", "IMPORT"], None, "", 0, None, True),
            (["import", "IMPORT"], "STORE", "", 1, OVERWRITE.format("a.parser"), False),
            (["import", "IMPORT"], "STORE", "n\n", 1, OVERWRITE.format("a.parser"), False),
            (["import", "IMPORT"], "STORE", "--yes", 0, None, True),
        ]
        for args, existing, how, status, question, done in cases:
            with self.subTest(args=args, existing=existing, how=how):
                shutil.rmtree(self.store)
                os.makedirs(self.store)
                if os.path.exists(outside):
                    os.remove(outside)
                source = os.path.join(self.root, "incoming", "a.parser")
                os.makedirs(os.path.dirname(source), exist_ok=True)
                self.put("a.parser", "new bytes, not checked", folder=os.path.dirname(source))
                if args[0] != "import" or existing == "STORE":
                    self.put("a.parser")
                if existing == outside:
                    self.put("out.parser", "older", folder=self.root)
                args = [source if a == "IMPORT" else a for a in args]
                if how == "--yes":
                    r = self.klio("template", *args, "--yes")
                elif how == "":
                    r = self.klio("template", *args)  # no terminal
                else:
                    r = self.klio("template", *args, answer=how)
                self.assertEqual(r.returncode, status, r.stderr)
                if question:
                    self.assertIn(question, r.stderr)
                else:
                    self.assertNotIn("?", r.stderr)
                stored = os.path.join(self.store, "a.parser")
                if args[0] == "delete":
                    self.assertEqual(os.path.exists(stored), not done)
                elif args[0] == "export":
                    self.assertEqual(self.read(outside), STORED if done else "older")
                else:
                    self.assertEqual(self.read(stored), "new bytes, not checked" if done else STORED)

        for args, text in ((["delete", "nothing", "--yes"], "Template nothing not found."),
                           (["export", "nothing", outside], "Template nothing not found."),
                           (["show"], "NAME is required"), (["frobnicate"], "subcommand")):
            r = self.klio("template", *args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(text, r.stderr)
        r = self.klio("template", "import", os.path.join(self.root, "missing.parser"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("Failed to import the template!", r.stderr)

    def test_import_takes_only_template_file_names(self):
        """The settings file, names without the extension or with it in upper
        case, names show and delete could not open: refused with the rule,
        nothing in the store changed; a stored template is not exported onto
        itself."""
        settings = self.put("klio_parser.ini", "[form_main]\r\n")
        outside = os.path.join(self.root, "outside")
        os.makedirs(outside)
        rule = ("Failed to import the template! a template file is named NAME.parser (\".parser\" in lower case), NAME not empty and "
                "free of control characters and of \" * / : < > ? \\ |.")
        for name in ("klio_parser.ini", "plain", "UPPER.PARSER", "back\\slash.parser", ".parser"):
            with self.subTest(name=name):
                path = self.put(name, "Description=imported\r\n", folder=outside)
                r = self.klio("template", "import", path, "--yes")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, "klio template import: %s: %s\n" % (path, rule))
                self.assertEqual(sorted(os.listdir(self.store)), ["klio_parser.ini"])
                self.assertEqual(self.read(settings), "[form_main]\r\n")
        self.put("a.parser")
        stored = os.path.join(self.store, "a.parser")
        os.symlink(stored, os.path.join(outside, "a.parser"))
        for target in (stored, os.path.join(outside, "a.parser")):
            r = self.klio("template", "export", "a", target, "--yes")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertEqual(r.stderr, "klio template export: Not exported: %s is the stored template a itself.\n"
                             % target)
            r = self.klio("template", "import", target, "--yes")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("Failed to import the template! the file is the stored template a itself.", r.stderr)
        self.assertEqual(self.read(stored), STORED)

    def test_new_from_a_sample(self):
        r = self.klio("template", "new", "logging", self.sample, "--description", "Borehole")
        self.assertEqual(r.returncode, 0, r.stderr)
        text = self.read(os.path.join(self.store, "logging.parser"))
        lines = text.split("\r\n")
        self.assertEqual(lines[:2], ["Description=Borehole", "Synchronizer=^SPECTRO_[0-9]{4}$"])
        self.assertIn('"eID":"^DEPTH_[0-9]{4}$"', text)  # serial numbers as patterns
        self.assertNotIn('"displayData":false', text)   # everything selected

        # The same name again: the overwrite question; declined without a terminal.
        r = self.klio("template", "new", "logging", self.sample, "--exact-serials")
        self.assertEqual(r.returncode, 1)
        self.assertIn(OVERWRITE.format("logging.parser"), r.stderr)
        self.assertEqual(self.read(os.path.join(self.store, "logging.parser")), text)
        r = self.klio("template", "new", "logging", self.sample, "--exact-serials", "--yes")
        self.assertEqual(r.returncode, 0, r.stderr)
        exact = self.read(os.path.join(self.store, "logging.parser"))
        self.assertIn('"eID":"DEPTH_0', exact)
        self.assertNotIn("[0-9]{4}", exact)

        # --sync names a spectrum as the list shows it; anything else is refused.
        r = self.klio("template", "new", "s", self.sample, "--sync", "SPECTRO_0000.Spectrum")
        self.assertEqual(r.returncode, 0, r.stderr)
        for args, status, text in (
                (["bad/name", self.sample], 2, "Please enter a valid template name"),
                (["x", os.path.join(self.root, "missing.json")], 2, "does not exist"),
                (["x", self.root], 2, "is not a regular file"),
                (["x", self.sample, "--sync", "GPS_0000.Lat"], 2, "names no spectrum quantity"),
        ):
            r = self.klio("template", "new", *args)
            self.assertEqual(r.returncode, status, args)
            self.assertIn(text, r.stderr)

        # A sample without a spectrum quantity.
        with open(self.sample) as f:
            kept = [line for line in f if "Spectrometer" not in line and "Spectrum" not in line]
        no_spectra = self.put("gps.json", "".join(kept), folder=self.root)
        r = self.klio("template", "new", "gps", no_spectra)
        self.assertEqual(r.returncode, 1)
        self.assertIn("The file you loaded does not contain spectra, and cannot be used to create a template.",
                      r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.store, "gps.parser")))

    def test_older_layout_campaign_end_to_end(self):
        campaign = os.path.join(self.root, "legacy")
        generate(campaign, "--legacy", "--spectra", "40", "--files", "2", "--seed", "5")
        out = os.path.join(self.root, "out", "legacy")
        os.makedirs(os.path.dirname(out))
        r = self.klio("parse", campaign, "-o", out)
        self.assertEqual(r.returncode, 2)
        self.assertIn("Failed to automatically create a template.", r.stderr)

        first = sorted(f for f in os.listdir(campaign) if f.endswith(".json"))[0]
        r = self.klio("template", "new", "legacy", os.path.join(campaign, first))
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.klio("parse", campaign, "-o", out, "--template", "legacy")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(out + ".csv", newline="", encoding="cp1252") as f:
            rows = list(csv.reader(f))
        self.assertIn("StabSpectrum (cnts)", rows[0])
        self.assertIn("Lat (degree)", rows[0])
        with open(os.path.join(campaign, "truth.csv"), newline="") as f:
            spectra = [t for t in csv.DictReader(f) if t["paused"] == "0"]
        self.assertEqual(len(rows) - 1, len(spectra))


if __name__ == "__main__":
    KLIO = sys.argv.pop(1)
    SOURCE = sys.argv.pop(1)
    unittest.main(verbosity=1)
