"""The photo functions: the example photo against duroridu-cli photo, many
photos in order without stopping, a synthetic array of known gap fractions
in every sample type, and the errors of the file functions."""

import io
import json
import subprocess
import sys
import warnings

import pytest

import duroridu
from conftest import EXAMPLES

np = pytest.importorskip("numpy")

PHOTO = EXAMPLES / "photos" / "synthetic-fisheye.jpg"


def test_analyse_photo_gives_the_cli_json_object(cli):
    out, err = cli("photo", "--format=json", "--draws=50", "--rings=analyser", "--zonal", PHOTO)
    assert err == ""
    expected = json.loads(out)[0]
    got = duroridu.analyse_photo(PHOTO, draws=50, rings="analyser", zonal=True)
    assert got == expected
    assert list(got) == list(expected)
    assert got["photo"]["threshold"]["method"] == "otsu"
    assert len(got["photo"]["threshold"]["value"]) == 4
    assert got["gap_fractions"]["angles"] == [7.0, 23.0, 38.0, 53.0, 68.0]
    assert got["miller_weights"] == "current"


def test_cover_figures_follow_the_keywords():
    lit = duroridu.analyse_photo(PHOTO, draws=0, solar_zenith=30, fcover_angle=20)["photo"]
    unlit = duroridu.analyse_photo(PHOTO, draws=0)["photo"]
    assert lit["solar_zenith"] == 30 and lit["fcover_angle"] == 20
    assert lit["fipar_low"] <= lit["fipar"] <= lit["fipar_high"]
    assert unlit["fipar"] is None and unlit["solar_zenith"] is None and unlit["fcover_angle"] == 10
    assert lit["fapar_white"] == unlit["fapar_white"]  # the sun and fCover's range leave it as it is
    assert lit["fcover"] != unlit["fcover"]


def test_analyse_photos_keeps_the_order_and_never_stops():
    paths = [PHOTO, EXAMPLES / "no-such-photo.jpg", EXAMPLES / "maize.txt", PHOTO]
    reports = duroridu.analyse_photos(paths, draws=0)
    assert [r["file"] for r in reports] == [str(p) for p in paths]
    assert reports[0] == reports[3]
    assert reports[0]["error"] is None and reports[0]["miller_weights"] == "limits"
    assert reports[1]["error"] == "No such file or directory" and reports[1]["photo"] is None
    assert reports[2]["error"].startswith("not an image") and reports[2]["x"] is None


def test_empty_cells_can_take_a_saturated_canopy():
    r = duroridu.gap_fractions(half_sky(np.uint8, 0), draws=0, empty_cell="saturated:8")
    assert sum("(saturated: LAI 8 at its angle)" in w["text"] for w in r["warnings"]) == 20


def half_sky(kind, channels):
    """200 x 200, the left half sky and the right half canopy."""
    full = {np.uint8: 255, np.uint16: 65535, np.float64: 1.0, np.float32: 1.0}[kind]
    image = np.zeros((200, 200, channels) if channels else (200, 200), dtype=kind)
    image[:, :100] = full
    return image


