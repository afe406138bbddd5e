"""The overhead of duroridu.dask against campaign_frame on one machine.

    python3 dask_overhead.py generate DIR [PLOTS] [PHOTOS] [RENDER]
        # a campaign of PLOTS x PHOTOS photos (20 x 10): copies of the example
        # photo, or each rendered anew by RENDER (tools' make_fisheye_photo,
        # built with -DDURORIDU_BUILD_TOOLS=ON) with its own leaves
    python3 dask_overhead.py frame DIR                       # duroridu.campaign_frame
    python3 dask_overhead.py dask DIR [WORKERS]              # analyse_campaign_dask on a LocalCluster
    python3 dask_overhead.py pairs DIR [PAIRS]               # frame, dask, frame, dask, ... (5 pairs)

Each run prints the rows and the sum of LAI (the two must agree), then the
wall-clock seconds of the analysis after the imports; the dask run starts its
two-worker (or WORKERS) LocalCluster, each worker with one thread and the
module loaded, before the clock starts, as a cluster in use would be running
already. pairs runs the two in turn, each in a process of its own, and
prints the ratio dask / frame of each pair and their median and range (a
ratio pair by pair holds when the machine's speed drifts), of the wall-clock
time and of the processor time of every process involved (the cluster's
workers, nannies and scheduler included), which other work on a shared
machine disturbs far less.
"""

import importlib
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

import duroridu
import duroridu.dask

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "photos", "synthetic-fisheye.jpg")


def generate(folder, plots, photos, render=None):
    os.makedirs(os.path.join(folder, "img"), exist_ok=True)
    lines = ["plot,path,threshold"]
    for p in range(plots):
        for i in range(photos):
            name = f"img/p{p:03d}-{i:02d}.jpg"
            if render:
                subprocess.run([render, "--width=800", "--height=600", "--rings=5", "--segments=8",
                                "--quality=88", f"--random-state={p * photos + i + 1}",
                                os.path.join(folder, name)], check=True, stdout=subprocess.DEVNULL)
                lines.append(f"plot{p:03d},{name},")
            else:
                shutil.copy(EXAMPLE, os.path.join(folder, name))
                lines.append(f"plot{p:03d},{name},{80 + 5 * i}")
    with open(os.path.join(folder, "campaign.csv"), "w") as f:
        f.write("\n".join(lines) + "\n")


def processor_seconds():
    """User and system seconds of this process so far."""
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def seconds_of(what, folder):
    done = subprocess.run([sys.executable, __file__, what, folder], capture_output=True, text=True, check=True)
    rows, lai, seconds, _, cpu, _ = done.stdout.split()
    return (rows, lai), float(seconds), float(cpu)


def summary(name, ratios):
    return f"{name}: median {statistics.median(ratios):.3f}, range {min(ratios):.3f} to {max(ratios):.3f}"


def pairs(folder, count):
    walls, cpus = [], []
    for _ in range(count):
        frame_result, frame, frame_cpu = seconds_of("frame", folder)
        dask_result, dask, dask_cpu = seconds_of("dask", folder)
        assert frame_result == dask_result, (frame_result, dask_result)
        walls.append(dask / frame)
        cpus.append(dask_cpu / frame_cpu)
        print(f"frame {frame:.3f} s ({frame_cpu:.3f} s cpu)  dask {dask:.3f} s ({dask_cpu:.3f} s cpu)  "
              f"ratio {walls[-1]:.3f} ({cpus[-1]:.3f} cpu)", flush=True)
    print(summary("wall-clock ratio dask / frame", walls))
    print(summary("processor-time ratio dask / frame", cpus))


def main():
    what, folder = sys.argv[1], sys.argv[2]
    if what == "pairs":
        pairs(folder, int(sys.argv[3]) if len(sys.argv) > 3 else 5)
        return
    manifest = os.path.join(folder, "campaign.csv")
    if what == "generate":
        generate(folder, int(sys.argv[3]) if len(sys.argv) > 3 else 20, int(sys.argv[4]) if len(sys.argv) > 4 else 10,
                 sys.argv[5] if len(sys.argv) > 5 else None)
        return
    if what == "frame":
        cpu = processor_seconds()
        start = time.perf_counter()
        frame = duroridu.campaign_frame(manifest, draws=200)
        seconds = time.perf_counter() - start
        cpu = processor_seconds() - cpu
    else:
        from dask.distributed import Client, LocalCluster

        workers = int(sys.argv[3]) if len(sys.argv) > 3 else 2
        with LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            # As in a cluster in use, the workers have the module loaded (the
            # frame's run imported it before its clock started too).
            client.run(importlib.import_module, "duroridu.dask")
            # Processor time of every process of the cluster: this one
            # (client and scheduler), the workers and their nannies.
            def everywhere():
                return processor_seconds() + sum(client.run(processor_seconds).values()) + \
                    sum(client.run(processor_seconds, nanny=True).values())

            cpu = everywhere()
            start = time.perf_counter()
            frame = duroridu.dask.analyse_campaign_dask(manifest, client, draws=200)
            seconds = time.perf_counter() - start
            cpu = everywhere() - cpu
    print(len(frame), repr(float(frame["lai"].sum())), f"{seconds:.3f} s {cpu:.3f} cpu")


if __name__ == "__main__":
    main()
