"""A day of a million installations against one busy update server, under the
previous updater's rules of checks and busy answers and under the new ones,
side by side (bench/fleetsim.cpp, which drives the updater's own rules and
prints its whole model). Run it with `./run bench fleet`."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("MORVEX_BUILD", ROOT / "build"))
FLEETSIM = BUILD / "tools" / "bench" / "fleetsim"


def main() -> None:
    subprocess.run([str(FLEETSIM)], check=True)


if __name__ == "__main__":
    main()
