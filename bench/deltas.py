"""Patch releases on real software. Run it with `./run bench`.

Two consecutive releases of a suite are assembled from Windows software that
is published on npm and that nobody here wrote: a program (esbuild's 32-bit
Windows build) and a tree of resources (the typescript package). The newer one
is published with patches from the older, an installation of the older is
updated headless over HTTP from nginx, and the figures are printed beside what
a plain update moves, what zstd and bsdiff make of the same pairs, and the time
to apply the patches against the time to read the files.
"""

from __future__ import annotations

import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from conftest import PUBLISH, install_release, publish_tree, windows_path  # noqa: E402
from deployed import Nginx  # noqa: E402
from engine import BUILD, MIB, WORKERDRIVER, wine  # noqa: E402

# (package, older version, newer version, where its files go in the suite)
PACKAGES = [("@esbuild/win32-ia32", "0.27.0", "0.27.1", "program/esbuild"),
            ("typescript", "5.8.2", "5.8.3", "share/typescript")]
# What a run fetches besides the suite's files.
VERSION_DOCUMENTS = ("upversion.ini", "code_list.txt", "Notes.txt", "release.manifest", "release.manifest.sig",
                     "release.sources", "release.sources.sig")
LEVEL = 19
MAX_WINDOW_BYTES = 1 << 27


def fetch_package(name: str, version: str, folder: Path) -> Path:
    """The package's files, unpacked from the tarball npm fetches."""
    subprocess.run(["npm", "pack", "--silent", f"{name}@{version}", "--pack-destination", str(folder)],
                   check=True, capture_output=True, timeout=600)
    tarball = next(folder.glob(f"{name.lstrip('@').replace('/', '-')}-{version}.tgz"))
    unpacked = folder / f"{tarball.stem}"
    unpacked.mkdir()
    subprocess.run(["tar", "-xzf", str(tarball), "-C", str(unpacked)], check=True)
    return unpacked / "package"


def assemble(folder: Path) -> tuple[Path, Path]:
    """The older and the newer suite release."""
    downloads = folder / "npm"
    downloads.mkdir()
    releases = folder / "release-old", folder / "release-new"
    for release in releases:
        (release / "program").mkdir(parents=True)
        shutil.copy(BUILD / "windows" / "src" / "morvex.exe", release / "program" / "morvex.exe")
    for name, older, newer, place in PACKAGES:
        for release, version in zip(releases, (older, newer)):
            shutil.copytree(fetch_package(name, version, downloads), release / place)
    return releases


def changed_pairs(old: Path, new: Path) -> list[tuple[Path | None, Path]]:
    """(older file or none, newer file) for every file of the newer release that changed or is new."""
    pairs = []
    for path in sorted(new.rglob("*")):
        if path.is_file() and path.name != "morvex.exe":
            before = old / path.relative_to(new)
            if not before.is_file() or before.read_bytes() != path.read_bytes():
                pairs.append((before if before.is_file() else None, path))
    return pairs


def size_of(command: list[str], output: Path) -> int:
    subprocess.run(command, check=True, capture_output=True)
    size = output.stat().st_size
    output.unlink()
    return size


def zstd_and_bsdiff(pairs: list[tuple[Path | None, Path]], scratch: Path) -> tuple[int, int, int]:
    """Bytes of zstd -19, of zstd's patches, and of bsdiff's patches for the pairs (a new file: zstd -19)."""
    compressed = patched = bsdiffed = 0
    out = scratch / "out"
    for before, after in pairs:
        plain = size_of(["zstd", "-q", f"-{LEVEL}", "-f", "-o", str(out), str(after)], out)
        compressed += plain
        if before is None:
            patched += plain
            bsdiffed += plain
            continue
        patched += size_of(["zstd", "-q", f"-{LEVEL}", "--long=27", f"--patch-from={before}", "-f", "-o", str(out),
                            str(after)], out)
        bsdiffed += size_of(["bsdiff", str(before), str(after), str(out)], out)
    return compressed, patched, bsdiffed


def apply_and_read_seconds(old_tree: Path, tree: Path, scratch: Path) -> tuple[float, float]:
    """Seconds to apply every patch of the tree to its base (zstd, natively), and to read the files they make."""
    sources = (tree / "program" / "release.sources").read_text().splitlines()[2:]
    patches = [line.split("\t") for line in sources if line.startswith("patch\t")]
    made = []
    started = time.monotonic()
    for _kind, path, source, *_ in patches:
        target = scratch / f"applied-{len(made)}"
        subprocess.run(["zstd", "-q", "-d", "--long=27", f"--patch-from={old_tree / path.replace(chr(92), '/')}",
                        "-f", "-o", str(target), str(tree / source.replace(chr(92), "/"))], check=True)
        made.append(target)
    applying = time.monotonic() - started
    started = time.monotonic()
    for path in made:
        path.read_bytes()
    reading = time.monotonic() - started
    return applying, reading


