"""Wrong arguments give TypeError or ValueError naming the argument, found
before any work is done; records given in memory get the reader's warnings."""

import re

import pytest

import duroridu
from conftest import example_files

np = pytest.importorskip("numpy")

T = [0.2, 0.3]


@pytest.mark.parametrize("angles, transmittances, error, message", [
    ([10**400, 23], T, ValueError, r"angles\[0\] is out of range"),
    ([7, 23], [0.2, -(10**400)], ValueError, r"transmittances\[1\] is out of range"),
    ([True, 23], T, TypeError, r"angles must hold numbers, not truth values \(angles\[0\] is True\)"),
    (np.array([True, False]), T, TypeError, "angles must hold numbers, not truth values"),
    ({7: 1, 23: 2}, T, TypeError, "angles must be a sequence or an array of numbers, not dict"),
    ((a for a in (7, 23)), T, TypeError, "not generator"),
    ({7, 23}, T, TypeError, "not set"),
    (np.float64(7), T, TypeError, "not float64"),
    ("7 23", T, TypeError, "angles must be a sequence of numbers, not a text"),
    ([7, "23"], T, TypeError, "angles must hold numbers only, not str"),
    ([7, 23, 38], T, ValueError, r"same length \(3 angles, 2 transmittances\)"),
])
def test_invert_names_the_wrong_argument(angles, transmittances, error, message):
    with pytest.raises(error, match=message):
        duroridu.invert(angles, transmittances)


def test_a_huge_array_is_refused_by_its_length_alone():
    huge = np.broadcast_to(np.float64(0.5), (10**12,))  # no memory behind it
    with pytest.raises(duroridu.Error, match="holds 100 records; 1000000000000 were given"):
        duroridu.invert(huge, huge)


@pytest.mark.parametrize("warnings, error, message", [
    ("line 1", TypeError, "warnings must be a list of {'line': int, 'text': str}, not str"),
    ([3], TypeError, r"warnings\[0\] is of type int"),
    ([{"line": 1}], ValueError, r"warnings\[0\] needs the keys 'line' and 'text'"),
    ([{"line": "1", "text": "x"}], TypeError, r"warnings\[0\]\['line'\] must be an int, not str"),
    ([{"line": True, "text": "x"}], TypeError, r"warnings\[0\]\['line'\] must be an int, not bool"),
    ([{"line": 10**30, "text": "x"}], ValueError, r"warnings\[0\]\['line'\] is out of range"),
    ([{"line": 1, "text": b"x"}], TypeError, r"warnings\[0\]\['text'\] must be a str, not bytes"),
])
def test_analyse_names_a_malformed_warnings_entry(warnings, error, message):
    records = {"angles": [7, 23], "transmittances": T, "warnings": warnings}
    with pytest.raises(error, match=message):
        duroridu.analyse(records)


def test_records_in_memory_get_the_readers_data_warnings(tmp_path):
    path = tmp_path / "odd.txt"
    path.write_text("7 0.2\n23 1.3\n95 0.4\n")
    from_file = duroridu.analyse(str(path))["warnings"]
    texts = [w["text"] for w in from_file]
    assert texts == ["transmittance 1.3 is above 1", "view angle 95 is outside [0, 89] degrees"]
    # Arrays: the same warnings, each on its record's number.
    given = duroridu.analyse((np.array([7.0, 23, 95]), [0.2, 1.3, 0.4]))["warnings"]
    assert [w["text"] for w in given] == texts and [w["line"] for w in given] == [2, 3]
    # read_file's dict keeps the file's warnings, not twice.
    assert duroridu.analyse(duroridu.read_file(str(path)))["warnings"] == from_file
    # No canopy at all: every transmittance at 1.
    none_below = duroridu.analyse(([7, 23], [1.0, 1.0]), draws=0)["warnings"]
    assert [re.sub(":.*", "", w["text"]) for w in none_below] == ["no transmittance is below 1"]


