"""make deb: the package holds the install under /usr, depends on the shared
libraries the binaries use, and lintian finds no error in it."""

import glob
import re
import os
import unittest

from support import BUILD, TempTestCase, installed_files


class DebianPackage(TempTestCase):
    def test_package(self):
        self.run_tool(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", self.temp])
        packages = glob.glob(os.path.join(self.temp, "*.deb"))
        self.assertEqual(len(packages), 1, packages)
        package = packages[0]

        listing = self.run_tool(["dpkg-deb", "--contents", package]).stdout.splitlines()
        # "drwxr-xr-x root/root 0 2026-12-18 21:00 ./usr/bin/"; names may hold spaces.
        files = sorted(line.split(" ./", 1)[1] for line in listing if line.startswith("-"))
        self.assertEqual(files, installed_files("usr"))

        fields = self.run_tool(["dpkg-deb", "--field", package, "Package", "Depends", "Recommends"]).stdout
        for library in ("libc6", "libstdc++6", "libsystemd0", "libsimdjson14", "libspng0"):
            self.assertRegex(fields, rf"Depends:.*\b{re.escape(library)} \(>= ", library)
        # ICU is opened at run time, which shlibdeps cannot see: it is named by hand.
        self.assertRegex(fields, r"Depends:.*\blibicu\d+\b")
        self.assertRegex(fields, r"Recommends: python3, xdg-utils\n")

        result = self.run_tool(["lintian", "--fail-on", "error", "--tag-display-limit", "0", package])
        self.assertNotRegex(result.stdout, r"(?m)^E: ", result.stdout)


if __name__ == "__main__":
    unittest.main()
