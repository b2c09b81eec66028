"""Hashing benchmark of morvex-publish against md5sum on the same release:
2,000 files, 1 GiB in all. Run it with `./run bench`."""

from __future__ import annotations

import os
import random
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TOOL = Path(os.environ.get("MORVEX_BUILD", ROOT / "build")) / "tools" / "publish" / "morvex-publish"
KEY = ROOT / "keys" / "development"  # .key signs the tree, .pub checks it
FILES = 2000
TOTAL = 1 << 30
RUNS = 3  # each time is the best of this many runs, on a warm page cache


def make_release(release: Path) -> None:
    """FILES files of random sizes (and random content) that add up to TOTAL bytes."""
    rng = random.Random(2026)
    cuts = sorted(rng.sample(range(1, TOTAL), FILES - 1))
    sizes = [b - a for a, b in zip([0] + cuts, cuts + [TOTAL])]
    pool = os.urandom(64 << 20)
    (release / "program").mkdir(parents=True)
    for index, size in enumerate(sizes):
        name = "program/morvex.exe" if index == 0 else f"share/d{index % 50}/file{index}.bin"
        path = release / name
        path.parent.mkdir(parents=True, exist_ok=True)
        start = rng.randrange(0, len(pool) - min(size, len(pool)) + 1)
        with path.open("wb") as file:
            remaining = size
            while remaining:
                piece = pool[start:start + min(remaining, len(pool) - start)]
                file.write(piece)
                remaining -= len(piece)
                start = 0


def best_time(command: list[str]) -> float:
    times = []
    for _ in range(RUNS):
        started = time.monotonic()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.monotonic() - started)
    return min(times)


def main() -> None:
    with tempfile.TemporaryDirectory(prefix="morvex-publish-bench-") as folder:
        release, tree = Path(folder) / "release", Path(folder) / "tree"
        make_release(release)
        files = sorted(str(path) for path in release.rglob("*") if path.is_file())
        subprocess.run(["cat", *files], check=True, stdout=subprocess.DEVNULL)  # warm the page cache
        md5sum = best_time(["md5sum", *files])
        build = best_time([str(TOOL), "build", "--release", str(release), "--out", str(tree),
                           "--suite-version", "5.0", "--updater-version", "2", "--key", f"{KEY}.key",
                           "--level", "0"])
        verify = {f"verify --jobs {jobs}": best_time([str(TOOL), "verify", "--tree", str(tree), "--jobs", str(jobs)])
                  for jobs in (1, 2)}
        verify["verify --jobs 2 --pub"] = best_time([str(TOOL), "verify", "--tree", str(tree), "--jobs", "2",
                                                     "--pub", f"{KEY}.pub"])
        shutil.rmtree(tree)
    print(f"Hashing {FILES} files, {TOTAL >> 20} MiB in all (best of {RUNS}, warm cache, {os.cpu_count()} cores)\n")
    print(f"{'':<36}{'seconds':>9}{'md5sum/tool':>13}")
    print(f"{'md5sum (one process)':<36}{md5sum:>9.2f}")
    for command, seconds in verify.items():
        print(f"{f'morvex-publish {command}':<36}{seconds:>9.2f}{md5sum / seconds:>13.2f}")
    print(f"{'morvex-publish build --key --level 0':<36}{build:>9.2f}{md5sum / build:>13.2f}")
    print("\nTarget: md5sum/tool at least 1 with one job, above 1 with two.")


if __name__ == "__main__":
    main()
