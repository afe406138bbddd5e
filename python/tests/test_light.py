"""duroridu.light: the light object of duroridu-cli light for a photo given
by its path or as a NumPy image, keywords named in errors, Ctrl-C."""

import io
import json
import os
import pathlib

import pytest

import duroridu
from conftest import EXAMPLES
from test_interrupts import interrupted

PHOTO = str(EXAMPLES / "photos" / "synthetic-fisheye.jpg")
SITE = dict(latitude=47.5, longitude=8.7, utc_offset="+01:00", from_date="2024-05-30", to_date="2024-06-02")


def test_the_dict_is_the_cli_light_object(cli):
    light = duroridu.light(PHOTO, **SITE, north=15, sky="soc", time="12:00")
    out, err = cli("light", "--latitude=47.5", "--longitude=8.7", "--utc-offset=+01:00",
                   "--from-date=2024-05-30", "--to-date=2024-06-02", "--north=15", "--sky=soc",
                   "--time=12:00", "--format=json", PHOTO)
    assert json.loads(out)[0]["light"] == light, err
    assert light["sky"] == "soc" and light["north"] == 15
    assert 0 < light["fipar_low"] <= light["fipar"] <= light["fipar_high"] < 1


def test_a_numpy_image_of_a_sky_cap_gives_the_closed_forms():
    np = pytest.importorskip("numpy")
    # Sky where theta <= 30 degrees on the equidistant lens of the default
    # circle (radius 198 of a 400-pixel square): openness 1 - cos 30,
    # ISF(UOC) sin^2 30, ISF(SOC) 1 - (3 cos^2 30 + 4 cos^3 30) / 7.
    y, x = np.mgrid[0:400, 0:400] + 0.5
    sky = np.hypot(x - 200, y - 200) <= 198 * 30 / 90
    image = np.zeros((400, 400, 3), np.uint8)
    image[sky] = (160, 200, 255)
    light = duroridu.light(image, **SITE, threshold=100)
    c = np.cos(np.radians(30))
    assert light["openness"] == pytest.approx(1 - c, abs=0.005)
    assert light["isf_uoc"] == pytest.approx(1 - c * c, abs=0.01)
    assert light["isf_soc"] == pytest.approx(1 - (3 * c**2 + 4 * c**3) / 7, abs=0.01)
    assert light["fcover"] == pytest.approx(0, abs=1e-12)


def test_dates_and_photo_keywords_are_taken_as_python_gives_them():
    import datetime  # noqa: PLC0415

    dated = dict(SITE, from_date=datetime.date(2024, 5, 30), to_date=datetime.date(2024, 6, 2))
    light = duroridu.light(PHOTO, **dated, rings=6, segments=12, zonal=True)
    assert light["from_date"] == "2024-05-30"
    assert light["fcover"] is not None and light["fipar"] is None and light["solar_zenith"] is None


@pytest.mark.parametrize("keywords, error, message", [
    ({"latitude": None}, ValueError, "latitude: the site's latitude is needed"),
    ({"to_date": "2024-05-01"}, ValueError, "is before --from-date"),
    ({"tau": 2}, ValueError, "tau: '2'"),
    ({"utc_offset": "x"}, ValueError, "utc_offset:"),
    ({"rings": "analyser"}, ValueError, "rings: the sky grid needs rings without gaps"),
    ({"gamma": 0}, ValueError, "gamma"),
    ({"latitude": True}, TypeError, "latitude takes a str or a number"),
    ({"nord": 3}, TypeError, "unexpected keyword argument 'nord'"),
])
def test_keywords_it_cannot_take_are_named(keywords, error, message):
    with pytest.raises(error, match=message):
        duroridu.light(PHOTO, **dict(SITE, **keywords))


def test_the_photos_bytes_give_the_light_of_its_path():
    data = pathlib.Path(PHOTO).read_bytes()
    assert duroridu.light(data, **SITE) == duroridu.light(io.BytesIO(data), **SITE) == duroridu.light(PHOTO, **SITE)


def test_a_file_that_is_no_photo_raises_the_modules_error(tmp_path):
    with pytest.raises(duroridu.Error, match="not an image"):
        duroridu.light(str(EXAMPLES / "maize.txt"), **SITE)
    with pytest.raises(duroridu.Error, match="cut short"):
        duroridu.light(pathlib.Path(PHOTO).read_bytes()[:3000], **SITE)
    with pytest.raises(FileNotFoundError):
        duroridu.light(str(tmp_path / "none.jpg"), **SITE)


def test_a_list_of_photos_is_a_plot_as_the_cli_gives_it(cli):
    maize = str(EXAMPLES / "maize.txt")
    with pytest.warns(duroridu.DuroriduWarning, match="left out of the plot"):
        plot = duroridu.light([PHOTO, maize, PHOTO], **SITE)
    out, err = cli("light", "--latitude=47.5", "--longitude=8.7", "--utc-offset=+01:00",
                   "--from-date=2024-05-30", "--to-date=2024-06-02", "--format=json", "--plot=p",
                   PHOTO, maize, PHOTO)
    expected = json.loads(out)[0]
    assert plot["photos_used"] == 2 and [p["used"] for p in plot["photos"]] == [True, False, True]
    assert {k: v for k, v in plot.items() if k not in ("photos", "photos_used")} == expected["light"], err
    with pytest.warns(duroridu.DuroriduWarning), pytest.raises(duroridu.Error, match="no photo"):
        duroridu.light([maize], **SITE)


def test_ctrl_c_ends_a_long_period():
    # Ten years at 6-second steps: minutes of work, interrupted after 0.3 s.
    call = (f"lambda: duroridu.light({PHOTO!r}, latitude=10, longitude=0, from_date='2020-01-01', "
            "to_date='2029-12-01', step=0.1)")
    status, output, _ = interrupted(call, pause=0.3)
    assert status == 7, output
