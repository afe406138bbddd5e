#!/usr/bin/env python3
"""A folder of hemispherical photos to a pandas DataFrame, and a plot of the
gap fraction of each ring against its zenith angle.

    python3 photos_to_table.py FOLDER [--plot FILE.png] [--csv FILE.csv]

Needs pandas; the plot needs matplotlib (without it the table is still made
and the plot is skipped with a note). Every photo is analysed with the
module's defaults (blue channel, Otsu threshold, 5 rings from 0 to 75
degrees, 8 segments); a photo that cannot be analysed keeps its row, with
its message in "error".
"""

import argparse
import pathlib
import sys

import duroridu
import pandas

PHOTO_SUFFIXES = {".jpg", ".jpeg", ".png", ".tif", ".tiff"}


def photos_in(folder):
    """The photos of `folder`, by name."""
    return sorted(p for p in pathlib.Path(folder).iterdir() if p.suffix.lower() in PHOTO_SUFFIXES)


def ring_gap_fractions(report):
    """Each ring's gap fraction: the sky pixels of its cells over their pixels."""
    gaps = report["gap_fractions"]
    rows = []
    for angle, values, pixels in zip(gaps["angles"], gaps["values"], gaps["pixels"]):
        total = sum(pixels)
        rows.append({"file": report["file"], "angle": angle,
                     "gap_fraction": sum(v * n for v, n in zip(values, pixels)) / total if total else float("nan")})
    return rows


def analyse_folder(folder, **options):
    """Two DataFrames: one row per photo (the figures of the analysis and of
    the photo), and one row per photo and ring (its gap fraction)."""
    reports = duroridu.analyse_photos(photos_in(folder), **{"draws": 0, **options})
    photos = pandas.DataFrame([{
        "file": r["file"],
        "x": r["x"],
        "lai": r["lai"],
        "mla": r["mla"],
        "miller_lai": r["miller_lai"],
        "difn": r["difn"],
        "openness": r["photo"]["openness"] if r["photo"] else None,
        "threshold": r["photo"]["threshold"]["value"] if r["photo"] else None,
        "error": r["error"],
    } for r in reports])
    rings = pandas.DataFrame([row for r in reports if r["gap_fractions"] for row in ring_gap_fractions(r)],
                             columns=["file", "angle", "gap_fraction"])
    return photos, rings


def plot_rings(rings, path):
    """Gap fraction against zenith angle, one line per photo, into `path`.
    False (and nothing written) without matplotlib."""
    try:
        import matplotlib
    except ImportError:
        return False
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(6, 4))
    for name, photo in rings.groupby("file"):
        axes.plot(photo["angle"], photo["gap_fraction"], marker="o", label=pathlib.Path(name).name)
    axes.set_xlabel("zenith angle (degrees)")
    axes.set_ylabel("gap fraction")
    axes.set_ylim(0, 1)
    axes.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(path, dpi=150)
    plt.close(figure)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--plot", help="write the plot of gap fraction against zenith angle here")
    parser.add_argument("--csv", help="write the table of photos here")
    args = parser.parse_args()
    photos, rings = analyse_folder(args.folder)
    with pandas.option_context("display.width", 120):
        print(photos)
    if args.csv:
        photos.to_csv(args.csv, index=False)
    if args.plot and not plot_rings(rings, args.plot):
        print("matplotlib is not installed: no plot (Debian: apt install python3-matplotlib)", file=sys.stderr)


if __name__ == "__main__":
    main()
