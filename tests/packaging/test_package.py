#!/usr/bin/env python3
"""The Debian package and what it installs: lintian finds no error, the unpacked programs
run, the manual page renders and names every option that `klio help` lists, the desktop
entry and the metainfo validate, and the bash completion offers the subcommands, option
values and the stored template names.

Usage: test_package.py SOURCE_DIR BUILD_DIR PATH_TO_KLIO
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = BUILD = KLIO = None


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def help_text(path):
    """The help of `klio` followed by the subcommand path (`klio help SUB` for the first level)."""
    if len(path) == 1:
        args = [KLIO, "help", path[0]]
    else:
        args = [KLIO, *path, "--help"]
    result = run(args)
    assert result.returncode == 0, (args, result.stderr)
    return result.stdout


def section(text, title):
    """The lines of a CLI11 help section ("Options:", "Subcommands:")."""
    lines, inside = [], False
    for line in text.splitlines():
        if line.strip() == title:
            inside = True
        elif inside and line and not line.startswith(" "):
            break
        elif inside:
            lines.append(line)
    return lines


def subcommands(path=()):
    """Every subcommand path of klio, nested ones included ("template new")."""
    text = help_text(list(path)) if path else run([KLIO, "--help"]).stdout
    found = []
    for line in section(text, "Subcommands:"):
        m = re.match(r"\s+(\S+)\s", line)
        if m and m.group(1) != "help":
            found.append((*path, m.group(1)))
            found.extend(subcommands((*path, m.group(1))))
    return found


def options(path):
    names = set()
    for line in section(help_text(list(path)), "Options:"):
        head = line.strip().split(" ")[0]
        for name in head.split(","):
            if re.fullmatch(r"--?[A-Za-z][\w-]*", name) and name not in ("-h", "--help"):
                names.add(name)
    return names


def man_sections(source):
    """The manual page's subsections by title, options written plainly ("\\-" read as "-")."""
    text = source.replace("\\-", "-")
    sections = {}
    for part in text.split("\n.SS ")[1:]:
        title, _, body = part.partition("\n")
        sections[title.strip()] = body.split("\n.SH ")[0]
    return sections


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="klio-package-")
        result = run([os.path.join(SOURCE, "scripts", "package.sh"), BUILD, cls.scratch], cwd=SOURCE)
        if result.returncode != 0:
            raise AssertionError("scripts/package.sh failed:\n" + result.stdout + result.stderr)
        cls.deb = result.stdout.strip().splitlines()[-1]
        cls.root = os.path.join(cls.scratch, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_lintian_finds_no_error(self):
        result = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", self.deb])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("\nE: ", "\n" + result.stdout)

    def test_unpacked_programs_run(self):
        klio = os.path.join(self.root, "usr", "bin", "klio")
        version = run([klio, "--version"])
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertRegex(version.stdout, r"^kLIO parser \d+\.\d+\.\d+")
        helped = run([klio, "help"])
        self.assertEqual(helped.returncode, 0, helped.stderr)
        for sub in ("check", "parse", "lvb", "template"):
            self.assertIn(sub, helped.stdout)
        self.assertTrue(os.access(os.path.join(self.root, "usr", "bin", "klio-parser"), os.X_OK))

    def test_installed_files_are_in_their_places(self):
        share = os.path.join(self.root, "usr", "share")
        for rel in ("man/man1/klio.1.gz", "man/man1/klio-parser.1.gz", "bash-completion/completions/klio",
                    "applications/org.klio.KlioParser.desktop", "metainfo/org.klio.KlioParser.metainfo.xml",
                    "icons/hicolor/scalable/apps/klio-parser.svg", "icons/hicolor/48x48/apps/klio-parser.png",
                    "doc/klio-parser/copyright", "doc/klio-parser/changelog.gz"):
            self.assertTrue(os.path.isfile(os.path.join(share, rel)), rel)

    def test_desktop_entry_and_metainfo_validate(self):
        share = os.path.join(self.root, "usr", "share")
        desktop = run(["desktop-file-validate", os.path.join(share, "applications", "org.klio.KlioParser.desktop")])
        self.assertEqual(desktop.returncode, 0, desktop.stdout + desktop.stderr)
        self.assertEqual(desktop.stdout.strip(), "")
        meta = run(["appstreamcli", "validate", "--no-net",
                    os.path.join(share, "metainfo", "org.klio.KlioParser.metainfo.xml")])
        self.assertEqual(meta.returncode, 0, meta.stdout + meta.stderr)

    def test_manual_pages_render(self):
        for page, needle in (("klio.1.gz", "EXIT STATUS"), ("klio-parser.1.gz", "klio-parser")):
            path = os.path.join(self.root, "usr", "share", "man", "man1", page)
            result = run(["man", "--warnings", "-l", path], env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr.strip(), "", page)
            self.assertIn(needle, result.stdout.replace("\u2010", "-"))


class ManualPageTest(unittest.TestCase):
    """Every option `klio help SUBCOMMAND` lists is described in that subcommand's part of klio(1)."""

    def test_every_listed_option_is_in_the_manual_page(self):
        with open(os.path.join(SOURCE, "packaging", "man", "klio.1"), encoding="utf-8") as f:
            sections = man_sections(f.read())
        paths = subcommands()
        self.assertIn(("parse",), paths)
        self.assertIn(("template", "new"), paths)
        missing = []
        for path in paths:
            listed = options(path)
            if not listed:
                continue
            # The subsection whose title names every word of the path ("template new",
            # "template import, export, delete").
            titles = [t for t in sections if set(path) <= set(re.split(r"[ ,]+", t))]
            body = "".join(sections[t] for t in titles)
            for name in sorted(listed):
                if not re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", body):
                    missing.append(f"klio {' '.join(path)}: {name} (section .SS {' '.join(path)} of packaging/man/klio.1)")
        self.assertEqual(missing, [], "options missing from the manual page:\n" + "\n".join(missing))


class CompletionTest(unittest.TestCase):
    """The bash completion, sourced as bash-completion loads it, with the built klio on PATH."""

    def complete(self, words, env_extra=None):
        script = os.path.join(SOURCE, "packaging", "completion", "klio")
        quoted = " ".join("'" + w.replace("'", "'\\''") + "'" for w in words)
        program = f"""
source /usr/share/bash-completion/bash_completion
source '{script}'
complete -p klio
COMP_WORDS=({quoted})
COMP_CWORD={len(words) - 1}
COMP_LINE="${{COMP_WORDS[*]}}"
COMP_POINT=${{#COMP_LINE}}
_klio
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
        bindir = tempfile.mkdtemp(prefix="klio-bin-")
        self.addCleanup(shutil.rmtree, bindir, True)
        os.symlink(KLIO, os.path.join(bindir, "klio"))
        env = {**os.environ, "PATH": bindir + os.pathsep + os.environ.get("PATH", ""), **(env_extra or {})}
        result = run(["bash", "-c", program], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn("-F _klio", lines[0])
        return lines[1:]

    def test_subcommands_options_and_values(self):
        cases = [
            (["klio", ""], {"check", "parse", "lvb", "template", "help"}),
            (["klio", "pa"], {"parse"}),
            (["klio", "parse", "f", "--del"], {"--delimiter"}),
            (["klio", "parse", "f", "--delimiter", ""], {"comma", "semicolon", "tab"}),
            (["klio", "parse", "f", "--spectrum-length", ""], {"original", "256", "512"}),
            (["klio", "template", ""], {"list", "show", "new", "import", "export", "delete"}),
            (["klio", "lvb", "x.lvb", "--"], {"--table-csv", "--json", "--rows"}),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertTrue(expected <= set(self.complete(words)), (words, self.complete(words)))

    def test_template_names_come_from_the_store(self):
        store = tempfile.mkdtemp(prefix="klio-store-")
        self.addCleanup(shutil.rmtree, store, True)
        os.makedirs(os.path.join(store, "Lumvar"))
        for name in ("alpha", "beta two"):
            with open(os.path.join(store, "Lumvar", name + ".parser"), "w") as f:
                f.write("[]\n")
        env = {"PROGRAMDATA": store}
        self.assertEqual(set(self.complete(["klio", "template", "show", ""], env)), {"alpha", "beta two"})
        offered = set(self.complete(["klio", "parse", "f", "--template", ""], env))
        self.assertTrue({"auto", "alpha", "beta two"} <= offered, offered)
        self.assertEqual(set(self.complete(["klio", "template", "delete", "al"], env)), {"alpha"})


if __name__ == "__main__":
    SOURCE, BUILD, KLIO = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
