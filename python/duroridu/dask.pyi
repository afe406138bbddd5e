import os
from typing import Any

def analyse_campaign_dask(
    manifest: str | os.PathLike[str],
    client: Any = None,
    *,
    per_photo: bool = False,
    root: str | os.PathLike[str] | None = None,
    **options: Any,
) -> Any: ...
