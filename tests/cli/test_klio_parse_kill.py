#!/usr/bin/env python3
"""klio parse killed with SIGKILL at 15 moments of a run that writes all three
outputs (LVJ, LVB, CSV), then run once to its end: after every kill the
output folder holds nothing but complete outputs (no partial file, no hidden
temporary), and after the clean run exactly the three outputs, each the same
as those of an undisturbed run (the LVJ's "date" aside).

The moments are spread over the length of an undisturbed run, measured
first, so that kills land in the import, the synchronization and each of the
exports.

Usage: test_klio_parse_kill.py PATH_TO_KLIO PATH_TO_SOURCE_TREE
The campaign is KLIO_KILL_MB megabytes (default 6, a few seconds a run);
KLIO_KILL_MB=100 is the full-size check, run by hand.
"""

import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

KLIO = None
SOURCE = None
MOMENTS = 15
OUTPUTS = ["run.csv", "run.lvb", "run.lvj"]


def parse(campaign, folder):
    return subprocess.Popen([KLIO, "parse", campaign, "-o", os.path.join(folder, "run"), "--lvj", "--lvb", "--csv",
                             "--yes"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def content(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".lvj"):
        data = re.sub(rb'"date":[0-9.eE+-]*,', b'"date":,', data, count=1)
    return data


class KilledParse(unittest.TestCase):
    def test_kills_leave_only_complete_outputs(self):
        mb = os.environ.get("KLIO_KILL_MB", "6")
        with tempfile.TemporaryDirectory(prefix="klio-kill-") as tmp:
            campaign = os.path.join(tmp, "campaign")
            subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_campaign.py"), campaign,
                            "--target-mb", mb, "--files", "4", "--seed", "5", "--quiet"], check=True)
            reference = os.path.join(tmp, "reference")
            os.makedirs(reference)
            start = time.monotonic()
            self.assertEqual(parse(campaign, reference).wait(), 0)
            length = time.monotonic() - start
            expected = {name: content(os.path.join(reference, name)) for name in OUTPUTS}

            folder = os.path.join(tmp, "out")
            os.makedirs(folder)
            for moment in range(1, MOMENTS + 1):
                at = length * moment / (MOMENTS + 1)
                with self.subTest(kill_after_s=round(at, 2)):
                    run = parse(campaign, folder)
                    try:
                        run.wait(timeout=at)
                    except subprocess.TimeoutExpired:
                        run.kill()
                        run.wait()
                    names = sorted(os.listdir(folder))
                    self.assertTrue(set(names) <= set(OUTPUTS), names)
                    for name in names:
                        self.assertTrue(content(os.path.join(folder, name)) == expected[name],
                                        name + " is not complete")

            self.assertEqual(parse(campaign, folder).wait(), 0)
            self.assertEqual(sorted(os.listdir(folder)), OUTPUTS)
            for name in OUTPUTS:
                self.assertTrue(content(os.path.join(folder, name)) == expected[name], name)
            print("\n%s MB campaign, an undisturbed run %.1f s" % (mb, length), file=sys.stderr)


if __name__ == "__main__":
    KLIO = sys.argv.pop(1)
    SOURCE = sys.argv.pop(1)
    unittest.main(verbosity=1)