def wire_bytes(log: Path, directory: str) -> tuple[int, int]:
    """The body bytes nginx sent for the run's requests under `directory`: in all, and for the suite's files."""
    total = files = 0
    for line in log.read_text().splitlines():
        found = re.search(r'"GET (\S+) HTTP/[\d.]+" \d+ (\d+)', line)
        if found and found.group(1).startswith(directory + "/"):
            total += int(found.group(2))
            files += 0 if found.group(1).endswith(VERSION_DOCUMENTS) else int(found.group(2))
    return total, files


def headless_update(folder: Path, old: Path, old_tree: Path, server: Nginx,
                    directory: str) -> tuple[float, tuple[int, int], int]:
    """Seconds, bytes on the wire (in all, and of the suite's files) and peak memory of an update of `old`."""
    program = install_release(old, old_tree, folder / f"suite-{directory.strip('/')}")
    started = time.monotonic()
    status, peak, _changes = wine(str(WORKERDRIVER), "http://", str(server.port), "", "", directory,
                                  windows_path(program), windows_path(folder / f"work-{directory.strip('/')}"))
    seconds = time.monotonic() - started
    if status != "152":
        raise SystemExit(f"the update from {directory} ended with status {status}")
    return seconds, wire_bytes(server.log, directory), int(peak)


def timed_publish(release: Path, out: Path, version: str, **options) -> tuple[Path, float]:
    started = time.monotonic()
    tree = publish_tree(release, out, version, level=LEVEL, **options)
    return tree, time.monotonic() - started


def main() -> None:
    with tempfile.TemporaryDirectory(prefix="morvex-delta-bench-") as name:
        folder = Path(name)
        old, new = assemble(folder)
        server = Nginx(folder / "served", folder / "nginx")
        old_tree, _ = timed_publish(old, folder / "tree-old", "1.0")
        tree, publish_seconds = timed_publish(new, server.root / "patched", "1.1", delta_from=(old_tree,),
                                              previous=old_tree / "program" / "code_list.txt")
        publish_tree(new, server.root / "plain", "1.1", previous=old_tree / "program" / "code_list.txt")
        pairs = changed_pairs(old, new)
        raw = sum(after.stat().st_size for _, after in pairs)
        compressed, patched, bsdiffed = zstd_and_bsdiff(pairs, folder)
        applying, reading = apply_and_read_seconds(old_tree, tree, folder)
        server.start()
        try:
            ours_seconds, ours_bytes, ours_peak = headless_update(folder, old, old_tree, server, "/patched")
            plain_seconds, plain_bytes, plain_peak = headless_update(folder, old, old_tree, server, "/plain")
        finally:
            server.stop()
        verified = subprocess.run([str(PUBLISH), "verify", "--tree", str(tree), "--pub",
                                   str(ROOT / "keys" / "development.pub"), "--delta-from", str(old_tree)],
                                  capture_output=True, text=True)

    releases = ", ".join(f"{name} {older} -> {newer}" for name, older, newer, _ in PACKAGES)
    print(f"Patch release on real software ({releases}): {len(pairs)} changed files")
    print(f"  published with --delta-from in {publish_seconds:.1f} s; verify --delta-from: "
          f"{'passed' if verified.returncode == 0 else verified.stderr.strip()}")
    print(f"  {'':34}{'bytes':>14}{'of raw':>9}")
    rows = [("changed files, raw", raw), ("plain update, on the wire", plain_bytes[0]),
            ("this update, on the wire", ours_bytes[0]), ("  of which the files' forms", ours_bytes[1]),
            ("zstd -19 of the changed files", compressed), ("zstd --patch-from of the pairs", patched),
            ("bsdiff of the pairs", bsdiffed)]
    for label, value in rows:
        print(f"  {label:<34}{value:>14,}{value / raw:>9.1%}")
    print(f"  this update / bsdiff: {ours_bytes[0] / bsdiffed:.2f} in all, {ours_bytes[1] / bsdiffed:.2f} for the "
          "files (the rest: the version documents, signed manifest and sources)")
    print(f"  applying the patches (zstd, natively) {applying:.2f} s; reading the files they make {reading:.2f} s")
    print(f"  headless update over loopback: with patches {ours_seconds:.1f} s, plain {plain_seconds:.1f} s")
    print(f"  worker peak memory: with patches {ours_peak / MIB:.1f} MiB, plain {plain_peak / MIB:.1f} MiB "
          f"(the window cap is {MAX_WINDOW_BYTES // MIB} MiB)")
    print("  Targets: on the wire at most 10% of the raw bytes and 1.3 times bsdiff's; the update with patches no "
          "slower than the plain one; memory within the cap.")


if __name__ == "__main__":
    main()
