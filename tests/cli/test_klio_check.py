"""klio check: progress lines, summary and exit status on a generated campaign."""
import csv
import os
import subprocess
import sys
import tempfile
import unittest

KLIO = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(*args):
    return subprocess.run([KLIO, "check", *args], capture_output=True, text=True)


class Check(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.campaign = os.path.join(cls.tmp.name, "campaign")
        subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), cls.campaign,
                        "--minutes", "0.5", "--files", "2", "--bad-lines", "--enciphered-file", "--quiet"],
                       check=True)
        with open(os.path.join(cls.campaign, "files.csv"), newline="") as f:
            cls.files = list(csv.DictReader(f))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_errors_and_files(self):
        r = run(self.campaign)
        self.assertEqual(r.returncode, 1, r.stderr)
        # "Error: " lines on standard error, nothing else of the memo there;
        # the enciphered file, which gave no measurement, is warned about.
        enciphered = [r["file"] for r in self.files if r["kind"] == "enciphered"][0]
        stderr = r.stderr.splitlines()
        self.assertEqual(stderr[-1], "Warning: 0 measurements imported from %s (see its errors above)" %
                         os.path.join(self.campaign, enciphered))
        self.assertTrue(all(l.startswith("Error: ") for l in stderr[:-1]), r.stderr)
        self.assertNotIn("Error: ", r.stdout)
        # Both streams together keep the memo's order.
        merged = subprocess.run([KLIO, "check", self.campaign], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        lines = merged.stdout.splitlines()
        file_lines = [l for l in lines if " measurements imported from file " in l]
        self.assertEqual([l.split(" measurements imported from file ")[1] for l in file_lines],
                         [row["file"] + "." for row in self.files])
        errors = [l for l in lines if l.startswith("Error: ")]
        expected = sum(int(row["bad_lines"]) for row in self.files) + 1  # + the enciphered file
        self.assertEqual(len(errors), expected)
        self.assertIn("Error: The file %s is encrypted and will be skipped." %
                      [r["file"] for r in self.files if r["kind"] == "enciphered"][0], lines)
        # Errors of a file come before its file line.
        first = self.files[0]["file"]
        first_line = lines.index([l for l in file_lines if l.endswith(first + ".")][0])
        self.assertTrue(any(first in l for l in lines[:first_line] if l.startswith("Error: ")))
        self.assertIn("  Spectrometer SPECTRO_2878", lines)
        self.assertTrue(any(l.startswith("Campaign: 2020-01-01 08:00:0") for l in lines))

    def test_ignore_errors(self):
        r = run(self.campaign, "--ignore-errors")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("Error: ", r.stdout + r.stderr)
        # No error says why the enciphered file gave nothing: the warning does.
        enciphered = [r["file"] for r in self.files if r["kind"] == "enciphered"][0]
        self.assertEqual(r.stderr.splitlines(), [
            "Warning: 0 measurements imported from %s (it may be enciphered, from another system or "
            "unreadable: run without --ignore-errors to see why)" % os.path.join(self.campaign, enciphered)])

    def test_keep_paused_imports_more(self):
        def count(out):
            return sum(int(l.split()[0]) for l in out.splitlines() if " measurements imported from file " in l)
        self.assertGreater(count(run(self.campaign, "--keep-paused").stdout), count(run(self.campaign).stdout))

    def test_bad_folders(self):
        r = run(os.path.join(self.tmp.name, "nothing"))
        self.assertEqual(r.returncode, 2)
        self.assertIn("The selected folder cannot be opened!", r.stderr)
        empty = os.path.join(self.tmp.name, "empty")
        os.makedirs(empty, exist_ok=True)
        with open(os.path.join(empty, "suggestedSampleLocations.json"), "w") as f:
            f.write("[]\n")
        r = run(empty)
        self.assertEqual(r.returncode, 2)
        self.assertIn("No JSON files found in the selected folder!", r.stderr)
        self.assertEqual(subprocess.run([KLIO, "check"], capture_output=True).returncode, 2)


if __name__ == "__main__":
    KLIO = sys.argv.pop(1)
    unittest.main()
