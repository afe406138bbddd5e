# Types of the module duroridu, for type checkers and editors. The module is
# compiled; these are its signatures and the shapes of the dicts it returns.
import datetime
import os
from typing import Any, Callable, Literal, NotRequired, Protocol, Sequence, TypedDict, overload

import numpy
import numpy.typing as npt

__version__: str

class Error(ValueError):
    """An error of the measurement file's data or of the inversion, with the program's own message."""

class DuroriduWarning(UserWarning):
    """A warning about the data, issued once per warning with the file and line it is about."""

PathName = str | os.PathLike[str]
FloatArray = npt.NDArray[numpy.float64]
Floats = Sequence[float] | npt.NDArray[Any]
ZeroChoice = Literal["default", "ignore"] | float | str
Weights = Literal["current", "earlier"]

class Readable(Protocol):
    """A binary file object: open(path, "rb"), io.BytesIO, ..."""

    def read(self) -> bytes | bytearray | memoryview: ...

# A photo: its path, or its encoded bytes, or a binary file object.
PhotoSource = PathName | bytes | bytearray | memoryview | Readable

class Note(TypedDict):
    line: int
    text: str

class FileData(TypedDict):
    path: str
    angles: list[float]
    transmittances: list[float]
    extra: list[float]
    records: int
    notes: list[Note]
    warnings: list[Note]

class Inversion(TypedDict):
    x: float
    lai: float
    mla: float
    passes: int

class Lai57(TypedDict):
    lai: float | None
    method: Literal["ring", "interpolated"]
    angles: list[float | None]

class WeightedFit(TypedDict):
    x: float | None
    lai: float | None
    se_x: float | None
    se_lai: float | None
    chi_square: float | None
    dof: int
    p_value: float | None
    lack_of_fit: bool
    x_at_bound: bool

class Clumping(TypedDict):
    omega: float | None
    lai_effective: float | None
    lai_lx: float | None

class Interval(TypedDict):
    draws: int
    random_state: int
    x: list[float | None]
    lai: list[float | None]
    mla: list[float | None]

class Ring(TypedDict):
    angle: float | None
    readings: int
    mean_t: float | None
    mean_log_t: float | None
    weight: float | None
    omega: float | None

class FitRecord(TypedDict):
    record: int
    angle: float | None
    t: float | None
    k: float | None
    t_fit: float | None
    residual: float | None
    contact: float | None

class Report(TypedDict):
    """One object of duroridu-cli --format=json. When error is set, every
    figure is None."""

    cautions: list[str] | None
    clumping: Clumping | None
    difn: float | None
    distinct_views: int | None
    dof: int | None
    error: str | None
    file: str
    fit: list[FitRecord] | None
    interval: Interval | None
    lai: float | None
    lai_57: Lai57 | None
    lai_star: float | None
    miller_lai: float | None
    miller_weights: Literal["current", "earlier", "angles", "limits"] | None
    mla: float | None
    mla_exact: float | None
    reasons: dict[str, str]
    records: int
    rings: list[Ring] | None
    rmse_log_t: float | None
    sd_kind: Literal["sd", "se"] | None
    se_lai: float | None
    se_x: float | None
    selection: str | None
    third_column_note: str | None
    used_records: list[int] | None
    warnings: list[Note]
    weighted: WeightedFit | None
    x: float | None
    x_at_bound: bool | None
    x_determined: Literal["yes", "exact", "no"] | None

Source = (
    PathName
    | FileData
    | tuple[Floats, Floats]
    | tuple[Floats, Floats, Floats]
)

