"""Benchmarks of the update engine. Run them with `./run bench`.

1. The list comparison on 10,000 and 100,000-line lists (natively).
2. The digest of a 256 MiB file through ComputeDigest (under Wine) and md5sum.
3. A headless update of 2,000 changed files (200 MB) over HTTP from nginx and
   over FTP from vsftpd, against a bare loop of WinINet downloads of the same
   files, against curl fetching them one by one and, where it is built, against
   a bare libcurl loop under Wine (curlloop.exe, 4 transfers at a time); and
   the same with 500 files, to see whether memory grows with the number of files.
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
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from conftest import install_release, publish_tree, readable_by_everyone, windows_path  # noqa: E402
from deployed import DeployedServer, Nginx, Vsftpd  # noqa: E402

BUILD = Path(os.environ.get("MORVEX_BUILD", ROOT / "build"))
LISTBENCH = BUILD / "tools" / "bench" / "listbench"
TRANSFERBENCH = BUILD / "windows" / "bench" / "transferbench.exe"
WORKERDRIVER = BUILD / "windows" / "tests" / "worker" / "workerdriver.exe"
CURLLOOP = BUILD / "windows" / "bench" / "curlloop.exe"
TREE = "/tree"  # where the server serves the newer release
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


@dataclass
class ServedUpdate:
    """An older release installed from, and a newer one published on a server (not started yet)."""
    folder: Path
    protocol: str
    server: DeployedServer
    old: Path
    old_tree: Path
    names: list[str]  # the newer release's files, "/"-separated, relative to the served tree

    def url(self, port: int) -> str:
        return f"{self.protocol}://127.0.0.1:{port}{TREE}"


def serve_update(folder: Path, files: int, size: int, protocol: str) -> ServedUpdate:
    old, new = make_releases(folder, files, size)
    server = (Nginx if protocol == "http" else Vsftpd)(folder / "server", folder / "server-run")
    old_tree = publish_tree(old, folder / "old-tree", "4.0")
    tree = publish_tree(new, server.root / TREE.strip("/"), "5.0", previous=old_tree / "program" / "code_list.txt")
    names = [line.split("\t")[1].replace("\\", "/") for line in
             (tree / "program" / "code_list.txt").read_text().splitlines()]
    readable_by_everyone(server.root)
    return ServedUpdate(folder, protocol, server, old, old_tree, names)


def worker_update(served: ServedUpdate, port: int, name: str) -> tuple[float, int]:
    """Seconds and peak memory of the worker's whole update of a new installation of the older release."""
    run = served.folder / name
    program = install_release(served.old, served.old_tree, run / "suite")
    started = time.monotonic()
    status, peak, _changes = wine(str(WORKERDRIVER), f"{served.protocol}://", str(port), "", "", TREE,
                                  windows_path(program), windows_path(run / "work"))
    seconds = time.monotonic() - started
    assert status == "152", f"the update ended with status {status}"
    return seconds, int(peak)


def curl_fetch(url: str, names: list[str], folder: Path, *options: str) -> float:
    """Seconds of one curl process fetching every listed file into `folder`, reusing its connections."""
    folder.mkdir(parents=True)
    config = folder.with_suffix(".conf")
    config.write_text("".join(f'url = "{url}/{name}"\noutput = "{folder / str(index)}"\n'
                              for index, name in enumerate(names)))
    started = time.monotonic()
    subprocess.run(["curl", "-s", "-f", "--no-progress-meter", *options, "-K", str(config)], check=True, timeout=1800)
    return time.monotonic() - started


def curl_one_by_one(url: str, names: list[str], folder: Path) -> float:
    """Seconds of one curl fetching every listed file in turn over one connection."""
    return curl_fetch(url, names, folder / "curl")


def curl_loop(url: str, names_file: Path, folder: Path) -> float | None:
    """Seconds of a bare libcurl loop under Wine fetching the listed files, if it was built."""
    if not CURLLOOP.exists():
        return None
    folder.mkdir()
    seconds, = wine(str(CURLLOOP), url, windows_path(names_file), windows_path(folder))
    return float(seconds)


@dataclass
class UpdateFigures:
    ours: float
    bare: float
    curl: float
    curl_loop: float | None  # none when the libcurl loop is not built
    peak: int


def update(folder: Path, files: int, size: int, protocol: str) -> UpdateFigures:
    """Seconds of the worker's whole update, of the bare downloads, of curl and of the libcurl loop, and the
    worker's peak memory."""
    served = serve_update(folder, files, size, protocol)
    names_file = folder / "names.txt"
    names_file.write_text("\n".join(served.names))
    (folder / "bare").mkdir()
    served.server.start()
    try:
        ours, peak = worker_update(served, served.server.port, "update")
        started = time.monotonic()
        wine(str(TRANSFERBENCH), f"bare-{protocol}-list", str(served.server.port), TREE,
             windows_path(names_file), windows_path(folder / "bare"))
        bare = time.monotonic() - started
        curl = curl_one_by_one(served.url(served.server.port), served.names, folder)
        loop = curl_loop(served.url(served.server.port), names_file, folder / "curlloop")
    finally:
        served.server.stop()
    return UpdateFigures(ours, bare, curl, loop, peak)


def headless_update(folder: Path) -> None:
    print("Headless update on loopback from nginx and vsftpd (digests, moves and bookkeeping against bare "
          "downloads and curl)")
    for protocol in ("http", "ftp"):
        for files in (500, 2000):
            figures = update(folder / f"{protocol}-{files}", files, 100_000, protocol)
            seconds = f"update {figures.ours:6.1f} s, bare {figures.bare:6.1f} s, curl {figures.curl:6.1f} s"
            ratios = f"ours/bare {figures.ours / figures.bare:.2f}, ours/curl {figures.ours / figures.curl:.1f}"
            if figures.curl_loop is not None:
                seconds += f", libcurl loop under Wine {figures.curl_loop:6.1f} s"
                ratios += f", ours/libcurl loop {figures.ours / figures.curl_loop:.2f}"
            print(f"  {protocol:<4} {files:>5} files, {files * 100_000 / 1e6:5.0f} MB: {seconds}; {ratios}; "
                  f"worker peak memory {figures.peak / MIB:.1f} MiB")
    print("  Target: ours/libcurl loop at most 1.3; peak memory flat as the files grow.")


def main() -> None:
    list_comparison()
    with tempfile.TemporaryDirectory(prefix="morvex-engine-bench-") as folder:
        digest(Path(folder))
        headless_update(Path(folder))


if __name__ == "__main__":
    main()