@pytest.mark.parametrize("kind", [np.uint8, np.uint16, np.float32, np.float64])
@pytest.mark.parametrize("channels", [0, 3])
def test_gap_fractions_of_an_array_follow_the_segment_convention(kind, channels):
    # Segment 1 starts at the top and the segments go round top -> left ->
    # bottom -> right: segments 1-4 lie left of the centre, 5-8 right of it.
    r = duroridu.gap_fractions(half_sky(kind, channels), draws=0)
    assert r["file"] == "the image"
    assert r["gap_fractions"]["values"] == [[1.0] * 4 + [0.0] * 4] * 5
    assert r["photo"]["openness"] == 0.5
    assert r["gap_fractions"]["azimuths"][:2] == [[0.0, 45.0], [45.0, 90.0]]
    assert (r["photo"]["orientation"], r["photo"]["facing"], r["photo"]["north"]) == (1, "up", 0.0)
    # Seen from above (a map), the left half is west: segments 5-8; with the
    # top to the south, the left half is east again.
    down = duroridu.gap_fractions(half_sky(kind, channels), draws=0, facing="down")
    assert down["gap_fractions"]["values"] == [[0.0] * 4 + [1.0] * 4] * 5
    turned = duroridu.gap_fractions(half_sky(kind, channels), draws=0, facing="down", north=180)
    assert turned["gap_fractions"]["values"] == [[1.0] * 4 + [0.0] * 4] * 5
    # Each cell without sky is replaced by half a pixel, with a warning; each
    # ring's record is the mean of its segments, 0.5.
    assert sum("no sky" in w["text"] for w in r["warnings"]) == 20
    assert r["records"] == 5 and r["sd_kind"] == "se"
    # The log-average takes the cells' logarithms: far more LAI than the ring means.
    assert r["log_average"]["lai"] > r["lai"]
    assert r["x"] is not None


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: duroridu.analyse_photo(EXAMPLES / "no-such-photo.jpg"), FileNotFoundError, "No such file"),
        (lambda: duroridu.analyse_photo(EXAMPLES / "maize.txt"), duroridu.Error, "not an image"),
        (lambda: duroridu.analyse_photo(PHOTO, channel="purple"), ValueError, "channel=purple"),
        (lambda: duroridu.analyse_photo(PHOTO, rings=91), ValueError, "from 1 to 90"),
        (lambda: duroridu.analyse_photo(PHOTO, empty_cell="saturated:0"), ValueError, "saturated:LAI"),
        (lambda: duroridu.analyse_photo(PHOTO, from_=60, to=30), ValueError, "from_=60 must be below to=30"),
        (lambda: duroridu.analyse_photo(PHOTO, lens="poly:a,b"), ValueError, "lens=poly:a,b: takes"),
        (lambda: duroridu.analyse_photo(PHOTO, draws=-1), ValueError, "draws"),
        (lambda: duroridu.analyse_photo(PHOTO, solar_zenith=91), ValueError, "solar_zenith=91: takes"),
        (lambda: duroridu.analyse_photo(PHOTO, fcover_angle=0), ValueError, "fcover_angle=0: takes"),
        (
            lambda: duroridu.analyse_photo(PHOTO, colour="blue"),
            TypeError,
            r"analyse_photo\(\) got an unexpected keyword argument 'colour'$",
        ),
        (lambda: duroridu.analyse_photos(str(PHOTO)), TypeError, "list of photos"),
        (lambda: duroridu.analyse_photos(PHOTO.read_bytes()), TypeError, "list of photos"),
        (lambda: duroridu.analyse_photo(PHOTO.read_bytes()[:3000]), duroridu.Error, "cut short"),
        (lambda: duroridu.analyse_photo(b"\x89PNG\r\n\x1a\n"), duroridu.Error, "cut short"),
        (lambda: duroridu.analyse_photo(bytes(5000)), duroridu.Error, "not an image"),
        (lambda: duroridu.analyse_photo(io.StringIO("sky")), TypeError, r"read\(\) gives str, not bytes"),
        (lambda: duroridu.analyse_photo(42), TypeError, "a path, the photo's bytes or a binary file object, not int"),
        (lambda: duroridu.gap_fractions(io.BytesIO(b"GIF89a")), duroridu.Error, "not an image"),
        (lambda: duroridu.gap_fractions(np.zeros((100, 100, 3), np.uint8)), duroridu.Error, "same value"),
        (lambda: duroridu.gap_fractions(np.zeros((8, 8), np.uint8)), ValueError, "8"),
        (lambda: duroridu.gap_fractions(np.zeros((100, 100, 5), np.uint8)), ValueError, "1 to 4 samples"),
        (lambda: duroridu.gap_fractions(np.full((100, 100), 2.0)), ValueError, "from 0 to 1"),
        (lambda: duroridu.gap_fractions(np.zeros((100, 100), np.int32)), TypeError, "int32"),
    ],
)
def test_errors_are_those_of_the_file_functions(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_huge_or_foreign_arrays_are_refused_or_read_without_a_crash():
    # 65535 x 65535 from one sample: refused by its size before any copy.
    with pytest.raises(ValueError, match="million pixels"):
        duroridu.gap_fractions(np.broadcast_to(np.uint8(7), (65535, 65535, 3)))
    # Big-endian 16-bit samples read as their values, as little-endian ones.
    native = half_sky(np.uint16, 3)
    swapped = native.astype(">u2")
    assert swapped.dtype.byteorder == ">"
    assert duroridu.gap_fractions(swapped, draws=0) == duroridu.gap_fractions(native, draws=0)
    with pytest.raises(TypeError, match="big-endian int32"):
        duroridu.gap_fractions(np.zeros((100, 100), ">i4"))


def test_a_copy_that_cannot_be_made_is_a_memory_error():
    # Under a limit of the address space, 180 million pixels of float64 to
    # be copied out of a broadcast view: MemoryError, not a crash.
    script = (
        "import resource, numpy as np, duroridu\n"
        "resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))\n"
        "try:\n"
        "    duroridu.gap_fractions(np.broadcast_to(np.float64(0.5), (15000, 12000, 3)))\n"
        "except MemoryError:\n"
        "    print('MemoryError')\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "MemoryError\n"


def test_photo_warnings_reach_the_warnings_module():
    image = half_sky(np.uint8, 0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = duroridu.gap_fractions(image, draws=0)
    ours = [w for w in caught if issubclass(w.category, duroridu.DuroriduWarning)]
    assert [str(w.message) for w in ours] == [w["text"] for w in r["warnings"]]
    assert {w.filename for w in ours} == {"the image"}
    with warnings.catch_warnings():
        warnings.simplefilter("error", duroridu.DuroriduWarning)
        with pytest.raises(duroridu.DuroriduWarning, match="no sky"):
            duroridu.gap_fractions(image, draws=0)


def test_signatures_presets_and_names_in_any_case():
    import inspect

    signature = inspect.signature(duroridu.analyse_photo)
    assert list(signature.parameters)[:3] == ["path", "channel", "gamma"]
    assert signature.parameters["channel"].default == "blue"
    assert signature.parameters["from_"].kind is inspect.Parameter.KEYWORD_ONLY
    lists = duroridu.presets()
    assert sorted(lists) == ["cameras", "channels", "lenses", "thresholds"]
    assert any(c["name"] == "Coolpix4500+FC-E8" and "2272x1704" in c["sets"] for c in lists["cameras"])
    upper = duroridu.analyse_photo(PHOTO, draws=0, lens="FC-E8", channel="BLUE")
    lower = duroridu.analyse_photo(PHOTO, draws=0, lens="fc-e8", channel="blue")
    assert upper == lower and upper["photo"]["lens"] == "fc-e8"


def test_classified_image_as_an_array():
    # The picture of the window's export: sky white, canopy black, the
    # overlay in its colours; only when asked, and None without a photo.
    r = duroridu.gap_fractions(half_sky(np.uint8, 3), draws=0, classified=True)
    image = r["classified"]
    assert image.shape == (200, 200, 3) and image.dtype == np.uint8
    assert list(image[60, 45]) == [255, 255, 255]  # left half: sky (off the lines)
    assert list(image[60, 155]) == [0, 0, 0]
    assert list(image[2, 2]) == [96, 96, 96]  # outside the circle
    colours = {tuple(p) for p in image.reshape(-1, 3)}
    assert colours <= {(255, 255, 255), (0, 0, 0), (96, 96, 96), (255, 60, 60), (255, 220, 0)}
    assert (255, 60, 60) in colours and (255, 220, 0) in colours
    assert "classified" not in duroridu.gap_fractions(half_sky(np.uint8, 3), draws=0)

    one = duroridu.analyse_photo(PHOTO, draws=0, zonal=True, threshold=(40, 90, 140, 200), classified=True)
    assert one["photo"]["threshold"]["value"] == [40, 90, 140, 200]
    many = duroridu.analyse_photos([PHOTO, EXAMPLES / "no-such-photo.jpg"], draws=0, zonal=True,
                                   threshold="40,90,140,200", classified=True)
    assert np.array_equal(many[0]["classified"], one["classified"])
    assert many[1]["classified"] is None
    with pytest.raises(ValueError, match="needs zonal=True"):
        duroridu.analyse_photo(PHOTO, threshold=(1, 2, 3, 4))


def without(report, *keys):
    return {key: value for key, value in report.items() if key not in keys}


@pytest.mark.parametrize("make, name", [
    (lambda: PHOTO.read_bytes(), "<bytes>"),
    (lambda: bytearray(PHOTO.read_bytes()), "<bytearray>"),
    (lambda: memoryview(PHOTO.read_bytes()), "<memoryview>"),
    (lambda: io.BytesIO(PHOTO.read_bytes()), "<BytesIO>"),
    (lambda: PHOTO.open("rb"), str(PHOTO)),
])
def test_a_photos_bytes_or_file_object_give_the_report_of_its_path(make, name):
    # classified=True decodes the photo whole, without it row by row.
    expected = duroridu.analyse_photo(PHOTO, draws=30, zonal=True, classified=True)
    for function in (duroridu.analyse_photo, duroridu.gap_fractions):
        for classified in (False, True):
            source = make()
            try:
                got = function(source, draws=30, zonal=True, classified=classified)
            finally:
                getattr(source, "close", lambda: None)()
            assert got["file"] == name
            assert without(got, "file", "classified") == without(expected, "file", "classified")
            if classified:
                assert np.array_equal(got["classified"], expected["classified"])


def test_analyse_photos_takes_paths_bytes_and_files_on_the_threads_given():
    data = PHOTO.read_bytes()
    with PHOTO.open("rb") as file:
        # A name as bytes is still a path; cut short, the photo is an error row.
        photos = [PHOTO, data, file, data[:3000], str(PHOTO).encode()]
        reports = duroridu.analyse_photos(photos, draws=20, threads=2)
    assert [r["file"] for r in reports] == [str(PHOTO), "<bytes>", str(PHOTO), "<bytes>", str(PHOTO)]
    for r in reports[1:3] + reports[4:]:
        assert without(r, "file") == without(reports[0], "file")
    assert "cut short" in reports[3]["error"] and reports[3]["photo"] is None
    assert duroridu.analyse_photos([PHOTO, data], draws=20, threads=1) == reports[:2]