def read_file(path: PathName, *, zero: ZeroChoice = "default") -> FileData: ...
def invert(angles: Floats, transmittances: Floats) -> Inversion: ...
@overload
def extinction_coefficient(theta_deg: float, x: float) -> float: ...
@overload
def extinction_coefficient(theta_deg: Floats, x: float | Floats) -> FloatArray: ...
@overload
def extinction_coefficient(theta_deg: float | Floats, x: Floats) -> FloatArray: ...
@overload
def mean_leaf_angle(x: float) -> float: ...
@overload
def mean_leaf_angle(x: Floats) -> FloatArray: ...
def analyse(
    source: Source,
    *,
    zero: ZeroChoice = "default",
    min_angle: float | None = None,
    max_angle: float | None = None,
    drop_rings: Sequence[int] = ...,
    weights: Weights = "current",
    draws: int = 1000,
    random_state: int = 1,
    sd_kind: Literal["sd", "se"] = "sd",
) -> Report: ...
def analyse_files(
    paths: Sequence[PathName | bytes],
    *,
    zero: ZeroChoice = "default",
    min_angle: float | None = None,
    max_angle: float | None = None,
    drop_rings: Sequence[int] = ...,
    weights: Weights = "current",
    draws: int = 1000,
    random_state: int = 1,
    sd_kind: Literal["sd", "se"] = "sd",
    threads: int = 0,
) -> list[Report]: ...

class Columns(TypedDict):
    """analyse_columns: one entry per file in each column, in order."""

    file: list[str]
    records: npt.NDArray[numpy.int64] | list[int]
    error: list[str | None]
    warnings: npt.NDArray[numpy.int64] | list[int]
    x: npt.NDArray[numpy.float64] | list[float]
    lai: npt.NDArray[numpy.float64] | list[float]
    mla: npt.NDArray[numpy.float64] | list[float]
    x_at_bound: npt.NDArray[numpy.bool_] | list[bool]
    rmse_log_t: npt.NDArray[numpy.float64] | list[float]
    se_lai: npt.NDArray[numpy.float64] | list[float]
    miller_lai: npt.NDArray[numpy.float64] | list[float]
    difn: npt.NDArray[numpy.float64] | list[float]
    lai_57: npt.NDArray[numpy.float64] | list[float]
    clumping: npt.NDArray[numpy.float64] | list[float]
    x_lo: npt.NDArray[numpy.float64] | list[float]
    x_hi: npt.NDArray[numpy.float64] | list[float]
    lai_lo: npt.NDArray[numpy.float64] | list[float]
    lai_hi: npt.NDArray[numpy.float64] | list[float]
    mla_lo: npt.NDArray[numpy.float64] | list[float]
    mla_hi: npt.NDArray[numpy.float64] | list[float]

def analyse_columns(
    paths: Sequence[PathName | bytes],
    *,
    zero: ZeroChoice = "default",
    min_angle: float | None = None,
    max_angle: float | None = None,
    drop_rings: Sequence[int] = ...,
    weights: Weights = "current",
    draws: int = 1000,
    random_state: int = 1,
    sd_kind: Literal["sd", "se"] = "sd",
    threads: int = 0,
) -> Columns: ...

# Photographs (analyse_photo, analyse_photos, gap_fractions).
class PhotoMask(TypedDict):
    x: float
    y: float
    radius: float
    how: str

class PhotoThreshold(TypedDict):
    method: Literal["default", "huang", "intermodes", "isodata", "li", "maxentropy", "mean", "minerror", "minimum", "moments", "otsu", "percentile", "renyientropy", "shanbhag", "triangle", "yen", "ridler", "two-corner", "zero", "manual"]
    value: int | list[int]

# Cover and absorbed light of a photo's rings (in Photo and Light): None
# without a value; fipar and solar_zenith None when no sun was given.
class CoverFigures(TypedDict):
    fcover: float | None
    fcover_se: float | None
    fcover_low: float | None
    fcover_high: float | None
    fipar: float | None
    fipar_se: float | None
    fipar_low: float | None
    fipar_high: float | None
    fapar_white: float | None
    fapar_white_se: float | None
    fapar_white_low: float | None
    fapar_white_high: float | None
    solar_zenith: float | None
    fcover_angle: float

class Photo(CoverFigures):
    width: int
    height: int
    channel: str
    gamma: float
    stretch: str
    orientation: int
    facing: Literal["up", "down"]
    north: float
    mask: PhotoMask
    lens: str
    max_angle: float
    threshold: PhotoThreshold
    openness: float
    lxg1: float | None
    lxg2: float | None
    # Every setting in option form ("channel=blue gamma=1 ..."): each one,
    # with "--" before it, is an option of duroridu-cli photo that redoes it.
    settings: str

class GapFractions(TypedDict):
    angles: list[float]
    segments: int
    azimuths: list[list[float]]
    values: list[list[float | None]]
    pixels: list[list[int]]
    coverage: list[list[float]]

