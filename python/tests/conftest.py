"""Shared fixtures: the command line tool to compare with, the examples, and
control of the caller's floating-point state through the C library."""

import contextlib
import ctypes
import ctypes.util
import os
import pathlib
import subprocess

import pytest

EXAMPLES = pathlib.Path(os.environ.get("DURORIDU_EXAMPLES", pathlib.Path(__file__).parents[2] / "examples"))
CLI = os.environ.get("DURORIDU_CLI", "duroridu-cli")


def example_files():
    return sorted(p for p in EXAMPLES.iterdir() if p.is_file())


def run_cli(*args):
    """duroridu-cli's standard output and standard error."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, check=False)
    return done.stdout, done.stderr


@pytest.fixture
def cli():
    if not os.path.exists(CLI) and CLI == "duroridu-cli":
        pytest.skip("duroridu-cli not built")
    return run_cli


# The x87 control word: precision control in bits 8-9, rounding in 10-11.
PRECISION = {24: 0x000, 53: 0x200, 64: 0x300}
# The same bits are fesetround's FE_* values on x86.
ROUNDING = {"nearest": 0x000, "down": 0x400, "up": 0x800, "zero": 0xC00}

_libm = ctypes.CDLL(ctypes.util.find_library("m"))


class _FEnv(ctypes.Structure):
    # glibc's fenv_t on x86-64: the x87 environment (control word first),
    # then MXCSR.
    _fields_ = [("data", ctypes.c_ubyte * 32)]


def control_word():
    env = _FEnv()
    _libm.fegetenv(ctypes.byref(env))
    return env.data[0] | env.data[1] << 8


@contextlib.contextmanager
def floating_point(precision, rounding):
    """Runs the body with the x87 at `precision` bits of significand and both
    units rounding as `rounding`, as another extension might leave them."""
    saved = _FEnv()
    _libm.fegetenv(ctypes.byref(saved))
    try:
        _libm.fesetround(ROUNDING[rounding])
        env = _FEnv()
        _libm.fegetenv(ctypes.byref(env))
        word = (control_word() & ~0x0F00) | PRECISION[precision] | ROUNDING[rounding]
        env.data[0], env.data[1] = word & 0xFF, word >> 8
        _libm.fesetenv(ctypes.byref(env))
        assert control_word() == word
        yield word
    finally:
        _libm.fesetenv(ctypes.byref(saved))
