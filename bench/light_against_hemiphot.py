#!/usr/bin/env python3
"""The light factors of duroridu.light against the formulas Hemiphot.R publishes.

Hemiphot.R (Hans ter Steege 2018, "Hemiphot.R: Free R scripts to analyse
hemispherical photographs for canopy openness, leaf area index and
photosynthetic active radiation under forest canopies", Naturalis
Biodiversity Center, Leiden) describes its light calculation as point
samples of the classified photo:

- the sky is read along 89 circles of one degree of zenith angle, each
  circle's gap fraction g_i being the share of sky among its points (one per
  degree of azimuth);
- canopy openness = sum of g_i (cos theta_i - cos theta_i+1), each circle
  weighted by its band's share of the hemisphere's solid angle;
- the indirect site factor weighs circle i by the diffuse light it sends
  onto a horizontal surface, cos theta sin theta under a uniform overcast
  sky (UOC) and (1 + 2 cos theta) cos theta sin theta under a standard
  overcast sky (SOC, Moon & Spencer 1942), taken at the circle's angle;
- the direct site factor follows the sun in steps over the days: the beam on
  a horizontal surface is I0 tau^m cos z with the air mass m = 1 / cos z, and
  below the canopy it passes where the photo's pixel at the sun's position
  is sky (all or nothing);
- the global site factor weighs the two by the direct and diffuse light above
  the canopy.

This script implements those formulas (from the report, not from Hemiphot.R's
code) on the classified photo that duroridu makes, with the same site, days,
time steps, sun positions and threshold as duroridu.light, so that what
differs is the formulas alone: duroridu integrates each sky cell's mean gap
fraction over the cell's zenith band exactly (sin^2 and cos^3 terms), takes
the air mass of Kasten & Young (1989) and the earth-sun distance, and gives
the sun the gap fraction of its whole cell. Both GSFs take duroridu's split
of the period's light above the canopy, so their difference is that of DSF
and ISF. A finer sky grid (--rings, --segments) brings the two closer where
the difference comes from cells against points.

    PYTHONPATH=build/ci/python bench/light_against_hemiphot.py \
        [--photo examples/photos/synthetic-fisheye.jpg] [--latitude 52.1 \
        --longitude 5.2 --from-date 2024-06-01 --to-date 2024-06-07] \
        [--grids 9x36,18x36,30x24]
"""

import argparse
import math
import pathlib
import warnings

import duroridu

ROOT = pathlib.Path(__file__).resolve().parent.parent
SKY, CANOPY = (255, 255, 255), (0, 0, 0)
SOLAR_CONSTANT = 1361.0


def classified_sky(photo):
    """The classified photo (sky white, canopy black) and its mask circle.

    One ring over 0-90 degrees and one segment, so that few overlay lines
    cross the image; pixels of other colours are not read.
    """
    report = duroridu.analyse_photo(photo, classified=True, rings=1, segments=1, to=90)
    mask = report["photo"]["mask"]
    return report["classified"], mask["x"], mask["y"], mask["radius"], report["photo"]["threshold"]


def pixel_sky(image, x, y):
    """True for sky, False for canopy, None outside or on an overlay line."""
    row, column = int(math.floor(y)), int(math.floor(x))
    if not (0 <= row < image.shape[0] and 0 <= column < image.shape[1]):
        return None
    value = tuple(int(v) for v in image[row, column])
    return True if value == SKY else False if value == CANOPY else None


def position(x0, y0, radius, zenith, azimuth, north=0.0):
    """Where the sky direction lies in an equidistant photo: the image top at
    `north`, azimuths turning from the top towards the left (seen from below)."""
    r = radius * zenith / 90.0
    a = math.radians(azimuth - north)
    return x0 - r * math.sin(a), y0 - r * math.cos(a)


def circle_gaps(image, x0, y0, radius):
    """Gap fractions of the circles at 0.5, 1.5, ..., 89.5 degrees."""
    gaps = []
    for i in range(90):
        zenith = i + 0.5
        sky = read = 0
        for azimuth in range(360):
            seen = pixel_sky(image, *position(x0, y0, radius, zenith, azimuth + 0.5))
            if seen is None:
                continue
            read += 1
            sky += seen
        gaps.append(sky / read if read else 0.0)
    return gaps


