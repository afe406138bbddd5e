"""duroridu.sun_position: the published example, the dict of duroridu-cli
sun, and arguments it cannot take named in the error."""

import datetime
import json

import pytest

import duroridu

EXAMPLE = dict(elevation=1830.14, pressure=820, temperature=11, delta_t=67)


def test_the_published_example_as_the_cli_gives_it(cli):
    got = duroridu.sun_position("2003-10-17", "12:30:30", -7, 39.742476, -105.1786, **EXAMPLE)
    assert round(got["zenith"], 5) == 50.11162
    assert round(got["azimuth"], 5) == 194.34024
    assert (got["sunrise"], got["transit"], got["sunset"]) == ("06:12:43", "11:46:05", "17:18:52")
    out, err = cli("sun", "--date=2003-10-17", "--time=12:30:30", "--utc-offset=-7", "--latitude=39.742476",
                   "--longitude=-105.1786", "--elevation=1830.14", "--pressure=820", "--temperature=11",
                   "--delta-t=67", "--format=json")
    assert err == ""
    assert got == json.loads(out)
    same = duroridu.sun_position(datetime.date(2003, 10, 17), datetime.time(12, 30, 30), "-07:00", 39.742476,
                                 -105.1786, **EXAMPLE)
    assert same == got


@pytest.mark.parametrize("arguments, message", [
    (("2003-02-30", "12:00", 0, 10, 10), "date: '2003-02-30'"),
    (("2003-02-01", "12:00", 15, 10, 10), "utc_offset: '15'"),
    (("2003-02-01", "12:00", 0, 95, 10), "latitude: '95'"),
])
def test_bad_arguments_are_named(arguments, message):
    with pytest.raises(ValueError, match=message):
        duroridu.sun_position(*arguments)
    with pytest.raises(ValueError, match="delta_t: 'x'"):
        duroridu.sun_position("2003-02-01", "12:00", 0, 10, 10, delta_t="x")
    with pytest.raises(TypeError):
        duroridu.sun_position("2003-02-01", "12:00", 0, True, 10)