def test_analyse_columns_holds_the_figures_of_analyse_files(tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text("7 x\n")
    examples = example_files()
    files = [str(p) for p in examples] + [str(bad), str(tmp_path / "missing.txt"), str(examples[0])]
    reports = duroridu.analyse_files(files, draws=50)
    columns = duroridu.analyse_columns(files, draws=50)
    assert all(len(column) == len(files) for column in columns.values())
    assert columns["file"] == files
    assert columns["error"] == [r["error"] for r in reports]
    assert columns["records"].dtype == np.int64 and columns["x_at_bound"].dtype == bool
    assert columns["warnings"].tolist() == [len(r["warnings"]) for r in reports]
    nan = float("nan")
    for i, r in enumerate(reports):
        ok = r["error"] is None
        expected = {
            "records": r["records"], "x": r["x"], "lai": r["lai"], "mla": r["mla"],
            "x_at_bound": bool(r["x_at_bound"]), "rmse_log_t": r["rmse_log_t"], "difn": r["difn"],
            "lai_57": (r["lai_57"] or {}).get("lai"), "clumping": (r["clumping"] or {}).get("omega"),
            "x_lo": r["interval"]["x"][0] if r["interval"] else None,
            "mla_hi": r["interval"]["mla"][1] if r["interval"] else None,
        }
        for name, value in expected.items():
            got = columns[name][i].item()
            want = nan if value is None else value
            assert got == want or (got != got and want != want), (files[i], name, got, want)
        assert ok or np.isnan(columns["x"][i])


def test_analyse_columns_gives_lists_without_numpy(tmp_path):
    import os
    import subprocess
    import sys

    script = ("import sys; sys.modules['numpy'] = None\n"
              "import duroridu\n"
              "c = duroridu.analyse_columns([sys.argv[1], sys.argv[2]], draws=0)\n"
              "print(type(c['x']).__name__, c['x'][1] != c['x'][1], c['x_at_bound'], c['records'], c['error'][1])\n")
    maize = str(example_files()[0].parent / "maize.txt")
    done = subprocess.run([sys.executable, "-c", script, maize, str(tmp_path / "missing.txt")],
                          capture_output=True, text=True, env=dict(os.environ), timeout=60, check=False)
    assert done.stdout == "list True [False, False] [5, 0] File not found\n", done.stderr


PHOTO = example_files()[0].parent / "photos" / "synthetic-fisheye.jpg"
BATCHES = {
    "analyse_files": lambda **kw: duroridu.analyse_files([str(p) for p in example_files()], **kw),
    "analyse_columns": lambda **kw: duroridu.analyse_columns([str(p) for p in example_files()], **kw),
    "analyse_photos": lambda **kw: duroridu.analyse_photos([PHOTO, PHOTO], **kw),
    "analyse_plot": lambda **kw: duroridu.analyse_plot([PHOTO, PHOTO], **kw),
}


@pytest.mark.parametrize("name", sorted(BATCHES))
def test_every_batch_takes_threads_checked_alike(name):
    batch = BATCHES[name]
    for threads, error, message in [
        (-1, ValueError, r"threads takes 0 \(one per core\) to 1024"),
        (1025, ValueError, r"threads takes 0 \(one per core\) to 1024"),
        (10**30, ValueError, r"threads takes 0 \(one per core\) to 1024"),
        (2.0, TypeError, "threads takes an int .*, not float"),
        (True, TypeError, "threads takes an int .*, not bool"),
        ("2", TypeError, "threads takes an int .*, not str"),
    ]:
        with pytest.raises(error, match=message):
            batch(draws=0, threads=threads)
    one = batch(draws=40, threads=1)
    if name == "analyse_columns":
        assert all(np.array_equal(one[k], v, equal_nan=True) if isinstance(v, np.ndarray) else one[k] == v
                   for k, v in batch(draws=40, threads=np.int64(3)).items())
    else:
        assert one == batch(draws=40, threads=np.int64(3)) == batch(draws=40)


@pytest.mark.parametrize("call", [
    lambda: duroridu.analyse(str(example_files()[0]), threads=1),
    lambda: duroridu.analyse_photo(PHOTO, threads=1),
    lambda: duroridu.gap_fractions(np.zeros((100, 100), np.uint8), threads=1),
])
def test_single_calls_take_no_threads(call):
    with pytest.raises(TypeError, match="unexpected keyword argument 'threads'"):
        call()
