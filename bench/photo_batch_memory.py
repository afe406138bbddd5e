#!/usr/bin/env python3
"""Peak resident memory of duroridu-cli photo over many photos, per format.

Memory must stay flat in the number of photos: 4,000 photos in one call
under 60 MB in every format, also when a slow first photo holds the others
back. The photos are small copies of the example photo (ImageMagick's
convert makes them); the slow first photo is a large one. The names go in
through --files-from. Prints the peak (the operating system's accounting of
the finished child) for a few photos and for many, per format.

    bench/photo_batch_memory.py [--build build/ci] [--photos 4000]
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

FORMATS = ["text", "csv", "json", "jsonl"]


def peak_mb(command):
    """The command's peak resident MB, by GNU time (/usr/bin/time, Debian
    package time): a child of this interpreter would start from a copy of
    it, whose peak the system counts as the child's."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=False)
    if done.returncode not in (0, 1):
        sys.exit(f"{command} failed with status {done.returncode}")
    return int(done.stderr.strip().splitlines()[-1]) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/ci")
    parser.add_argument("--photos", type=int, default=4000)
    args = parser.parse_args()
    root = pathlib.Path(__file__).resolve().parents[1]
    cli = str(pathlib.Path(args.build) / "cli" / "duroridu-cli")
    example = root / "examples" / "photos" / "synthetic-fisheye.jpg"
    with tempfile.TemporaryDirectory(prefix="duroridu-photo-memory-") as folder:
        small = os.path.join(folder, "small.jpg")
        large = os.path.join(folder, "large.jpg")
        subprocess.run(["convert", str(example), "-resize", "160x160", small], check=True)
        subprocess.run(["convert", str(example), "-resize", "6000x6000", large], check=True)
        lists = {}
        for name, count, first in (("few", 100, small), ("many", args.photos, small),
                                   ("slow first", args.photos, large)):
            path = os.path.join(folder, name.replace(" ", "-"))
            with open(path, "w") as out:
                out.write(first + "\n" + (small + "\n") * (count - 1))
            lists[name] = path
        print(f"duroridu-cli photo --draws=0, peak resident MB (goal: under 60 with {args.photos} photos)")
        print(f"  {'format':8} {'100 photos':>11} {str(args.photos) + ' photos':>12} {'slow first':>11}")
        for fmt in FORMATS:
            peaks = [peak_mb([cli, "photo", f"--format={fmt}", "--draws=0", f"--files-from={lists[name]}"])
                     for name in ("few", "many", "slow first")]
            print(f"  {fmt:8} {peaks[0]:11.1f} {peaks[1]:12.1f} {peaks[2]:11.1f}")


if __name__ == "__main__":
    main()