class LogAverage(TypedDict):
    x: float
    lai: float
    mla: float

class PhotoReport(Report):
    """One object of duroridu-cli photo --format=json; photo, gap_fractions
    and log_average are None when the photo could not be analysed. x, lai
    and mla fit the ring means; log_average fits the rings' geometric means."""

    photo: Photo | None
    gap_fractions: GapFractions | None
    log_average: LogAverage | None
    # "duroridu VERSION", the program that analysed the photo.
    program: str
    # Only with classified=True: the classified photo, H x W x 3 uint8 (None
    # when the photo could not be analysed).
    classified: NotRequired[npt.NDArray[numpy.uint8] | None]

Channel = Literal["blue", "red", "green", "luma", "rgb", "gla", "2bg", "gei", "exg", "exg-exr"]

def analyse_photo(
    path: PhotoSource,
    *,
    channel: Channel | None = None,
    gamma: float | None = None,
    stretch: str | None = None,
    mask: str | tuple[float, float, float] | None = None,
    camera: str | None = None,
    lens: str | None = None,
    max_angle: float | None = None,
    from_: float | None = None,
    to: float | None = None,
    rings: int | Literal["analyser"] | None = None,
    segments: int | None = None,
    north: float | None = None,
    facing: Literal["up", "down"] | None = None,
    exclude: str | None = None,
    threshold: int | Literal["default", "huang", "intermodes", "isodata", "li", "maxentropy", "mean", "minerror", "minimum", "moments", "otsu", "percentile", "renyientropy", "shanbhag", "triangle", "yen", "ridler", "two-corner", "zero"] | tuple[int, int, int, int] | None = None,
    zonal: bool | None = None,
    empty_cell: float | str | None = None,
    fcover_angle: float | None = None,
    solar_zenith: float | None = None,
    min_angle: float | None = None,
    drop_rings: Sequence[int] | None = None,
    weights: Weights | None = None,
    draws: int | None = None,
    random_state: int | None = None,
    classified: bool = False,
) -> PhotoReport: ...
def analyse_photos(
    paths: Sequence[PhotoSource],
    *,
    channel: Channel | None = None,
    gamma: float | None = None,
    stretch: str | None = None,
    mask: str | tuple[float, float, float] | None = None,
    camera: str | None = None,
    lens: str | None = None,
    max_angle: float | None = None,
    from_: float | None = None,
    to: float | None = None,
    rings: int | Literal["analyser"] | None = None,
    segments: int | None = None,
    north: float | None = None,
    facing: Literal["up", "down"] | None = None,
    exclude: str | None = None,
    threshold: int | Literal["default", "huang", "intermodes", "isodata", "li", "maxentropy", "mean", "minerror", "minimum", "moments", "otsu", "percentile", "renyientropy", "shanbhag", "triangle", "yen", "ridler", "two-corner", "zero"] | tuple[int, int, int, int] | None = None,
    zonal: bool | None = None,
    empty_cell: float | str | None = None,
    fcover_angle: float | None = None,
    solar_zenith: float | None = None,
    min_angle: float | None = None,
    drop_rings: Sequence[int] | None = None,
    weights: Weights | None = None,
    draws: int | None = None,
    random_state: int | None = None,
    classified: bool = False,
    threads: int = 0,
) -> list[PhotoReport]: ...
def gap_fractions(
    image: npt.NDArray[Any] | bytes | bytearray | memoryview | Readable,
    *,
    channel: Channel | None = None,
    gamma: float | None = None,
    stretch: str | None = None,
    mask: str | tuple[float, float, float] | None = None,
    camera: str | None = None,
    lens: str | None = None,
    max_angle: float | None = None,
    from_: float | None = None,
    to: float | None = None,
    rings: int | Literal["analyser"] | None = None,
    segments: int | None = None,
    north: float | None = None,
    facing: Literal["up", "down"] | None = None,
    exclude: str | None = None,
    threshold: int | Literal["default", "huang", "intermodes", "isodata", "li", "maxentropy", "mean", "minerror", "minimum", "moments", "otsu", "percentile", "renyientropy", "shanbhag", "triangle", "yen", "ridler", "two-corner", "zero"] | tuple[int, int, int, int] | None = None,
    zonal: bool | None = None,
    empty_cell: float | str | None = None,
    fcover_angle: float | None = None,
    solar_zenith: float | None = None,
    min_angle: float | None = None,
    drop_rings: Sequence[int] | None = None,
    weights: Weights | None = None,
    draws: int | None = None,
    random_state: int | None = None,
    classified: bool = False,
) -> PhotoReport: ...