def reference_factors(gaps):
    openness = sum(g * (math.cos(math.radians(i)) - math.cos(math.radians(i + 1))) for i, g in enumerate(gaps))
    uoc = soc = uoc_all = soc_all = 0.0
    for i, g in enumerate(gaps):
        theta = math.radians(i + 0.5)
        w = math.cos(theta) * math.sin(theta)
        uoc += g * w
        uoc_all += w
        soc += g * (1 + 2 * math.cos(theta)) * w
        soc_all += (1 + 2 * math.cos(theta)) * w
    return openness, uoc / uoc_all, soc / soc_all


def days_of(first, last):
    import datetime

    day = datetime.date.fromisoformat(first)
    end = datetime.date.fromisoformat(last)
    while day <= end:
        yield day.isoformat()
        day += datetime.timedelta(days=1)


def reference_dsf(image, x0, y0, radius, args, step=2.0):
    offset = args.longitude / 15.0
    beam_all = beam_gap = 0.0
    for day in days_of(args.from_date, args.to_date):
        k = 0
        while (k + 0.5) * step < 1440:
            minutes = (k + 0.5) * step
            k += 1
            clock = f"{int(minutes // 60):02d}:{int(minutes % 60):02d}:{round((minutes % 1) * 60):02d}"
            sun = duroridu.sun_position(day, clock, offset, args.latitude, args.longitude)
            z = sun["zenith"]
            if not z < 90:
                continue
            cos_z = math.cos(math.radians(z))
            beam = SOLAR_CONSTANT * args.tau ** (1 / cos_z) * cos_z
            seen = pixel_sky(image, *position(x0, y0, radius, z, sun["azimuth"]))
            beam_all += beam
            beam_gap += beam if seen else 0.0
    return beam_gap / beam_all if beam_all > 0 else 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--photo", default=str(ROOT / "examples/photos/synthetic-fisheye.jpg"))
    parser.add_argument("--latitude", type=float, default=52.1)
    parser.add_argument("--longitude", type=float, default=5.2)
    parser.add_argument("--from-date", default="2024-06-01")
    parser.add_argument("--to-date", default="2024-06-07")
    parser.add_argument("--tau", type=float, default=0.6)
    parser.add_argument("--grids", default="9x36,18x36,30x24", help="sky grids RINGSxSEGMENTS of duroridu")
    args = parser.parse_args()
    # The one-ring analysis that classifies the photo cannot fit X; no matter here.
    warnings.filterwarnings("ignore", category=duroridu.DuroriduWarning)

    image, x0, y0, radius, threshold = classified_sky(args.photo)
    gaps = circle_gaps(image, x0, y0, radius)
    openness, isf_uoc, isf_soc = reference_factors(gaps)
    dsf = reference_dsf(image, x0, y0, radius, args)
    print(f"photo {args.photo}, threshold {threshold}, mask {x0:g},{y0:g},{radius:g}")
    print(f"site {args.latitude}, {args.longitude}; {args.from_date} to {args.to_date}; tau {args.tau}; 2-minute steps")
    header = f"{'grid':>8} {'factor':>8} {'duroridu':>10} {'Hemiphot':>10} {'difference':>11}"
    print(header)
    for grid in args.grids.split(","):
        rings, segments = (int(n) for n in grid.split("x"))
        light = duroridu.light(
            args.photo,
            latitude=args.latitude,
            longitude=args.longitude,
            from_date=args.from_date,
            to_date=args.to_date,
            utc_offset=args.longitude / 15.0,
            tau=args.tau,
            rings=rings,
            segments=segments,
        )
        fb = light["beam_fraction"]
        gsf = fb * dsf + (1 - fb) * isf_uoc
        for name, ours, theirs in (
            ("openness", light["openness"], openness),
            ("isf_uoc", light["isf_uoc"], isf_uoc),
            ("isf_soc", light["isf_soc"], isf_soc),
            ("dsf", light["dsf"], dsf),
            ("gsf", light["gsf"], gsf),
        ):
            print(f"{grid:>8} {name:>8} {ours:10.4f} {theirs:10.4f} {ours - theirs:+11.4f}")


if __name__ == "__main__":
    main()
