"""Plots and campaigns: analyse_plot and analyse_campaign give duroridu-cli
plot's JSON objects, bad manifest rows become warnings, campaign_frame is
a flat table of the same figures, progress is reported and Ctrl-C ends a
campaign at once."""

import json
import shutil
import sys
import warnings

import pytest

import duroridu
from conftest import EXAMPLES
from test_interrupts import interrupted

PHOTO = EXAMPLES / "photos" / "synthetic-fisheye.jpg"


@pytest.fixture
def campaign(tmp_path):
    (tmp_path / "img").mkdir()
    shutil.copy(PHOTO, tmp_path / "img" / "a.jpg")
    shutil.copy(EXAMPLES / "maize.txt", tmp_path / "maize.txt")
    manifest = tmp_path / "campaign.csv"
    manifest.write_text("plot,path,threshold\n"
                        "north,img/a.jpg,\n"
                        "north,img/a.jpg,90\n"
                        "south,img/a.jpg,110\n"
                        "south,img/a.jpg,9999\n"
                        "south,img/a.jpg,130\n"
                        "files,maize.txt,\n")
    return manifest


def test_analyse_plot_gives_the_cli_object(cli):
    out, err = cli("plot", "--format=json", "--draws=50", "--plot=p", "--rings=4", PHOTO, PHOTO)
    expected = json.loads(out)[0]
    got = duroridu.analyse_plot([PHOTO, PHOTO], plot="p", draws=50, rings=4)
    assert got == expected
    assert got["photos_used"] == 2
    assert [ring["photos"] for ring in got["rings"]] == [2] * 4
    with pytest.raises(duroridu.Error, match="no usable photo in plot plot"):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            duroridu.analyse_plot(["/nonexistent.jpg"])
    with pytest.raises(TypeError, match="unexpected keyword argument 'bogus'"):
        duroridu.analyse_plot([PHOTO], bogus=1)
    with pytest.raises(ValueError, match="rings"):
        duroridu.analyse_plot([PHOTO], rings=0)


def test_analyse_campaign_gives_the_cli_objects_and_warns_of_bad_rows(cli, campaign):
    out, _ = cli("plot", "--format=json", "--draws=20", campaign)
    with pytest.warns(duroridu.DuroriduWarning, match="line 5: --threshold=9999|line 5: threshold=9999"):
        got = duroridu.analyse_campaign(campaign, draws=20)
    expected = json.loads(out)
    for plot in got + expected:  # the row's option as each front end spells it
        plot.pop("warnings", None)
    assert [p["plot"] for p in got] == ["north", "south", "files"]
    assert got == expected
    assert got[0]["photos"][1]["options"] == {"threshold": "90"}


def test_campaign_frame_is_a_flat_table_of_the_same_figures(campaign):
    pytest.importorskip("pandas")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        plots = duroridu.analyse_campaign(campaign, draws=0)
        frame = duroridu.campaign_frame(campaign, draws=0)
        photos = duroridu.campaign_frame(campaign, draws=0, per_photo=True)
    assert list(frame["plot"]) == ["north", "south", "files"]
    assert list(frame.columns[:1]) == ["plot"]
    assert list(frame["lai"]) == [p["lai"] for p in plots]
    assert list(frame["log_average_lai"]) == [p["log_average"]["lai"] for p in plots]
    assert list(frame["photos_used"]) == [2, 2, 1]
    assert list(photos.columns[:2]) == ["plot", "photo"]
    assert list(photos["plot"]) == ["north", "north", "south", "south", "files"]
    assert list(photos["photo_threshold_value"][:3]) == [97, 90, 110]
    assert list(frame["fcover"][:2]) == [p["fcover"] for p in plots[:2]]
    assert frame["fcover"].isna().tolist() == [False, False, True]  # none for the plot of files
    assert list(photos["photo_fcover"][:2]) == [p["photo"]["fcover"] for p in plots[0]["photos"]]


def test_campaign_frame_without_pandas_says_so(campaign, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match="campaign_frame needs pandas"):
        duroridu.campaign_frame(campaign)


def test_progress_counts_the_photos_and_its_error_stops_the_run(campaign):
    calls = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        duroridu.analyse_campaign(campaign, draws=0, progress=lambda done, total: calls.append((done, total)))
    assert calls[-1] == (5, 5)
    assert calls == sorted(calls)

    def fail(done, total):
        raise RuntimeError("stop here")
    with pytest.raises(RuntimeError, match="stop here"):
        duroridu.analyse_plot([PHOTO] * 4, draws=100000, progress=fail)


def test_a_campaign_in_its_draws_ends_with_keyboard_interrupt():
    status, output, _ = interrupted(f"lambda: duroridu.analyse_plot([{str(PHOTO)!r}] * 40, draws=1000000)")
    assert status == 7, output