class SunPosition(TypedDict):
    zenith: float
    azimuth: float
    sunrise: str | None
    transit: str
    sunset: str | None
    date: str
    time: str
    utc_offset: float
    latitude: float
    longitude: float
    elevation: float
    pressure: float
    temperature: float
    delta_t: float

def sun_position(
    date: str | datetime.date,
    time: str | datetime.time,
    utc_offset: float | str,
    latitude: float,
    longitude: float,
    *,
    elevation: float | None = None,
    pressure: float | None = None,
    temperature: float | None = None,
    delta_t: float | None = None,
) -> SunPosition: ...

class LightRadiation(TypedDict):
    direct: float
    diffuse: float
    total: float
    par_mol: dict[Literal["direct", "diffuse", "total"], float]

class LightSunflecks(TypedDict):
    minutes_per_day: float
    longest_minutes: float

class Light(CoverFigures):
    openness: float
    openness_field: float
    field_angle: float
    isf_uoc: float
    isf_soc: float
    dsf: float
    gsf: float
    gli: float
    beam_fraction: float
    above: LightRadiation
    below: LightRadiation
    sunflecks: LightSunflecks
    days: int
    daily: list[dict[str, Any]]
    monthly: list[dict[str, Any]]
    latitude: float
    longitude: float
    elevation: float
    utc_offset: float
    from_date: str
    to_date: str
    sky: Literal["uoc", "soc"]
    tau: float
    step_minutes: float
    north: float
    clearness: float
    par_fraction: float
    par_conversion: float

def light(
    image: PhotoSource | npt.NDArray[Any] | Sequence[PhotoSource],
    /,
    *,
    latitude: float | str,
    longitude: float | str,
    from_date: str | datetime.date,
    to_date: str | datetime.date,
    elevation: float | None = None,
    utc_offset: float | str | None = None,
    north: float | None = None,
    sky: Literal["uoc", "soc"] | None = None,
    tau: float | None = None,
    step: float | None = None,
    clearness: float | None = None,
    beam_fraction: float | None = None,
    par_fraction: float | None = None,
    par_conversion: float | None = None,
    fcover_angle: float | None = None,
    solar_zenith: float | None = None,
    time: str | datetime.time | None = None,
    pressure: float | None = None,
    temperature: float | None = None,
    delta_t: float | None = None,
    channel: Channel | None = None,
    gamma: float | None = None,
    stretch: str | None = None,
    mask: str | tuple[float, float, float] | None = None,
    camera: str | None = None,
    lens: str | None = None,
    max_angle: float | None = None,
    from_: float | None = None,
    to: float | None = None,
    rings: int | None = None,
    segments: int | None = None,
    facing: Literal["up", "down"] | None = None,
    exclude: str | None = None,
    threshold: int | str | None = None,
    zonal: bool | None = None,
    empty_cell: float | Literal["half-pixel"] | None = None,
) -> Light: ...

class Preset(TypedDict):
    name: str
    sets: str
    source: str

def presets() -> dict[Literal["cameras", "lenses", "channels", "thresholds"], list[Preset]]: ...

def analyse_plot(
    paths: Sequence[PhotoSource],
    /,
    *,
    plot: str = "plot",
    progress: Callable[[int, int], object] | None = None,
    threads: int = 0,
    **options: Any,
) -> dict[str, Any]: ...
def analyse_campaign(
    manifest: PathName | bytes,
    /,
    *,
    progress: Callable[[int, int], object] | None = None,
    threads: int = 0,
    **options: Any,
) -> list[dict[str, Any]]: ...
def campaign_frame(
    manifest: PathName | bytes,
    /,
    *,
    per_photo: bool = False,
    progress: Callable[[int, int], object] | None = None,
    threads: int = 0,
    **options: Any,
) -> Any: ...
