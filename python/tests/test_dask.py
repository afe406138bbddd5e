"""duroridu.dask on a two-worker LocalCluster: the same DataFrame as
campaign_frame bit for bit, a plot of a bad photo as an error row, and the
module's functions sent to worker processes."""

import pickle
import shutil
import warnings

import pytest

import duroridu
from conftest import EXAMPLES

pytest.importorskip("pandas")
distributed = pytest.importorskip("dask.distributed")

PHOTO = EXAMPLES / "photos" / "synthetic-fisheye.jpg"


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    with distributed.Client(cluster) as connected:
        yield connected
    cluster.close()


def test_the_dask_frame_is_campaign_frames_with_a_bad_photo_as_an_error_row(tmp_path, client):
    import duroridu.dask

    (tmp_path / "img").mkdir()
    shutil.copy(PHOTO, tmp_path / "img" / "a.jpg")
    (tmp_path / "img" / "bad.jpg").write_bytes(b"not a photo")
    manifest = tmp_path / "campaign.csv"
    manifest.write_text("plot,path,threshold\n"
                        "north,img/a.jpg,\n"
                        ",img/a.jpg,\n"
                        "south,img/a.jpg,110\n"
                        "broken,img/bad.jpg,\n"
                        "north,img/a.jpg,90\n"
                        "south,img/a.jpg,9999\n")
    for per_photo in (False, True):
        with warnings.catch_warnings(record=True) as local_warnings:
            warnings.simplefilter("always")
            expected = duroridu.campaign_frame(manifest, draws=30, per_photo=per_photo)
        with warnings.catch_warnings(record=True) as dask_warnings:
            warnings.simplefilter("always")
            got = duroridu.dask.analyse_campaign_dask(manifest, client, draws=30, per_photo=per_photo)
        assert got.equals(expected)
        assert list(got.columns) == list(expected.columns)
        assert sorted(str(w.message) for w in dask_warnings) == sorted(str(w.message) for w in local_warnings)
    frame = duroridu.dask.analyse_campaign_dask(manifest, client, draws=0)
    assert list(frame["plot"]) == ["north", "south", "broken"]
    assert frame["error"][2] == "no usable photo in plot broken"


def test_module_functions_and_photo_bytes_go_to_the_workers(client):
    # No path reaches the workers: the photo travels as bytes, the function
    # by its name, and the worker's errors come back as they were.
    data = PHOTO.read_bytes()
    expected = duroridu.analyse_photo(PHOTO, draws=30)
    assert client.submit(duroridu.analyse_photo, data, draws=30).result() == dict(expected, file="<bytes>")
    rows = client.submit(duroridu.analyse_photos, [data, data[:3000]], draws=30, threads=1).result()
    assert rows[0] == dict(expected, file="<bytes>")
    assert "cut short" in rows[1]["error"]
    with pytest.raises(duroridu.Error, match="cut short"):
        client.submit(duroridu.analyse_photo, data[:3000]).result()


def test_the_dask_functions_travel_by_reference():
    import duroridu.dask

    assert pickle.loads(pickle.dumps(duroridu.dask.analyse_campaign_dask)) is duroridu.dask.analyse_campaign_dask
