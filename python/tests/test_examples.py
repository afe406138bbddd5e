"""The worked example of python/examples/ on the example photos, when its
optional packages are installed (pandas; matplotlib for the plot)."""

import pathlib
import runpy
import subprocess
import sys
import types

import pytest

from conftest import EXAMPLES

pandas = pytest.importorskip("pandas")

SCRIPT = pathlib.Path(__file__).parents[1] / "examples" / "photos_to_table.py"


def load_example():
    # The script's functions, without running its command line.
    return types.SimpleNamespace(**runpy.run_path(str(SCRIPT), run_name="photos_to_table"))


def test_a_folder_of_photos_becomes_a_table(tmp_path):
    example = load_example()
    folder = tmp_path / "photos"
    folder.mkdir()
    photo = EXAMPLES / "photos" / "synthetic-fisheye.jpg"
    (folder / "a.jpg").write_bytes(photo.read_bytes())
    (folder / "b.JPG").write_bytes(photo.read_bytes())
    (folder / "broken.png").write_bytes(b"not a photo")
    (folder / "notes.txt").write_text("not a photo by its name")
    photos, rings = example.analyse_folder(folder)
    assert [pathlib.Path(f).name for f in photos["file"]] == ["a.jpg", "b.JPG", "broken.png"]
    assert photos["x"][0] == photos["x"][1] == duroridu_x(photo)
    assert photos["error"][2] is not None and pandas.isna(photos["x"][2])
    assert len(rings) == 10 and rings["angle"].tolist()[:5] == [7.5, 22.5, 37.5, 52.5, 67.5]
    assert ((rings["gap_fraction"] >= 0) & (rings["gap_fraction"] <= 1)).all()


def duroridu_x(photo):
    import duroridu
    return duroridu.analyse_photo(photo, draws=0)["x"]


def test_the_script_writes_its_plot(tmp_path):
    pytest.importorskip("matplotlib")
    plot = tmp_path / "gaps.png"
    done = subprocess.run([sys.executable, str(SCRIPT), str(EXAMPLES / "photos"), "--plot", str(plot)],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert "synthetic-fisheye.jpg" in done.stdout
    assert plot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
