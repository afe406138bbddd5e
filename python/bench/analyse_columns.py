"""analyse_columns against the plain NumPy script of analyse_files.py
(numpy.loadtxt + the same bisection on X), whole process.

    python3 analyse_columns.py generate DIR [COUNT [RECORDS]]  # COUNT files (10,000) of RECORDS records (5)
    python3 analyse_columns.py columns DIR                     # duroridu.analyse_columns
    python3 analyse_columns.py numpy DIR                       # the NumPy script

RECORDS is a multiple of 5: that many readings spread over the five rings.
Each run prints the number of files and the sum of X, so that the two can be
checked against each other, then its own time and peak memory. Time the two
whole commands as well, in turn and several times (e.g. /usr/bin/time -v).
"""

import math
import os
import random
import resource
import sys
import time

from analyse_files import ANGLES, files_of, k_plain, run_numpy


def generate(folder, count, records):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(12)
    for i in range(count):
        lai = rng.uniform(0.5, 6.0)
        x = rng.uniform(0.3, 4.0)
        lines = ["Angle Transmittance"]
        for angle in ANGLES:
            for _ in range(records // len(ANGLES)):
                t = math.exp(-lai * k_plain(math.tan(math.radians(angle)), x)) * rng.uniform(0.9, 1.1)
                lines.append(f"{angle:g} {min(t, 1.0):.4f}")
        with open(os.path.join(folder, f"plot{i:05d}.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")


def run_columns(folder):
    import numpy as np

    import duroridu

    columns = duroridu.analyse_columns(files_of(folder))
    return len(columns["file"]), float(np.nansum(columns["x"]))


def main(argv):
    runs = {"columns": run_columns, "numpy": run_numpy}
    if len(argv) < 3 or argv[1] not in ("generate", *runs):
        sys.exit(__doc__)
    if argv[1] == "generate":
        generate(argv[2], int(argv[3]) if len(argv) > 3 else 10000, int(argv[4]) if len(argv) > 4 else 5)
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
