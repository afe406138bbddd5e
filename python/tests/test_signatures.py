"""Every function of the module shows its real signature to inspect and
help(), and an unknown keyword is named in one line."""

import inspect

import pytest

import duroridu

EXPECTED = {
    "read_file": "(path, /, *, zero='default')",
    "invert": "(angles, transmittances)",
    "extinction_coefficient": "(theta_deg, x)",
    "mean_leaf_angle": "(x)",
    "analyse": "(source, /, *, zero='default', min_angle=None, max_angle=None, drop_rings=(), "
               "weights='current', draws=1000, random_state=1, sd_kind='sd')",
}


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_signatures_that_inspect_reads(name):
    assert str(inspect.signature(getattr(duroridu, name))) == EXPECTED[name]


def test_every_public_function_has_a_signature():
    for name, function in vars(duroridu).items():
        if callable(function) and not name.startswith("_") and not isinstance(function, type):
            inspect.signature(function)  # raises ValueError where there is none


@pytest.mark.parametrize("call", [
    lambda: duroridu.analyse("examples/maize.txt", bogus=1),
    lambda: duroridu.analyse_files(["examples/maize.txt"], bogus=1),
    lambda: duroridu.analyse_photo("examples/photos/synthetic-fisheye.jpg", bogus=1),
])
def test_an_unknown_keyword_is_named_in_one_line(call):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value).endswith("got an unexpected keyword argument 'bogus'")
    assert "\n" not in str(caught.value)
