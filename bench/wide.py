"""Wide area: the cost of each round trip. Run it with `./run bench wide` (alone) or `./run bench`.

The same headless update of 200 changed files of 8 KiB, over HTTP from nginx and
over FTP from vsftpd, directly on loopback, through the proxy of delay_proxy.py
without delay, and through it adding 50 ms to every round trip; beside it, curl
fetching the same files the same three ways in one process, one at a time and 4
or 8 at a time. The delay's cost in round trips, (delayed - undelayed proxy) /
50 ms / files, tells how many round trips each file costs: small files over a
long link are paced by them, not by bandwidth. It is taken against the
undelayed proxy rather than the direct run so that only the delay differs:
curl 7.88's own FTP loop may sleep a second when a passive reply comes back at
once, which happens on bare loopback only.
"""

from __future__ import annotations

import tempfile
from pathlib import Path

from delay_proxy import ONE_WAY_DELAY, ROUND_TRIP, DelayProxy
from engine import ServedUpdate, curl_fetch, serve_update, worker_update

FILES = 200
SIZE = 8 * 1024
PROTOCOLS = ("http", "ftp")
CURLS = {"curl, one at a time": (),
         "curl --parallel-max 4": ("--parallel", "--parallel-max", "4"),
         "curl --parallel-max 8": ("--parallel", "--parallel-max", "8")}
WAYS = {"direct": None, "proxy": 0.0, "delayed": ONE_WAY_DELAY}  # way: the proxy's one-way delay, if any


def timings(served: ServedUpdate, port: int, way: str) -> dict[str, float]:
    """Seconds of our update and of each curl, against the server at `port`."""
    seconds = {"ours (headless update)": worker_update(served, port, f"update-{way}")[0]}
    for index, (label, options) in enumerate(CURLS.items()):
        seconds[label] = curl_fetch(served.url(port), served.names, served.folder / f"curl-{way}-{index}", *options)
    return seconds


def timings_through(served: ServedUpdate, way: str, one_way_delay: float | None) -> dict[str, float]:
    if one_way_delay is None:
        return timings(served, served.server.port, way)
    proxy = DelayProxy(served.server.port, ftp=served.protocol == "ftp", one_way_delay=one_way_delay).start()
    try:
        return timings(served, proxy.port, way)
    finally:
        proxy.stop()


def measure(folder: Path, protocol: str) -> dict[str, dict[str, float]]:
    """Seconds of every row (ours, curls), each way."""
    served = serve_update(folder, FILES, SIZE, protocol)
    served.server.start()
    try:
        return {way: timings_through(served, way, delay) for way, delay in WAYS.items()}
    finally:
        served.server.stop()


def main() -> None:
    print(f"Wide area: {FILES} changed files of {SIZE // 1024} KiB from nginx and vsftpd on loopback: directly, through "
          f"a proxy, and through it adding {ROUND_TRIP * 1000:.0f} ms a round trip (and one more per new connection)")
    print(f"  {'':<28}{'direct s':>10}{'proxy s':>9}{'delayed s':>11}{'round trips per file':>22}")
    with tempfile.TemporaryDirectory(prefix="morvex-wide-bench-") as folder:
        for protocol in PROTOCOLS:
            seconds = measure(Path(folder) / protocol, protocol)
            for label in seconds["direct"]:
                direct, proxy, delayed = (seconds[way][label] for way in WAYS)
                round_trips = (delayed - proxy) / ROUND_TRIP / FILES
                print(f"  {protocol:<5}{label:<23}{direct:>10.2f}{proxy:>9.2f}{delayed:>11.2f}{round_trips:>22.2f}")
    print("  Round trips per file: (delayed - proxy) / round trip / files; ours include the version documents and "
          "the signed manifest that the update fetches first.")


if __name__ == "__main__":
    main()
