"""Download benchmark: the transfer layer's classes against a bare loop of the
same WinINet calls and against curl, over loopback, from the same servers; and
over HTTPS from nginx with a test authority that the Wine prefix trusts for
the time of the run (ours against curl).

Run it with `./run bench` (which builds what it needs first).
"""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from cryptography.hazmat.primitives import serialization

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from servers import FTP_PASSWORD, FTP_USER, FtpServer, HttpServer  # noqa: E402
from deployed import NginxTls  # noqa: E402
from test_https import CERTPROBE, Authority  # noqa: E402

BENCH = Path(os.environ.get("MORVEX_BUILD", ROOT / "build")) / "windows" / "bench" / "transferbench.exe"
MIB = 1024 * 1024
SIZE = 256 * MIB
SMALL_SIZE = 32 * MIB  # a second size, to show that memory does not grow with the file
RUNS = 3               # each figure is the median of this many downloads


def windows_path(path: Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def run_windows(mode: str, port: int, name: str, local: Path, credentials: tuple[str, ...]) -> tuple[float, int]:
    """Seconds and peak working set of one download by transferbench.exe."""
    result = subprocess.run(["wine", str(BENCH), mode, str(port), "/data", name, windows_path(local), *credentials],
                            capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise SystemExit(f"{mode} failed: {result.stdout}{result.stderr}")
    seconds, peak = result.stdout.split()
    return float(seconds), int(peak)


def run_curl(url: str, *options: str) -> float:
    started = time.monotonic()
    subprocess.run(["curl", "-s", "-f", "-o", "/dev/null", *options, url], check=True, timeout=600)
    return time.monotonic() - started


def median(values: list[float]) -> float:
    return sorted(values)[len(values) // 2]


def main() -> None:
    with tempfile.TemporaryDirectory(prefix="morvex-bench-") as folder:
        root = Path(folder) / "root"
        (root / "data").mkdir(parents=True)
        for name, size in (("big.bin", SIZE), ("small.bin", SMALL_SIZE)):
            (root / "data" / name).write_bytes(os.urandom(MIB) * (size // MIB))
        local = Path(folder) / "download.bin"
        http, ftp = HttpServer(root).start(), FtpServer(root).start()
        try:
            rows = measure(http.port, ftp.port, local)
        finally:
            http.stop()
            ftp.stop()
        rows.update(measure_https(Path(folder), root, local))
    report(rows)


def measure_https(folder: Path, root: Path, local: Path) -> dict:
    """Ours and curl over HTTPS from nginx, the test authority trusted by the prefix meanwhile."""
    authority = Authority(folder, "bench authority")
    ca_pem = folder / "authority.pem"
    ca_pem.write_bytes(authority.certificate.public_bytes(serialization.Encoding.PEM))
    server = NginxTls(root, folder / "nginx-tls", *authority.issue("localhost", "localhost")).start()
    subprocess.run(["wine", str(CERTPROBE), "add", str(authority.der)], check=True, capture_output=True, timeout=60)
    try:
        runs = [run_windows("ours-https", server.port, "big.bin", local, ()) for _ in range(RUNS)]
        _, small_peak = run_windows("ours-https", server.port, "small.bin", local, ())
        url = f"https://localhost:{server.port}/data/big.bin"
        curl = median([run_curl(url, "--cacert", str(ca_pem)) for _ in range(RUNS)])
    finally:
        subprocess.run(["wine", str(CERTPROBE), "remove", str(authority.der)], capture_output=True, timeout=60)
        server.stop()
    return {"ours-https": (SIZE / MIB / median([seconds for seconds, _ in runs]), small_peak, max(p for _, p in runs)),
            "curl-https": (SIZE / MIB / curl, None, None)}


def measure(http_port: int, ftp_port: int, local: Path) -> dict:
    credentials = (FTP_USER, FTP_PASSWORD)
    rows = {}
    for mode, port, creds in (("ours-http", http_port, ()), ("bare-http", http_port, ()),
                              ("ours-ftp", ftp_port, credentials), ("bare-ftp", ftp_port, credentials)):
        runs = [run_windows(mode, port, "big.bin", local, creds) for _ in range(RUNS)]
        assert local.stat().st_size == SIZE, f"{mode} wrote {local.stat().st_size} bytes"
        _, small_peak = run_windows(mode, port, "small.bin", local, creds)
        rows[mode] = (SIZE / MIB / median([seconds for seconds, _ in runs]), small_peak, max(p for _, p in runs))
    for protocol, url in (("http", f"http://127.0.0.1:{http_port}/data/big.bin"),
                          ("ftp", f"ftp://{FTP_USER}:{FTP_PASSWORD}@127.0.0.1:{ftp_port}/data/big.bin")):
        rows[f"curl-{protocol}"] = (SIZE / MIB / median([run_curl(url) for _ in range(RUNS)]), None, None)
    return rows


def report(rows: dict) -> None:
    print(f"One {SIZE // MIB} MiB file over loopback, MiB/s; peak working set of our process "
          f"for a {SMALL_SIZE // MIB} MiB and a {SIZE // MIB} MiB file\n")
    print(f"{'':<6}{'ours':>8}{'bare':>8}{'curl':>8}{'bare/ours':>11}{'curl/ours':>11}{'memory':>20}")
    for protocol in ("http", "ftp", "https"):
        ours, small, big = rows[f"ours-{protocol}"]
        bare = rows.get(f"bare-{protocol}", (None,))[0]
        curl = rows[f"curl-{protocol}"][0]
        bare_columns = f"{bare:>8.1f}" if bare else f"{'-':>8}"
        ratio = f"{bare / ours:>11.2f}" if bare else f"{'-':>11}"
        print(f"{protocol:<6}{ours:>8.1f}{bare_columns}{curl:>8.1f}{ratio}{curl / ours:>11.1f}"
              f"{small / MIB:>11.1f}M ->{big / MIB:>5.1f}M")
    print("\nTargets: curl/ours at most 2.5, HTTPS at least 100 MiB/s, and the same memory for both sizes.")


if __name__ == "__main__":
    main()
