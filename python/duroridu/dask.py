"""Campaigns on a Dask cluster: the plots of a manifest mapped over a
``dask.distributed`` client, giving the DataFrame of
``duroridu.campaign_frame`` bit for bit.

Dask is imported only when ``analyse_campaign_dask`` runs. Each task is one
plot: its rows of the manifest (with every other line left blank, so that
messages keep the manifest's line numbers; relative paths start from the
manifest's folder or ``root``) run
through ``duroridu._campaign_rows`` on the worker with one thread, and the
rows come back in the manifest's order. The functions here are plain
Python, so workers receive them by reference.
"""

import csv
import os
import tempfile
import warnings

import duroridu as _duroridu

__all__ = ["analyse_campaign_dask"]


def _split(manifest, root):
    """The manifest's text per plot, in the order of the plots' first rows,
    and the rows without a plot as (line, message)."""
    with open(manifest, "rb") as stream:
        text = stream.read().decode("utf-8-sig")
    folder = root if root is not None else os.path.dirname(os.path.abspath(manifest))
    lines = text.splitlines(keepends=True)
    reader = csv.reader(iter(lines))
    header = None
    header_end = 0
    plot_column = path_column = None
    plots = {}
    problems = []
    end = 0
    for fields in reader:
        start, end = end + 1, reader.line_num
        if not any(field.strip() for field in fields):
            continue
        if header is None:
            header = [field.strip().lower() for field in fields]
            header_end = end
            if "plot" not in header or "path" not in header:
                # The worker's reader names what is wrong.
                return {"": (text, 1)}, [], folder
            plot_column, path_column = header.index("plot"), header.index("path")
            continue
        plot = fields[plot_column].strip() if plot_column < len(fields) else ""
        if not plot:
            problems.append((start, f"line {start}: no plot; row left out"))
            continue
        plots.setdefault(plot, []).append((start, "".join(lines[start - 1:end])))
    if header is None:
        return {"": (text, 1)}, [], folder
    head = "".join(lines[:header_end])
    texts = {}
    for plot, rows in plots.items():
        parts, line = [head], header_end
        for start, row in rows:
            parts.append("\n" * (start - 1 - line))
            parts.append(row if row.endswith("\n") else row + "\n")
            line = start - 1 + max(1, row.count("\n"))
        texts[plot] = ("".join(parts), len(rows))
    return texts, problems, folder


def _run_plot(text, root, options):
    """The rows of one plot's manifest text, and the warnings it gave, on a
    worker; a failure becomes an error row."""
    handle, path = tempfile.mkstemp(suffix=".csv", text=False)
    try:
        with os.fdopen(handle, "wb") as stream:
            stream.write(text.encode("utf-8"))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            rows = _duroridu._campaign_rows(path, threads=1, root=root, **options)
        return rows, [str(w.message) for w in caught], None
    except Exception as error:  # noqa: BLE001 - every failure becomes an error row
        return None, [], f"{type(error).__name__}: {error}"
    finally:
        os.unlink(path)


def _frame(rows, per_photo):
    import pandas

    frame = pandas.DataFrame(rows)
    if per_photo and rows:
        columns = frame.columns.tolist()
        columns.remove("photo")
        columns.insert(1, "photo")
        frame = frame[columns]
    return frame


def analyse_campaign_dask(manifest, client=None, *, per_photo=False, root=None, **options):
    """``duroridu.campaign_frame(manifest, per_photo=..., **options)`` with the
    plots mapped over ``client`` (a ``dask.distributed.Client``; None starts a
    ``LocalCluster`` for the call). ``root``: the folder the manifest's
    relative paths start from on the workers (default: the manifest's own
    folder, which the workers must see at the same path; give the shared
    storage's mount point, or copy the photos to each worker and give that).
    A plot whose task fails becomes a row with its plot and the error.
    Bad rows are warned of as by campaign_frame."""
    from dask.distributed import Client, LocalCluster

    texts, problems, folder = _split(os.fspath(manifest), root)
    for _, message in problems:
        warnings.warn(message, _duroridu.DuroriduWarning, stacklevel=2)
    own = None
    if client is None:
        own = Client(LocalCluster(processes=True, threads_per_worker=1))
        client = own
    try:
        names = list(texts)
        options = dict(options, per_photo=per_photo)
        futures = client.map(_run_plot, [texts[name][0] for name in names], root=folder, options=options,
                             pure=False)
        results = client.gather(futures)
    finally:
        if own is not None:
            cluster = own.cluster
            own.close()
            cluster.close()
    rows = []
    for name, (plot_rows, messages, error) in zip(names, results):
        for message in messages:
            warnings.warn(message, _duroridu.DuroriduWarning, stacklevel=2)
        if error is not None:
            rows.append({"plot": name, "error": error})
        else:
            rows.extend(plot_rows)
    return _frame(rows, per_photo)
