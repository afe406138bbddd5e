"""analyse_files against a plain NumPy script that reads the same files with
numpy.loadtxt and runs the same bisection on X.

    python3 analyse_files.py generate DIR [COUNT]   # COUNT 5-ring files (10,000)
    python3 analyse_files.py duroridu DIR           # duroridu.analyse_files
    python3 analyse_files.py numpy DIR              # the NumPy script
    python3 analyse_files.py invert DIR             # read_file and invert only

Each run prints the number of files and the sum of X, so that the two can be
checked against each other, then its own time: the wall-clock seconds of the
run after the imports, the processor seconds of the whole process and its
peak memory. Time the two whole commands as well, e.g. with /usr/bin/time or
hyperfine, run in turn several times. The files hold an angle and a transmittance per
ring and no third column, so the analysis draws no Monte Carlo interval.
"""

import glob
import math
import os
import random
import resource
import sys
import time

ANGLES = (7.0, 23.0, 38.0, 53.0, 68.0)


def generate(folder, count):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(12)
    for i in range(count):
        lai = rng.uniform(0.5, 6.0)
        x = rng.uniform(0.3, 4.0)
        lines = ["Angle Transmittance"]
        for angle in ANGLES:
            t = math.exp(-lai * k_plain(math.tan(math.radians(angle)), x)) * rng.uniform(0.9, 1.1)
            lines.append(f"{angle:g} {min(t, 1.0):.4f}")
        with open(os.path.join(folder, f"plot{i:05d}.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")


def k_plain(tan_theta, x):
    return math.sqrt(tan_theta**2 + x**2) / (x + 1.774 * (x + 1.182) ** -0.733)


def files_of(folder):
    return sorted(glob.glob(os.path.join(folder, "*.txt")))


def run_duroridu(folder):
    import duroridu

    reports = duroridu.analyse_files(files_of(folder))
    return len(reports), sum(r["x"] for r in reports if r["x"] is not None)


def run_invert(folder):
    # The same work as the NumPy script: read, then the bisection alone.
    import duroridu

    results = []
    for path in files_of(folder):
        data = duroridu.read_file(path)
        results.append(duroridu.invert(data["angles"], data["transmittances"]))
    return len(results), sum(r["x"] for r in results)


def run_numpy(folder):
    import numpy as np

    def k(tan_theta, x):
        return np.sqrt(tan_theta**2 + x**2) / (x + 1.774 * (x + 1.182) ** -0.733)

    def invert(angles, transmittances):
        # The bisection of the inversion: start at X = 1 in [0.1, 10], the
        # sign of the derivative of the least-squares misfit by a forward
        # difference of 0.1, halve until the interval is below 0.01.
        tangents = np.tan(angles * 3.14159265 / 180.0)
        logs = np.log(transmittances)
        lower, upper, x = 0.1, 10.0, 1.0
        while True:
            k1 = k(tangents, x)
            d = k(tangents, x + 0.1) - k1
            s_kl, s_k2 = np.dot(k1, logs), np.dot(k1, k1)
            f = s_k2 * np.dot(d, logs) - s_kl * np.dot(k1, d)
            if f >= 0.0:
                upper = x
            else:
                lower = x
            x = (upper + lower) / 2.0
            if upper - lower < 0.01:
                break
        lai = -s_kl / s_k2
        mla = (math.exp(-0.5 * x) * 0.9 + 0.1) * 90.0
        return x, lai, mla

    results = []
    for path in files_of(folder):
        data = np.loadtxt(path, skiprows=1, ndmin=2)
        results.append(invert(data[:, 0], data[:, 1]))
    return len(results), sum(r[0] for r in results)


def main(argv):
    runs = {"duroridu": run_duroridu, "invert": run_invert, "numpy": run_numpy}
    if len(argv) < 3 or argv[1] not in ("generate", *runs):
        sys.exit(__doc__)
    if argv[1] == "generate":
        generate(argv[2], int(argv[3]) if len(argv) > 3 else 10000)
        return
    start = time.perf_counter()
    count, sum_x = runs[argv[1]](argv[2])
    wall = time.perf_counter() - start
    usage = resource.getrusage(resource.RUSAGE_SELF)
    print(f"{count} files, sum of X {sum_x:.6f}")
    # ru_maxrss is in KiB on Linux.
    print(f"{argv[1]}: {wall:.3f} s wall ({count / wall:.0f} files/s), "
          f"{usage.ru_utime + usage.ru_stime:.3f} s processor, peak memory {usage.ru_maxrss / 1024:.0f} MiB")


if __name__ == "__main__":
    main(sys.argv)
