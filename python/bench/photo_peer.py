"""The peer of duroridu.analyse_photo: the same steps written plainly with
NumPy and Pillow, as a researcher would (blue channel, gamma 2.2 with the
stretch over the whole image, the centred circle of radius min(w, h)/2 - 2,
equidistant lens to 90 degrees, Otsu on 256 bins, 5 rings from 0 to 75
degrees x 8 segments, gap fraction per cell, Miller's LAI from the ring
means). It prints the seconds per photo and, with --compare, the module's
seconds per photo on the same photos in the same run and the ratio.

    python3 python/bench/photo_peer.py [--compare] PHOTO...
"""

import sys
import time

import numpy as np
from PIL import Image


def otsu(hist):
    bins = np.arange(256, dtype=np.float64)
    w0 = np.cumsum(hist)
    w1 = w0[-1] - w0
    m0 = np.cumsum(hist * bins)
    mean0 = np.divide(m0, w0, out=np.zeros(256), where=w0 > 0)
    mean1 = np.divide(m0[-1] - m0, w1, out=np.zeros(256), where=w1 > 0)
    between = w0 * w1 * (mean0 - mean1) ** 2
    return int(np.argmax(between))


def analyse(path, rings=5, segments=8, start=0.0, stop=75.0, gamma=2.2):
    blue = np.asarray(Image.open(path).convert("RGB"))[:, :, 2].astype(np.float64)
    low, high = blue.min(), blue.max()
    span = high - low
    v = span * (blue / span) ** gamma
    v_low, v_high = span * (low / span) ** gamma, span * (high / span) ** gamma
    stretched = np.rint(255 * (v - v_low) / (v_high - v_low)).astype(np.uint8)
    h, w = blue.shape
    radius = min(w, h) / 2 - 2
    y, x = np.mgrid[0:h, 0:w]
    dx, dy = x + 0.5 - w / 2, y + 0.5 - h / 2
    r = np.hypot(dx, dy)
    inside = r <= radius
    zenith = r / radius * 90.0
    azimuth = np.degrees(np.arctan2(-dx, -dy)) % 360  # from the top, towards the left
    threshold = otsu(np.bincount(stretched[inside], minlength=256).astype(np.float64))
    sky = stretched > threshold
    limits = np.linspace(start, stop, rings + 1)
    ring = np.digitize(zenith, limits) - 1
    segment = np.minimum((azimuth / (360 / segments)).astype(int), segments - 1)
    used = inside & (ring >= 0) & (ring < rings)
    cell = ring[used] * segments + segment[used]
    pixels = np.bincount(cell, minlength=rings * segments)
    skies = np.bincount(cell, weights=sky[used], minlength=rings * segments)
    gaps = (skies / pixels).reshape(rings, segments)
    centres = np.radians((limits[:-1] + limits[1:]) / 2)
    widths = np.radians(np.diff(limits))
    weights = np.sin(centres) * widths
    weights /= weights.sum()
    ring_gaps = np.clip(gaps.mean(axis=1), 1e-6, 1)
    lai = 2 * np.sum(weights * -np.log(ring_gaps) * np.cos(centres))
    return gaps, threshold, lai


def seconds_per_photo(function, photos, rounds=3):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for photo in photos:
            function(photo)
        best = min(best, (time.perf_counter() - start) / len(photos))
    return best


def main(arguments):
    compare = "--compare" in arguments
    photos = [a for a in arguments if a != "--compare"]
    peer = seconds_per_photo(analyse, photos)
    print(f"numpy+pillow: {peer * 1000:.1f} ms per photo")
    if compare:
        import duroridu

        ours = seconds_per_photo(lambda p: duroridu.analyse_photo(p, draws=0), photos)
        print(f"duroridu.analyse_photo: {ours * 1000:.1f} ms per photo")
        print(f"ratio (numpy+pillow / duroridu): {peer / ours:.1f}")


if __name__ == "__main__":
    main(sys.argv[1:])
