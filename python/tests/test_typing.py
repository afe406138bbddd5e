"""The stubs (duroridu.pyi) against the module and against a type checker."""

import inspect
import os
import pathlib
import re
import subprocess
import sys

import pytest

import duroridu

STUBS = pathlib.Path(__file__).parents[1] / "duroridu.pyi"
HERE = pathlib.Path(__file__).parent


def stub_functions():
    """name -> parameter names of each function of the stubs (the first
    overload's)."""
    found = {}
    for match in re.finditer(r"^def (\w+)\((.*?)\) ->", STUBS.read_text(), re.M | re.S):
        names = re.findall(r"(\w+):", match.group(2))
        found.setdefault(match.group(1), names)
    return found


def runtime_parameters(function):
    """Parameter names from the signature inspect reads, or else from the one
    pybind11 writes first in the docstring: "read_file(path: object, *, zero:
    object = 'default') -> dict"."""
    try:
        return list(inspect.signature(function).parameters)
    except ValueError:
        pass
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1 : line.rindex(") ->")]
    return re.findall(r"(\w+):", inside)


def test_every_public_name_of_the_module_has_a_stub():
    text = STUBS.read_text()
    # Submodules (duroridu.dask, once imported) have stubs of their own.
    public = {name for name in dir(duroridu)
              if not name.startswith("_") and not inspect.ismodule(getattr(duroridu, name))}
    declared = set(re.findall(r"^(?:def|class) (\w+)", text, re.M)) | set(re.findall(r"^(\w+)\s*[:=]", text, re.M))
    assert sorted(public - declared) == []
    functions = {name for name in public if inspect.isroutine(getattr(duroridu, name))}
    assert sorted(set(stub_functions()) ^ functions) == []


def test_stub_parameters_are_the_modules():
    for name, parameters in stub_functions().items():
        assert parameters == runtime_parameters(getattr(duroridu, name)), name


def test_a_typed_script_passes_mypy_strict_and_a_wrong_one_does_not(tmp_path):
    pytest.importorskip("mypy")
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    (stubs / "duroridu.pyi").write_text(STUBS.read_text())
    (tmp_path / "right.py").write_text((HERE / "typed_use.py").read_text())
    # The stubs are really used: wrong types are caught, not taken as Any.
    (tmp_path / "wrong.py").write_text(
        "import duroridu\n"
        "x: str = duroridu.invert([7.0], [0.5])['x']\n"
        "r = duroridu.analyse('f.txt', weights='later')\n"
        "y = duroridu.analyse_files(['f.txt'])[0]['lia']\n")
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
         "right.py", "wrong.py"],
        capture_output=True, text=True, env=dict(os.environ, MYPYPATH=str(stubs)), cwd=tmp_path, check=False)
    errors = [line for line in done.stdout.splitlines() if ": error:" in line]
    assert [line.split(":")[:2] for line in errors] == [["wrong.py", "2"], ["wrong.py", "3"], ["wrong.py", "4"]], \
        done.stdout + done.stderr


def test_the_stubs_value_lists_are_the_modules():
    text = STUBS.read_text()
    channels = re.search(r"^Channel = Literal\[(.*?)\]", text, re.M).group(1)
    assert re.findall(r'"([^"]+)"', channels) == [c["name"] for c in duroridu.presets()["channels"]]
    thresholds = re.search(r"threshold: int \| Literal\[(.*?)\]", text).group(1)
    assert re.findall(r'"([^"]+)"', thresholds) == [t["name"] for t in duroridu.presets()["thresholds"] if t["source"]]
