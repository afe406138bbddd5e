"""Builds the module `duroridu` with the project's own CMake build.

The compiled module, its type stubs and py.typed are what
`cmake --install BUILD --component python` installs; this only drives that
build and hands the files to setuptools. The CMake tree:

  DURORIDU_BUILD_DIR=FOLDER  an existing configured tree (build/ci after
                             ./build.sh test, say), whose module is then
                             only brought up to date;
  otherwise                  build/pip/TAG at the top of the source tree,
                             configured once per interpreter with nothing but
                             the core and the module.

CMAKE_BUILD_PARALLEL_LEVEL and the usual CMake variables of the environment
apply.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
# The module, and the compressed changelog that its installation takes along.
TARGETS = ["duroridu_python", "packaging_files"]


def project_version():
    """The version of the CMake project, the one the module reports."""
    top = ROOT / "CMakeLists.txt"
    if not top.is_file():
        # A source distribution holds this folder alone, without the core.
        sys.exit(f"duroridu: {HERE} must lie in the Duroridu source tree (no {top}); "
                 "build with pip or python3 -m build --wheel from there")
    text = top.read_text(encoding="utf-8")
    found = re.search(r"project\(\s*Duroridu\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        sys.exit(f"duroridu: no project version in {ROOT / 'CMakeLists.txt'}")
    return found.group(1)


def run(command):
    print("+", " ".join(str(part) for part in command), flush=True)
    subprocess.run([str(part) for part in command], check=True)


def base_interpreter():
    """The interpreter a virtual environment was made from: the CMake tree
    then outlives the environment."""
    return getattr(sys, "_base_executable", None) or sys.executable


def own_tree():
    """build/pip/TAG: one tree per interpreter installation."""
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
    where = hashlib.sha256(os.path.realpath(sys.base_prefix).encode()).hexdigest()[:8]
    tree = ROOT / "build" / "pip" / f"{sys.implementation.cache_tag}-{where}"
    if not (tree / "CMakeCache.txt").is_file():
        command = ["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                   f"-DPython_EXECUTABLE={base_interpreter()}", "-DDURORIDU_BUILD_PYTHON=ON",
                   "-DDURORIDU_BUILD_GUI=OFF", "-DDURORIDU_BUILD_TESTS=OFF",
                   "-DDURORIDU_BUILD_BENCH=OFF", "-DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON"]
        if shutil.which("ninja"):
            command[1:1] = ["-G", "Ninja"]
        run(command)
    return tree, suffix


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if shutil.which("cmake") is None:
            sys.exit("duroridu: cmake is needed to build the module (Debian: apt-get install cmake)")
        given = os.environ.get("DURORIDU_BUILD_DIR")
        suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
        if given:
            # pip and build run this in the python folder: a relative name
            # may also be meant from the top of the source tree.
            tree = Path(given).resolve()
            if not tree.is_dir() and (ROOT / given).is_dir():
                tree = (ROOT / given).resolve()
            if not (tree / "CMakeCache.txt").is_file():
                sys.exit(f"duroridu: DURORIDU_BUILD_DIR={given} is not a configured CMake build tree")
        else:
            tree, suffix = own_tree()
        run(["cmake", "--build", tree, "--target", *TARGETS])

        with tempfile.TemporaryDirectory() as staging:
            run(["cmake", "--install", tree, "--component", "python", "--prefix", staging, "--strip"])
            packages = list(Path(staging).rglob("duroridu/py.typed"))
            if len(packages) != 1:
                sys.exit(f"duroridu: the build tree {tree} installed no module")
            package = packages[0].parent
            module = package / f"__init__{suffix}"
            if not module.is_file():
                built = ", ".join(p.name for p in package.glob("__init__*.so")) or "nothing"
                sys.exit(f"duroridu: the build tree {tree} made {built}, not a module for this "
                         f"Python ({suffix}); leave DURORIDU_BUILD_DIR unset to build one")
            destination = Path(self.get_ext_fullpath(ext.name)).parent
            destination.mkdir(parents=True, exist_ok=True)
            for item in package.iterdir():
                shutil.copy2(item, destination / item.name)


def wheel_command():
    """The bdist_wheel command of the package wheel. An interpreter without it
    (pyenv's, say, where nothing can be fetched) borrows Debian's
    python3-wheel, pure Python, for the build alone."""
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        debian = "/usr/lib/python3/dist-packages"
        if not os.path.isdir(os.path.join(debian, "wheel")):
            return {}
        sys.path.append(debian)
        try:
            from wheel.bdist_wheel import bdist_wheel
        except ImportError:
            return {}
    return {"bdist_wheel": bdist_wheel}


# setuptools' own scratch files go to the build folder, not beside the
# sources.
SCRATCH = ROOT / "build" / "pip" / "setuptools"
SCRATCH.mkdir(parents=True, exist_ok=True)

setup(
    version=project_version(),
    # Only the compiled module: the tests and the benchmark beside it are
    # no packages.
    packages=[],
    py_modules=[],
    ext_modules=[Extension("duroridu.__init__", sources=[])],
    cmdclass={"build_ext": CMakeBuild, **wheel_command()},
    options={"build": {"build_base": str(SCRATCH / "build")}, "egg_info": {"egg_base": str(SCRATCH)}},
    zip_safe=False,
)
