# SPDX-License-Identifier: MIT
"""pip's build of the Python module: one CMake build of this tree, target
_wordmatch, whose package folder becomes the wheel's."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call([
            "cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DWORDMATCH_BUILD_TESTS=OFF", "-DWORDMATCH_BUILD_BENCHMARKS=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
        ])
        subprocess.check_call(["cmake", "--build", build, "--target", "_wordmatch", "-j", "8"])
        built = os.path.join(build, "python", "wordmatch")
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        os.makedirs(target, exist_ok=True)
        for name in os.listdir(built):
            shutil.copy2(os.path.join(built, name), target)


setup(
    version=version(),
    packages=["wordmatch"],
    package_dir={"wordmatch": "python/wordmatch"},
    package_data={"wordmatch": ["__init__.pyi", "dask.pyi", "py.typed"]},
    ext_modules=[Extension("wordmatch._wordmatch", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
