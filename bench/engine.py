"""Benchmarks of the update engine. Run them with `./run bench`.

1. The list comparison on 10,000 and 100,000-line lists (natively).
2. The digest of a 256 MiB file through ComputeDigest (under Wine) and md5sum.
3. A headless update of 2,000 changed files (200 MB) over HTTP from nginx and
   over FTP from vsftpd, against a bare loop of WinINet downloads of the same
   files and against curl fetching them one by one; and the same with 500
   files, to see whether memory grows with the number of files.
"""

from __future__ import annotations

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from conftest import install_release, publish_tree, readable_by_everyone, windows_path  # noqa: E402
from deployed import Nginx, Vsftpd  # noqa: E402

BUILD = Path(os.environ.get("MORVEX_BUILD", ROOT / "build"))
LISTBENCH = BUILD / "tools" / "bench" / "listbench"
TRANSFERBENCH = BUILD / "windows" / "bench" / "transferbench.exe"
WORKERDRIVER = BUILD / "windows" / "tests" / "worker" / "workerdriver.exe"
MIB = 1 << 20


def wine(*arguments: str) -> list[str]:
    result = subprocess.run(["wine", *arguments], capture_output=True, text=True, timeout=1800)
    if result.returncode != 0:
        raise SystemExit(f"{arguments[0]} failed: {result.stdout}{result.stderr}")
    return result.stdout.split()


def instructions(lines: int) -> int:
    """Instructions spent in CompareFileLists, counted by callgrind: unlike time,
    the count does not depend on what fits in the processor's caches."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                             "--toggle-collect=CompareFileLists*", str(LISTBENCH), str(lines)],
                            capture_output=True, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def list_comparison() -> None:
    sizes = (10_000, 100_000)
    output = subprocess.run([str(LISTBENCH), *map(str, sizes)], capture_output=True, text=True, check=True).stdout
    seconds = {int(n): float(t) for n, t, _ in (line.split() for line in output.splitlines())}
    counts = {n: instructions(n) for n in sizes}
    n_log_n = sizes[1] * math.log(sizes[1]) / (sizes[0] * math.log(sizes[0]))
    print("List comparison (time: best of 5; instructions: callgrind, 5 runs)")
    for n in sizes:
        print(f"  {n:>7} lines  {seconds[n] * 1000:8.1f} ms  {counts[n] / 1e6:9.1f} M instructions")
    print(f"  growth for 10x the lines: time {seconds[sizes[1]] / seconds[sizes[0]]:.1f}x, instructions "
          f"{counts[sizes[1]] / counts[sizes[0]]:.1f}x (n log n would be {n_log_n:.1f}x, n squared 100x)\n")


def digest(folder: Path) -> None:
    data = folder / "digest.bin"
    data.write_bytes(os.urandom(MIB) * 256)
    started = time.monotonic()
    subprocess.run(["md5sum", str(data)], check=True, stdout=subprocess.DEVNULL)
    md5sum = time.monotonic() - started
    seconds, peak = wine(str(TRANSFERBENCH), "digest", windows_path(data))
    ours = float(seconds)
    print("Digest of a 256 MiB file")
    print(f"  md5sum          {256 / md5sum:7.1f} MiB/s")
    print(f"  ComputeDigest   {256 / ours:7.1f} MiB/s   ({md5sum / ours:.2f} of md5sum; peak memory "
          f"{int(peak) / MIB:.1f} MiB)\n")
    data.unlink()


def make_releases(folder: Path, files: int, size: int) -> tuple[Path, Path]:
    old, new = folder / "old", folder / "new"
    pool = os.urandom(size * 2)
    for release, version in ((old, 0), (new, 1)):
        (release / "program").mkdir(parents=True)
        shutil.copy(BUILD / "windows" / "src" / "morvex.exe", release / "program" / "morvex.exe")
        for index in range(files):
            path = release / "share" / f"d{index % 40}" / f"f{index}.bin"
            path.parent.mkdir(parents=True, exist_ok=True)
            offset = (index * 7919 + version * 104729) % size
            path.write_bytes(pool[offset:offset + size])
    return old, new


def curl_one_by_one(url: str, names: list[str], folder: Path) -> float:
    """Seconds of one curl fetching every listed file in turn over one connection."""
    (folder / "curl").mkdir()
    config = folder / "curl.conf"
    config.write_text("".join(f'url = "{url}/{name}"\noutput = "{folder / "curl" / str(index)}"\n'
                              for index, name in enumerate(names)))
    started = time.monotonic()
    subprocess.run(["curl", "-s", "-f", "-K", str(config)], check=True, timeout=1800)
    return time.monotonic() - started


def update(folder: Path, files: int, size: int, protocol: str) -> tuple[float, float, float, int]:
    """Seconds of the worker's whole update, of the bare downloads and of curl, and the worker's peak memory."""
    old, new = make_releases(folder, files, size)
    server = (Nginx if protocol == "http" else Vsftpd)(folder / "server", folder / "server-run")
    old_tree = publish_tree(old, folder / "old-tree", "4.0")
    tree = publish_tree(new, folder / "server" / "tree", "5.0", previous=old_tree / "program" / "code_list.txt")
    program = install_release(old, old_tree, folder / "suite")
    names = [line.split("\t")[1].replace("\\", "/") for line in
             (tree / "program" / "code_list.txt").read_text().splitlines()]
    (folder / "names.txt").write_text("\n".join(names))
    (folder / "bare").mkdir()
    readable_by_everyone(server.root)
    server.start()
    try:
        started = time.monotonic()
        status, peak, _changes = wine(str(WORKERDRIVER), f"{protocol}://", str(server.port), "", "", "/tree",
                                      windows_path(program), windows_path(folder / "work"))
        ours = time.monotonic() - started
        assert status == "152", f"the update ended with status {status}"
        started = time.monotonic()
        wine(str(TRANSFERBENCH), f"bare-{protocol}-list", str(server.port), "/tree",
             windows_path(folder / "names.txt"), windows_path(folder / "bare"))
        bare = time.monotonic() - started
        curl = curl_one_by_one(f"{protocol}://127.0.0.1:{server.port}/tree", names, folder)
    finally:
        server.stop()
    return ours, bare, curl, int(peak)


def headless_update(folder: Path) -> None:
    print("Headless update on loopback from nginx and vsftpd (digests, moves and bookkeeping against bare "
          "downloads and curl)")
    for protocol in ("http", "ftp"):
        for files in (500, 2000):
            ours, bare, curl, peak = update(folder / f"{protocol}-{files}", files, 100_000, protocol)
            print(f"  {protocol:<4} {files:>5} files, {files * 100_000 / 1e6:5.0f} MB: update {ours:6.1f} s, "
                  f"bare {bare:6.1f} s, curl {curl:6.1f} s; ours/bare {ours / bare:.2f}, ours/curl {ours / curl:.1f}; "
                  f"worker peak memory {peak / MIB:.1f} MiB")
    print("  Target: ours/bare at most 1.3; peak memory flat as the files grow.")


def main() -> None:
    list_comparison()
    with tempfile.TemporaryDirectory(prefix="morvex-engine-bench-") as folder:
        digest(Path(folder))
        headless_update(Path(folder))


if __name__ == "__main__":
    main()
