"""The packages that scripts/build-package.sh made, checked with the tools of
the release they were built for (run in its root by scripts/test-package.sh):
the binary package holds the install under /usr and depends on the libraries
its programs load, lintian finds nothing to say against source or binary,
every program is hardened, and every place names the one version.

  VERRIN_PACKAGE_DIR=build/package python3 tests/package/package_test.py"""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "install"))
import layout  # noqa: E402

PACKAGES = os.path.abspath(os.environ.get("VERRIN_PACKAGE_DIR", os.path.join(SOURCE, "build", "package")))
APP_ID = "io.github.messagesverrin.MessagesVerrin"
LAUNCHER = "usr/lib/messages-verrin/Messages Verrin.app/Contents/MacOS/Messages Verrin"
TRAY_ICON = "usr/lib/messages-verrin/Messages Verrin.app/Contents/MacOS/messages-verrin-tray"
SETUP = "usr/bin/messages-verrin-setup"


def run_tool(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{command[0]} failed:\n{result.stdout}{result.stderr}")
    return result


def one(pattern):
    found = glob.glob(os.path.join(PACKAGES, pattern))
    if len(found) != 1:
        raise AssertionError(f"{pattern} in {PACKAGES}: {found}")
    return found[0]


class BinaryPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.package = one("messages-verrin_*.deb")
        cls.temp = tempfile.mkdtemp(prefix="verrin-package-")
        cls.root = os.path.join(cls.temp, "root")
        run_tool(["dpkg-deb", "--extract", cls.package, cls.root])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, True)

    def field(self, name):
        return run_tool(["dpkg-deb", "--field", self.package, name]).stdout.strip()

    def test_contents_are_the_install_under_usr_owned_by_root(self):
        listing = run_tool(["dpkg-deb", "--contents", self.package]).stdout.splitlines()
        # "-rw-r--r-- root/root 1234 2026-12-18 21:00 ./usr/bin/x"; names may hold spaces.
        files = sorted(line.split(" ./", 1)[1] for line in listing if line.startswith("-"))
        debian_files = ["usr/share/doc/messages-verrin/examples/messages_wendle.py",
                        "usr/share/lintian/overrides/messages-verrin"]
        self.assertEqual(files, sorted(layout.installed_files("usr", APP_ID) + debian_files))
        for line in listing:
            self.assertRegex(line, r"^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--) root/root ", line)

    def test_it_depends_on_the_libraries_its_programs_load_and_on_nothing_else(self):
        """Depends is what dpkg-shlibdeps finds the three programs link with, the ICU
        library the launcher opens at run time, which no link names, and what the
        maintainer scripts for the user unit run, each with a version."""
        work = os.path.join(self.temp, "shlibdeps")
        os.makedirs(os.path.join(work, "debian"), exist_ok=True)
        open(os.path.join(work, "debian", "control"), "w").close()
        computed = run_tool(["dpkg-shlibdeps", "-O", *(f"-e{os.path.join(self.root, p)}" for p in (LAUNCHER, SETUP, TRAY_ICON))],
                            cwd=work).stdout
        expected = re.fullmatch(r"shlibs:Depends=(.*)\n", computed).group(1).split(", ")
        with open(os.path.join(self.root, LAUNCHER), "rb") as f:
            opened = set(re.findall(rb"libicuuc\.so\.\d+", f.read()))
        self.assertEqual(len(opened), 1, opened)
        icu = run_tool(["dpkg-query", "--search", f"*/{opened.pop().decode()}"]).stdout.split(":", 1)[0]
        depends = self.field("Depends").split(", ")
        self.assertIn(icu, [d.split(" ", 1)[0] for d in depends])
        scripts = "init-system-helpers"  # deb-systemd-helper --user
        self.assertIn(scripts, [d.split(" ", 1)[0] for d in depends])
        self.assertCountEqual([d for d in depends if d.split(" ", 1)[0] not in (icu, scripts)], expected)
        for dependency in depends:
            self.assertRegex(dependency, r"^\S+ \(>= [^)]+\)$")

    def test_every_program_is_hardened(self):
        # What hardening-check cannot pass on amd64 whatever the build: Debian 12's start
        # files (crti.o) carry no IBT/SHSTK marks, so no program linked with them is marked
        # (the code itself is: its branch targets start with endbr64); branch protection is
        # arm64's.
        usage = subprocess.run(["hardening-check", "--help"], capture_output=True, text=True)
        help_text = usage.stdout + usage.stderr
        skips = ["--nocfprotection"] + (["--nobranchprotection"] if "--nobranchprotection" in help_text else [])
        # The tray icon's own code calls no function that _FORTIFY_SOURCE can check (its
        # memcpy, memmove and memset, from std::vector, have sizes known only at run time) and
        # has no frame large enough for stack-clash probes, so hardening-check cannot see those
        # two in it (the second it reports as unknown, which passes): the build log shows that
        # its sources were compiled with both.
        with open(os.path.join(PACKAGES, "build.log"), encoding="utf-8", errors="replace") as f:
            compiles = [line for line in f if re.search(r" -c \S*/trayicon/\w+\.cpp$", line.rstrip())]
        self.assertGreaterEqual(len(compiles), 3)
        for line in compiles:
            self.assertRegex(line, r" -D_FORTIFY_SOURCE=[23] ")
            self.assertIn(" -fstack-clash-protection ", line)
        unseen = {TRAY_ICON: ["--nofortify"]}
        for program in (LAUNCHER, SETUP, TRAY_ICON):
            path = os.path.join(self.root, program)
            with self.subTest(program):
                result = subprocess.run(["hardening-check", *skips, *unseen.get(program, []), path],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                code = run_tool(["objdump", "--disassemble", "--section=.text", path]).stdout
                self.assertGreater(code.count("endbr64"), 10)

    def test_every_place_names_the_one_version(self):
        with open(os.path.join(SOURCE, "NEWS.md"), encoding="utf-8") as f:
            version, release_date = re.search(r"(?m)^## (\S+) \((\d{4}-\d{2}-\d{2})\)$", f.read()).groups()
        self.assertEqual(self.field("Version"), version)

        share = os.path.join(self.root, "usr/share")
        release = ElementTree.parse(f"{share}/metainfo/{APP_ID}.metainfo.xml").find("releases/release")
        self.assertEqual((release.get("version"), release.get("date")), (version, release_date))
        for page in ("messages-verrin.1.gz", "messages-verrin-setup.1.gz"):
            with gzip.open(f"{share}/man/man1/{page}", "rt", encoding="utf-8") as f:
                title = f.readline()
            self.assertRegex(title, rf'^\.TH \S+ 1 {release_date} "Messages Verrin {re.escape(version)}" ', page)
        with gzip.open(f"{share}/doc/messages-verrin/changelog.gz", "rt", encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith(f"messages-verrin ({version}) "))

        printed = run_tool([os.path.join(self.root, SETUP), "--version"]).stdout
        self.assertEqual(printed, f"messages-verrin-setup (Messages Verrin) {version}\n")

    def test_the_copyright_file_states_the_licence_of_LICENSE(self):
        with open(os.path.join(self.root, "usr/share/doc/messages-verrin/copyright"), encoding="utf-8") as f:
            paragraphs = f.read().split("\n\n")
        self.assertTrue(paragraphs[0].startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("License: Expat", paragraphs[1].splitlines(), "the licence of Files: *")
        standalone = next(p for p in paragraphs if p.startswith("License: Expat\n")).splitlines()
        body = [line for line in standalone[1:] if line.startswith(" ")]
        terms = "\n".join("" if line == " ." else line[1:] for line in body)
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            license_text = f.read()
        self.assertIn("MIT License", license_text)
        self.assertTrue(terms.startswith("Permission is hereby granted") and terms.endswith("SOFTWARE."), terms)
        self.assertIn(terms, license_text)


class Source(unittest.TestCase):
    def test_a_developer_machine_has_every_build_dependency(self):
        """scripts/debian-packages.txt, which install-deps.sh installs, holds each of
        the Build-Depends but debhelper's, so that make test runs what the package build runs."""
        with open(os.path.join(SOURCE, "debian", "control"), encoding="utf-8") as f:
            field = re.search(r"(?ms)^Build-Depends:(.*?)^\S", f.read()).group(1)
        needed = {re.match(r"\s*([a-z0-9.+-]+)", item).group(1) for item in field.split(",") if item.strip()}
        with open(os.path.join(SOURCE, "scripts", "debian-packages.txt"), encoding="utf-8") as f:
            listed = set(re.sub(r"#.*", "", f.read()).split())
        self.assertEqual(needed - listed, {"debhelper-compat"})


class Lintian(unittest.TestCase):
    def test_lintian_finds_no_error_warning_or_pedantic_tag_in_source_or_binary(self):
        changes = one("messages-verrin_*.changes")
        result = subprocess.run(["lintian", "--pedantic", "--display-info", "--info", "--tag-display-limit", "0",
                                 "--fail-on", "error,warning,pedantic", changes], capture_output=True, text=True)
        print(f"\n{run_tool(['lintian', '--version']).stdout.strip()}:\n{result.stdout}", end="", file=sys.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EWP]: ")
        # Each override still matches what it was written for.
        self.assertNotRegex(result.stdout, r"(?m)^.: .*\b(unused|mismatched)-override\b")

    def test_every_override_says_why(self):
        for path in glob.glob(os.path.join(SOURCE, "debian", "**", "*lintian-overrides*"), recursive=True):
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
            for number, line in enumerate(lines):
                if line and not line.startswith("#"):
                    with self.subTest(f"{path}:{number + 1}"):
                        self.assertTrue(number > 0 and lines[number - 1].startswith("#"), line)


if __name__ == "__main__":
    unittest.main()
