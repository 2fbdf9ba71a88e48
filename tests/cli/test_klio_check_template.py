"""klio check --template: a stored template (by name or file) limits what is imported."""
import os
import subprocess
import sys
import tempfile
import unittest

KLIO = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

TEMPLATE = (
    "Description=spectra and depth\r\n"
    "Synchronizer=SPECTRO_2878\r\n"
    '={"classID":"Spectrometer","eID":"SPECTRO_2878","objectVersion":"1.0","sensorConfig":{},'
    '"sensorMeasures":[{"measureLabel":"Spectrum"},{"measureLabel":"Livetime"},'
    '{"measureLabel":"Total","displayData":false}]}\r\n'
    '={"classID":"DepthCounter","eID":"DEPTH_0417","objectVersion":"1.0","sensorConfig":{},'
    '"sensorMeasures":[{"measureLabel":"Depth"}]}\r\n'
)


class CheckTemplate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.campaign = os.path.join(cls.tmp.name, "campaign")
        subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), cls.campaign,
                        "--minutes", "0.5", "--files", "1", "--quiet"], check=True)
        cls.store_root = os.path.join(cls.tmp.name, "programdata")
        os.makedirs(os.path.join(cls.store_root, "Lumvar"))
        with open(os.path.join(cls.store_root, "Lumvar", "spectra_depth.parser"), "w", newline="") as f:
            f.write(TEMPLATE)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check(self, *args):
        env = dict(os.environ, PROGRAMDATA=self.store_root)
        return subprocess.run([KLIO, "check", self.campaign, *args], env=env, capture_output=True, text=True)

    def test_by_name_and_by_file(self):
        everything = self.check()
        self.assertEqual(everything.returncode, 0, everything.stderr)
        self.assertIn("GPS GPS_external", everything.stdout)
        for arg in ("spectra_depth", os.path.join(self.store_root, "Lumvar", "spectra_depth.parser")):
            r = self.check("--template", arg)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Sensors: 2\n", r.stdout)
            self.assertNotIn("GPS", r.stdout)
            self.assertNotIn("Total", r.stdout)
            self.assertIn("    Spectrum [cnts, count(s)]: ", r.stdout)
            self.assertIn("    Depth [m, meter(m)]:", r.stdout)
            # the per-file line counts only the measurements the template keeps
            kept = int(r.stdout.split(" measurements imported")[0])
            total = int(everything.stdout.split(" measurements imported")[0])
            self.assertLess(kept, total)

    def test_unreadable_template_is_an_error_with_status_2(self):
        bad = os.path.join(self.tmp.name, "bad.parser")
        with open(bad, "w", newline="") as f:
            f.write("Description=x\r\nSynchronizer=\r\n")
        broken = os.path.join(self.tmp.name, "broken.parser")
        with open(broken, "w", newline="") as f:
            f.write('Description=x\r\nSynchronizer=S\r\n={"classID":"GPS"}\r\n')  # no sensorConfig
        for arg, text in (("nothing_like_this", "not found"), (bad, "Invalid template"),
                          (broken, "sensorConfig")):
            r = self.check("--template", arg)
            self.assertEqual(r.returncode, 2, arg)
            self.assertIn(text, r.stderr)
            self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    KLIO = sys.argv.pop(1)
    unittest.main(verbosity=1)
