"""A script as a user would write it: type-checked with mypy --strict
against the module's stubs by test_typing.py."""

import io

import duroridu

triple = duroridu.invert([7, 23, 38, 53, 68], [0.214, 0.187, 0.142, 0.088, 0.041])
x: float = triple["x"]
passes: int = triple["passes"]

data = duroridu.read_file("examples/zero-ring.txt", zero="ignore")
angles: list[float] = data["angles"]
first_note: str = data["notes"][0]["text"]

report = duroridu.analyse((data["angles"], data["transmittances"]), draws=0, drop_rings=[1])
lai: float | None = report["lai"]
if report["lai_57"] is not None:
    lai_57: float | None = report["lai_57"]["lai"]
rings = [ring["mean_t"] for ring in report["rings"] or []]

table = duroridu.analyse_files(["examples/maize.txt"], weights="earlier")
errors: list[str | None] = [row["error"] for row in table]

with open("examples/photos/synthetic-fisheye.jpg", "rb") as photo:
    shot = duroridu.analyse_photo(photo, draws=0)
shots = duroridu.analyse_photos([shot["file"], bytearray(b"..."), io.BytesIO(b"...")], threads=2)
shot_errors: list[str | None] = [row["error"] for row in shots]

k: float = duroridu.extinction_coefficient(57.5, 1.0)
ks = duroridu.extinction_coefficient([0.0, 45.0, 80.0], 1.0)
mla: float = duroridu.mean_leaf_angle(1.0)
total: float = float(ks.sum()) + k + mla + x + passes + len(angles) + len(first_note) + len(rings)

try:
    duroridu.invert([], [])
except duroridu.Error as error:
    message: str = str(error)
