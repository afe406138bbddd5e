"""The Python module against duroridu-cli, its errors, the vectorised model
functions and independence from the caller's floating-point state."""

import csv
import io
import json
import os
import pathlib
import pickle
import subprocess
import sys
import warnings

import pytest

import duroridu
from conftest import EXAMPLES, control_word, example_files, floating_point

ZEROS = ["default", "ignore", "0.001"]


def hexes(values):
    return [float(v).hex() for v in values]


def cli_rows(cli, *args):
    out, _ = cli("--format=csv", *args)
    return list(csv.DictReader(io.StringIO(out)))


@pytest.mark.parametrize("zero", ZEROS)
def test_read_and_invert_match_the_cli_bit_for_bit(cli, zero):
    files = example_files()
    rows = cli_rows(cli, f"--zero={zero}", *files)
    _, reports = cli(f"--zero={zero}", *files)
    assert len(rows) == len(files)
    for path, row in zip(files, rows):
        data = duroridu.read_file(path, zero=zero)
        assert data["records"] == int(row["records"]) == len(data["angles"])
        # The notes are the lines the CLI reports on standard error.
        expected = [line for line in reports.splitlines() if line.startswith(f"{path}:")]
        assert [f"{path}:{n['line']}: {n['text']}" for n in data["notes"]] == expected
        result = duroridu.invert(data["angles"], data["transmittances"])
        assert hexes([result["x"], result["lai"], result["mla"]]) == hexes([row["x"], row["lai"], row["mla"]])
        assert result["passes"] in (8, 11)


def bits(value):
    """A JSON value with every float as its exact bits."""
    if isinstance(value, float):
        return value.hex()
    if isinstance(value, list):
        return [bits(v) for v in value]
    if isinstance(value, dict):
        # The keys in their order: those of the JSON, as the CLI writes them.
        return [(k, bits(v)) for k, v in value.items()]
    return value


@pytest.mark.parametrize(
    "options, arguments",
    [
        ({}, []),
        (
            {"zero": "ignore", "drop_rings": [5], "weights": "earlier", "draws": 200, "random_state": 7},
            ["--zero=ignore", "--drop-rings=5", "--weights=earlier", "--draws=200", "--random-state=7"],
        ),
        ({"zero": "0.001", "min_angle": 20, "max_angle": 60}, ["--zero=0.001", "--min-angle=20", "--max-angle=60"]),
    ],
)
def test_analyse_files_is_the_cli_json_bit_for_bit(cli, tmp_path, options, arguments):
    files = [*example_files(), tmp_path / "missing.txt"]
    out, _ = cli("--format=json", *arguments, *files)
    expected = json.loads(out)
    got = duroridu.analyse_files(files, **options)
    assert bits(got) == bits(expected)
    assert [r["error"] for r in got[:-1]] == [None] * (len(files) - 1)
    # One file alone, from its path or from its records, gives the same object.
    assert bits(duroridu.analyse(files[0], **options)) == bits(expected[0])
    data = duroridu.read_file(files[0], zero=options.get("zero", "default"))
    without_zero = {k: v for k, v in options.items() if k != "zero"}
    assert bits(duroridu.analyse(data, **without_zero)) == bits(expected[0])


def test_analyse_files_failed_analyses_are_the_cli_json_bit_for_bit(cli, tmp_path):
    # Files read but not analysed: the selection leaves no records.
    files = [*example_files()[:2], tmp_path / "missing.txt"]
    out, _ = cli("--format=json", "--min-angle=70", *files)
    got = duroridu.analyse_files(files, min_angle=70)
    assert bits(got) == bits(json.loads(out))
    assert all(r["error"] and r["x"] is None for r in got)


def test_zero_as_float_is_the_value_stored():
    data = duroridu.read_file(EXAMPLES / "zero-ring.txt", zero=1e-5)
    assert 1e-5 in data["transmittances"]
    assert data["notes"][-1] == {"line": 11, "text": "zero transmittance set to 1e-05"}
    ignored = duroridu.read_file(EXAMPLES / "zero-ring.txt", zero="ignore")
    assert ignored["records"] == data["records"] - 1


def test_invert_example_of_the_readme():
    result = duroridu.invert([7, 23, 38, 53, 68], [0.214, 0.187, 0.142, 0.088, 0.041])
    assert result == {"x": 1.44384765625, "lai": 2.6527135479501616, "mla": 48.35115500571704, "passes": 11}


