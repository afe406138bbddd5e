"""Ctrl-C (SIGINT) ends the module's long calls with KeyboardInterrupt: a
read that waits on a FIFO without a writer, and a batch in its Monte Carlo
draws. Each call runs in a child interpreter, so a hang fails the test by
its timeout instead of hanging the run."""

import os
import signal
import subprocess
import sys
import time

import pytest

CHILD = """
import sys, duroridu
call = {call}
print("ready", flush=True)
try:
    call()
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
    sys.exit(7)
print("returned", flush=True)
"""


def interrupted(call, pause=0.5):
    """Starts `call` (Python source of a function of no argument) in a child,
    sends SIGINT after `pause` seconds and returns the child's status and
    output, and the seconds from the signal to its end."""
    child = subprocess.Popen([sys.executable, "-c", CHILD.format(call=call)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=dict(os.environ))
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(pause)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, err = child.communicate(timeout=20)
        return child.returncode, out + err, time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


@pytest.mark.parametrize("call", [
    "lambda: duroridu.read_file({fifo!r})",
    "lambda: duroridu.analyse({fifo!r})",
    "lambda: duroridu.analyse_files([{fifo!r}])",
    "lambda: duroridu.analyse_files(['{maize}'] * 3 + [{fifo!r}])",
])
def test_a_wait_on_a_fifo_ends_with_keyboard_interrupt(tmp_path, call):
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    maize = os.path.join(os.environ.get("DURORIDU_EXAMPLES", "examples"), "maize.txt")
    status, output, _ = interrupted(call.format(fifo=fifo, maize=maize))
    assert status == 7, output


def test_a_batch_in_its_draws_ends_with_keyboard_interrupt(tmp_path):
    # 100 records with a standard deviation each: every file draws its
    # interval, far longer than the test waits.
    lines = [f"{7 + (i % 5) * 15} {0.3 - (i % 5) * 0.05:.2f} 0.02" for i in range(100)]
    path = tmp_path / "r100.txt"
    path.write_text("\n".join(lines) + "\n")
    for call in (f"lambda: duroridu.analyse_files([{str(path)!r}] * 200, draws=100000)",
                 f"lambda: duroridu.analyse({str(path)!r}, draws=1000000)",
                 f"lambda: duroridu.analyse(duroridu.read_file({str(path)!r}), draws=1000000)"):
        status, output, _ = interrupted(call)
        assert status == 7, (call, output)


def big_png(path, side=14000):
    """A grey 8-bit PNG of side x side pixels whose decoding takes a good
    part of a second: a few kilobytes of file, written here with zlib."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    row = b"\0" + bytes(range(256)) * (side // 256) + bytes(side % 256)
    packer = zlib.compressobj(1)
    data = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()
    header = struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))
    return str(path)


def test_photos_end_with_keyboard_interrupt_in_a_decode_in_draws_and_in_a_batch(tmp_path):
    big = big_png(tmp_path / "big.png")
    photo = os.path.join(os.environ.get("DURORIDU_EXAMPLES", "examples"), "photos", "synthetic-fisheye.jpg")
    # The big photo decodes in about a third of a second on an idle machine:
    # the signal comes well inside it.
    for call, pause in ((f"lambda: duroridu.analyse_photo({big!r}, draws=0)", 0.05),
                        (f"lambda: duroridu.analyse_photo({photo!r}, draws=10**6)", 0.3),
                        (f"lambda: duroridu.analyse_photos([{photo!r}] * 2000, draws=1000)", 0.3)):
        status, output, _ = interrupted(call, pause=pause)
        assert status == 7, (call, output)
