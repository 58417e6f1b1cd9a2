"""Two packagings of one commit give the same bytes: the package of the build
under test, and one made afterwards from a fresh build folder elsewhere, built
under another umask, time zone and locale. On a difference, diffoscope says
where it lies."""

import glob
import os
import shutil
import subprocess
import unittest

from support import BUILD, SOURCE, TempTestCase

# What the package holds; the tests and benchmarks are not built again.
INSTALLED_TARGETS = ["verrin_installable"]
# The build's own settings, which a second build must share to be the same build.
SHARED_SETTINGS = ["CMAKE_GENERATOR", "CMAKE_BUILD_TYPE", "CMAKE_CXX_COMPILER", "CMAKE_C_COMPILER", "CMAKE_CXX_FLAGS",
                   "CMAKE_EXE_LINKER_FLAGS"]


def cache_values(build):
    values = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in SHARED_SETTINGS and "=" in rest:
                values[name] = rest.split("=", 1)[1].rstrip("\n")
    return values


class ReproduciblePackage(TempTestCase):
    def package(self, build, into):
        # As `make deb` makes it: the archive members take their modes from the umask.
        old_umask = os.umask(0o022)
        try:
            self.run_tool(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", into])
        finally:
            os.umask(old_umask)
        packages = glob.glob(os.path.join(into, "*.deb"))
        self.assertEqual(len(packages), 1, packages)
        return packages[0]

    def test_a_second_build_elsewhere_gives_the_same_package(self):
        first = self.package(BUILD, os.path.join(self.temp, "first"))

        other = os.path.join(self.temp, "somewhere", "else")
        values = cache_values(BUILD)
        settings = ["-G", values.pop("CMAKE_GENERATOR")] + [f"-D{name}={value}" for name, value in values.items()]
        environment = dict(os.environ, TZ="Pacific/Kiritimati", LC_ALL="C.UTF-8", LANG="C.UTF-8")
        old_umask = os.umask(0o002)
        try:
            self.run_tool(["cmake", "-S", SOURCE, "-B", other, *settings,
                           "-DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON"], env=environment)
            self.run_tool(["cmake", "--build", other, "-j", "4", "--target", *INSTALLED_TARGETS], env=environment)
        finally:
            os.umask(old_umask)
        second = self.package(other, os.path.join(self.temp, "second"))

        with open(first, "rb") as a, open(second, "rb") as b:
            same = a.read() == b.read()
        if not same:
            self.fail("the two packages differ:\n" + self.differences(first, second))

    def differences(self, first, second):
        if not shutil.which("diffoscope"):
            return "(diffoscope is not installed)"
        result = subprocess.run(["diffoscope", "--text", "-", "--max-text-report-size", "60000", first, second],
                                capture_output=True, text=True, timeout=600)
        return result.stdout + result.stderr


if __name__ == "__main__":
    unittest.main()