def test_numpy_arrays_are_records_too():
    numpy = pytest.importorskip("numpy")
    angles = [7, 23, 38, 53, 68]
    t = [0.214, 0.187, 0.142, 0.088, 0.041]
    assert duroridu.invert(numpy.array(angles, dtype=float), numpy.array(t)) == duroridu.invert(angles, t)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: duroridu.invert([], []), duroridu.Error, "Read Initial File first!!!"),
        (lambda: duroridu.invert([7, 23], [0.2, 0.0]), FloatingPointError, "Floating point division by zero"),
        (lambda: duroridu.invert([7, 23], [0.2, -0.1]), FloatingPointError, "Invalid floating point operation"),
        (lambda: duroridu.invert([7, 23], [0.2, float("inf")]), FloatingPointError, "Invalid floating point operation"),
        (lambda: duroridu.invert([1e21], [0.2]), FloatingPointError, "Invalid floating point operation"),
        (lambda: duroridu.invert([7] * 101, [0.2] * 101), duroridu.Error, "The measurement table holds 100 records"),
        (lambda: duroridu.invert([7, 23], [0.2]), ValueError, "same length"),
        (lambda: duroridu.invert("7 23", [0.2, 0.1]), TypeError, "not a text"),
        (lambda: duroridu.invert([7, "a"], [0.2, 0.1]), TypeError, "numbers only"),
        (lambda: duroridu.mean_leaf_angle(-2000.0), FloatingPointError, "Floating point overflow"),
        (lambda: duroridu.extinction_coefficient(7, [1.0, -2.0]), FloatingPointError, "Invalid floating point operation"),
        (lambda: duroridu.read_file(EXAMPLES / "maize.txt", zero="sometimes"), ValueError, "zero: 'sometimes'"),
        (lambda: duroridu.read_file(EXAMPLES / "maize.txt", zero=True), TypeError, "zero must be"),
    ],
)
def test_errors_and_their_types(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_duroridu_error_is_a_value_error_with_the_readers_message(tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text("Angle T SD\n7 0.31\n38 0.24 n/a\n")
    with pytest.raises(duroridu.Error, match="^Invalid numeric input$") as raised:
        duroridu.read_file(bad)
    assert isinstance(raised.value, ValueError)


def test_file_errors_carry_the_path(tmp_path):
    missing = tmp_path / "missing.txt"
    with pytest.raises(FileNotFoundError) as raised:
        duroridu.read_file(missing)
    assert raised.value.filename == str(missing) and raised.value.strerror == "File not found"
    with pytest.raises(IsADirectoryError) as raised:
        duroridu.read_file(tmp_path)
    assert raised.value.strerror == "Is a directory"
    with pytest.raises(OSError, match="Invalid filename"):
        duroridu.read_file(EXAMPLES / "maize.txt" / "x")


@pytest.mark.parametrize("x", [0.0, 0.5, 1.0, 3.0, 9.99560546875])
def test_vectorised_model_functions_equal_scalar_calls(x):
    numpy = pytest.importorskip("numpy")
    angles = numpy.array([[0.0, 7.0, 23.0], [57.5, 68.0, 89.0]])
    k = duroridu.extinction_coefficient(angles, x)
    assert isinstance(k, numpy.ndarray) and k.shape == angles.shape
    assert hexes(k.ravel()) == hexes(duroridu.extinction_coefficient(float(a), x) for a in angles.ravel())
    xs = numpy.array([x, x + 1, x * 7])
    # Broadcast over both arguments: a column of angles against a row of X.
    grid = duroridu.extinction_coefficient(angles[0][:, None], xs)
    assert grid.shape == (3, 3)
    assert grid[2, 1].hex() == duroridu.extinction_coefficient(angles[0][2], xs[1]).hex()
    mla = duroridu.mean_leaf_angle(xs)
    assert hexes(mla) == hexes(duroridu.mean_leaf_angle(float(v)) for v in xs)


def test_model_functions_without_numpy_give_lists():
    # NumPy made unimportable in a fresh interpreter.
    code = (
        "import sys; sys.modules['numpy'] = None\n"
        "import duroridu\n"
        "k = duroridu.extinction_coefficient([7, 68], 1.0)\n"
        "assert type(k) is list and k == [duroridu.extinction_coefficient(7, 1.0), "
        "duroridu.extinction_coefficient(68, 1.0)], k\n"
        "m = duroridu.mean_leaf_angle((0, 1e6))\n"
        "assert m == [90.0, 9.0], m\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True, env=os.environ)


@pytest.mark.parametrize("precision, rounding", [(53, "nearest"), (24, "nearest"), (64, "zero"), (53, "up")])
def test_same_bits_whatever_the_callers_floating_point_state(precision, rounding):
    files = example_files()
    records = [duroridu.read_file(p) for p in files]
    expected = [duroridu.invert(r["angles"], r["transmittances"]) for r in records]
    expected_k = duroridu.extinction_coefficient(57.5, 1.37)
    with floating_point(precision, rounding) as word:
        got = [duroridu.invert(r["angles"], r["transmittances"]) for r in records]
        reread = duroridu.read_file(files[0])
        k = duroridu.extinction_coefficient(57.5, 1.37)
        # The caller's state is back after every call.
        assert control_word() == word
    for e, g in zip(expected, got):
        assert hexes(g.values()) == hexes(e.values())
    assert hexes(reread["transmittances"]) == hexes(records[0]["transmittances"])
    assert k.hex() == expected_k.hex()


def test_analyse_files_goes_on_past_failed_files(tmp_path):
    good = [EXAMPLES / "maize.txt", EXAMPLES / "beech.dat"]
    bad = tmp_path / "bad.txt"
    bad.write_text("Angle T SD\n7 0.31\n38 0.24 n/a\n")
    empty = tmp_path / "empty.txt"
    empty.write_text("")
    paths = [good[0], bad, tmp_path / "missing.txt", empty, tmp_path, good[1]]
    reports = duroridu.analyse_files(paths)
    assert [r["file"] for r in reports] == [os.fspath(p) for p in paths]
    assert [r["error"] for r in reports] == [
        None,
        "Invalid numeric input",
        "File not found",
        f"no records in {os.fspath(empty)}",
        "Is a directory",
        None,
    ]
    assert reports[1]["records"] == 1 and reports[1]["x"] is None
    for path, report in zip(good, (reports[0], reports[-1])):
        data = duroridu.read_file(path)
        assert report["x"].hex() == duroridu.invert(data["angles"], data["transmittances"])["x"].hex()
        assert report == duroridu.analyse(path) == duroridu.analyse(data)
    # One file alone raises what analyse_files reports.
    with pytest.raises(duroridu.Error, match="^Invalid numeric input$"):
        duroridu.analyse(bad)
    with pytest.raises(FileNotFoundError):
        duroridu.analyse(tmp_path / "missing.txt")


def test_analyse_files_keeps_input_order_over_a_long_list(tmp_path):
    # More files than the reports that wait for their dicts, of uneven cost
    # (an interval drawn for some, failures for others): every report is the
    # one of its own file, in the order given.
    kinds = [*example_files(), tmp_path / "missing.txt"]
    paths = [kinds[(i * 7) % len(kinds)] for i in range(700)]
    alone = {p: bits(duroridu.analyse_files([p], draws=20)[0]) for p in kinds}
    reports = duroridu.analyse_files(paths, draws=20)
    assert [bits(r) for r in reports] == [alone[p] for p in paths]


def test_worked_examples_of_the_docstrings_and_the_readme(monkeypatch):
    pytest.importorskip("numpy")
    pytest.importorskip("pandas")
    import doctest

    monkeypatch.chdir(EXAMPLES.parent)
    # The docstrings show their output exactly as it prints.
    result = doctest.testmod(duroridu, extraglobs={"duroridu": duroridu})
    assert result.attempted > 10 and result.failed == 0
    readme = pathlib.Path(__file__).parents[1] / "README.md"
    result = doctest.testfile(str(readme), module_relative=False, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 10 and result.failed == 0


def test_analysis_options_reach_the_analysis():
    path = EXAMPLES / "maize.txt"
    data = duroridu.read_file(path)
    plain = duroridu.analyse(path, draws=0)
    assert plain["interval"] is None and plain["miller_weights"] == "current"
    # A selection changes the records the exact inversion runs on.
    for options, kept in [
        ({"drop_rings": [5]}, [0, 1, 2, 3]),
        ({"min_angle": 20, "max_angle": 60}, [1, 2, 3]),
    ]:
        report = duroridu.analyse(path, draws=0, **options)
        exact = duroridu.invert([data["angles"][i] for i in kept], [data["transmittances"][i] for i in kept])
        assert [report["x"].hex(), report["lai"].hex()] == [exact["x"].hex(), exact["lai"].hex()]
        assert len(report["fit"]) == len(kept)
    assert duroridu.analyse(path, weights="earlier", draws=0)["miller_weights"] == "earlier"
    first = duroridu.analyse(path, draws=200, random_state=7)["interval"]
    assert first["draws"] == 200 and first["random_state"] == 7
    assert duroridu.analyse(path, draws=200, random_state=7)["interval"] == first
    assert duroridu.analyse(path, draws=200, random_state=8)["interval"] != first
    # The same checks and limits as duroridu-cli's, each message naming the argument.
    bad_options = [
        {"weights": "angles"},
        {"draws": -1},
        {"draws": 1000001},
        {"drop_rings": [0]},
        {"min_angle": float("nan")},
        {"min_angle": 50, "max_angle": 40},
        # A zero value must be a transmittance in (0, 1] once stored.
        {"zero": "1e308", "draws": 0},
        {"zero": 1.5},
        {"zero": "2"},
        {"zero": 0.0},
        {"zero": "1e-999"},
        {"zero": -1.0},
    ]
    for bad in bad_options:
        with pytest.raises(ValueError, match="^" + next(iter(bad))):
            duroridu.analyse(path, **bad)
        if "zero" in bad:
            with pytest.raises(ValueError, match="no transmittance in \\(0, 1\\]"):
                duroridu.read_file(path, zero=bad["zero"])
    with pytest.raises(TypeError):
        duroridu.analyse(path, 0.1)  # options are keywords only


def test_a_name_with_a_null_byte_is_refused_not_cut_short():
    name = str(EXAMPLES / "maize.txt") + "\0.bak"
    for call in (duroridu.read_file, duroridu.analyse, lambda p: duroridu.analyse_files([p])):
        with pytest.raises(ValueError, match="null byte"):
            call(name)


def test_texts_keep_the_point_after_locale_setlocale(tmp_path):
    # A comma locale switched on by the interpreter must not reach the
    # numbers in reasons and selections. The build tree holds the locale
    # (tests/BuildTestLocale.cmake).
    import pathlib
    import subprocess
    import sys

    locales = pathlib.Path(os.environ.get("DURORIDU_TEST_LOCALES", str(tmp_path)))
    if not (locales / "de_DE.UTF-8" / "LC_NUMERIC").exists():
        pytest.skip("NOT RUN: localedef could not build de_DE.UTF-8 (install the locales package)")
    script = (
        "import locale, duroridu\n"
        "locale.setlocale(locale.LC_ALL, 'de_DE.UTF-8')\n"
        "assert locale.localeconv()['decimal_point'] == ','\n"
        "r = duroridu.analyse(([7.0, 38.0], [0.3, 0.2]), min_angle=20.5)\n"
        "print(r['selection'])\n"
    )
    env = dict(os.environ, LOCPATH=str(locales))
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "angles from 20.5°\n"


def test_warnings_reach_the_warnings_module_with_file_and_line(tmp_path):
    path = tmp_path / "warned.txt"
    path.write_text("Angle T\n7 0.31\nnote\n23 0.28\n95 0.2\n53 1.5\n")
    for call in (lambda: duroridu.analyse(path, draws=0), lambda: duroridu.analyse_files([path], draws=0)[0],
                 lambda: duroridu.read_file(path)):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = call()
        ours = [w for w in caught if issubclass(w.category, duroridu.DuroriduWarning)]
        assert result["warnings"], result
        assert [(str(w.message), w.lineno) for w in ours] == [(w["text"], w["line"]) for w in result["warnings"]]
        assert {w.filename for w in ours} == {str(path)}
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(duroridu.DuroriduWarning):
                call()
    assert issubclass(duroridu.DuroriduWarning, UserWarning)


def picklers():
    """pickle, and cloudpickle (which Dask sends functions with) where it is
    installed."""
    yield pytest.param(pickle, id="pickle")
    try:
        import cloudpickle
    except ImportError:
        yield pytest.param(None, id="cloudpickle", marks=pytest.mark.skip("cloudpickle is not installed"))
    else:
        yield pytest.param(cloudpickle, id="cloudpickle")


@pytest.mark.parametrize("pickler", picklers())
def test_every_function_pickles_by_reference(pickler):
    functions = {name: value for name, value in vars(duroridu).items()
                 if callable(value) and not isinstance(value, type)}
    assert {"analyse_photo", "analyse_files", "light", "campaign_frame", "_campaign_rows"} <= set(functions)
    for name, function in functions.items():
        data = pickler.dumps(function)
        assert len(data) < 100, name  # its module and name, not its code
        assert pickle.loads(data) is function, name
    # Errors raised on a worker come back as they were.
    error = pickle.loads(pickler.dumps(duroridu.Error("Read Initial File first!!!")))
    assert type(error) is duroridu.Error and str(error) == "Read Initial File first!!!"
