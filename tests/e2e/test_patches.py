"""Updates that fetch the fewest bytes they can trust: a patch from the installed
file, else the compressed file, else the plain file. Every fault of a smaller
form falls back to the next, and the installation ends byte for byte as the
new release, whatever the server sent."""

from __future__ import annotations

import hashlib
import random
import re
import subprocess
from pathlib import Path

import pytest

from conftest import DEVELOPMENT_KEY, install_release, publish_tree, readable_by_everyone, windows_path, worker_statuses
from deployed import Nginx

SUCCEEDED = 152
LIBRARY = "program/corvane.exe"


def write(path: Path, content: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)


def library(version: bytes) -> bytes:
    """About 300 KB of text that compresses to a third; versions differ in a few places."""
    generator = random.Random(7)
    words = [bytes(generator.choice(b"abcdefghijklmnop") for _ in range(7)) for _ in range(3000)]
    text = b" ".join(generator.choice(words) for _ in range(40000))
    return text[:1000] + version + text[1000:200000] + version + text[200000:]


class PatchRelease:
    """Releases 4.0 and 5.0, 5.0 published with patches from 4.0, an installation of 4.0."""

    def __init__(self, tmp_path: Path, dist: Path, server_root: Path):
        self.old, self.new = tmp_path / "release-4.0", tmp_path / "release-5.0"
        for release, version in ((self.old, b"4.0"), (self.new, b"5.0")):
            write(release / "program" / "morvex.exe", (dist / "morvex.exe").read_bytes())
            write(release / LIBRARY, library(version))
            write(release / "share" / "fonts" / "stay.ttf", b"unchanged font")
        write(self.new / "share" / "new" / "Read Me.txt", b"new in 5.0")
        old_tree = publish_tree(self.old, tmp_path / "tree-4.0", "4.0", level=19)
        self.tree = publish_tree(self.new, server_root / "update" / "5.0", "5.0",
                                 previous=old_tree / "program" / "code_list.txt", delta_from=(old_tree,), level=19)
        readable_by_everyone(server_root)
        self.program = install_release(self.old, old_tree, tmp_path / "suite")
        self.work = tmp_path / "work"
        self.trace = tmp_path / "trace.txt"

    def source(self, suffix: str) -> Path:
        """The library's source in the served tree whose name ends with `suffix`."""
        found = [path for path in (self.tree / "program").iterdir() if path.name.endswith(suffix)]
        assert len(found) == 1, found
        return found[0]

    def run(self, wine, protocol: str, port: int) -> list[int]:
        return worker_statuses(wine, self.trace, protocol, str(port), "", "", "/update/5.0",
                               windows_path(self.program), windows_path(self.work))

    def served_by(self) -> str:
        """The form the library was fetched in, as the run's trace tells."""
        found = re.findall(r"fetched program\\corvane\.exe from (\w+)", self.trace.read_text())
        assert len(found) == 1, self.trace.read_text()
        return found[0]

    def failed_sources(self) -> list[str]:
        return re.findall(r"source (\w+) of program\\corvane\.exe failed", self.trace.read_text())

    def assert_installed_as_new_release(self) -> None:
        for path in self.new.rglob("*"):
            if path.is_file():
                relative = path.relative_to(self.new)
                assert (self.program.parent / relative).read_bytes() == path.read_bytes(), relative
        leftovers = [path.name for path in self.work.rglob("*") if path.suffix in (".zst", ".zpatch", ".part")]
        assert leftovers == []


def test_a_patch_release_moves_the_patch_and_installs_byte_for_byte(wine, tmp_path, dist, deployed):
    server, protocol = deployed
    release = PatchRelease(tmp_path, dist, server.root)
    patch = release.source(".zpatch")
    assert patch.stat().st_size < 2000, "a few changed bytes make a small patch"
    assert release.run(wine, protocol, server.port)[-1] == SUCCEEDED
    assert release.served_by() == "patch"
    release.assert_installed_as_new_release()
    log = server.log.read_text()
    assert patch.name in log
    assert not re.search(r"corvane\.exe[ \"]", log), "the plain file is not fetched"


def sign(document: Path) -> None:
    subprocess.run(["openssl", "dgst", "-sha256", "-sign", str(DEVELOPMENT_KEY), "-out",
                    str(document.with_name(document.name + ".sig")), str(document)], check=True)


def offer_signed_compressed_file(release: PatchRelease, frame: bytes, window_log: int) -> None:
    """Signed sources, as the vendor's key would sign them, offering `frame` as the library compressed."""
    name = "corvane.exe.zst"
    (release.tree / "program" / name).write_bytes(frame)
    sources = release.tree / "program" / "release.sources"
    manifest_sha256 = hashlib.sha256((release.tree / "program" / "release.manifest").read_bytes()).hexdigest()
    sources.write_text(f"morvex release sources 1\nmanifest\t{manifest_sha256}\n"
                       f"compressed\tprogram\\corvane.exe\tprogram\\{name}\t{len(frame)}\t"
                       f"{hashlib.sha256(frame).hexdigest()}\t{window_log}\n")
    sign(sources)


def zstd(data: bytes, *options: str) -> bytes:
    return subprocess.run(["zstd", "-q", "-c", *options], input=data, capture_output=True, check=True).stdout


def damage(path: Path) -> None:
    path.write_bytes(b"other bytes" + path.read_bytes()[11:])


FAULTS = {
    # fault: (what it does to the served tree or the installation, the sources that fail, the one that serves)
    "a patch replaced by other bytes": (lambda r: damage(r.source(".zpatch")), ["patch"], "compressed"),
    "a patch missing on the server": (lambda r: r.source(".zpatch").unlink(), ["patch"], "compressed"),
    "an installed file changed by hand": (lambda r: (r.program / "corvane.exe").write_bytes(b"edited"), [],
                                          "compressed"),
    "patch and compressed file replaced": (lambda r: (damage(r.source(".zpatch")), damage(r.source(".zst"))),
                                           ["patch", "compressed"], "plain"),
    "a signed frame that decodes past the file's size": (
        lambda r: offer_signed_compressed_file(r, zstd(bytes(64 << 20), "-19"), 27), ["compressed"], "plain"),
    "a signed frame asking a window beyond the cap": (
        lambda r: offer_signed_compressed_file(r, zstd(library(b"5.0"), "-3", "--long=30", "--no-content-size"), 27),
        ["compressed"], "plain"),
}


@pytest.mark.parametrize("fault", FAULTS.values(), ids=FAULTS.keys())
def test_a_faulty_smaller_form_falls_back_and_the_update_completes(wine, tmp_path, dist, http_server, fault):
    change, failing, serving = fault
    release = PatchRelease(tmp_path, dist, http_server.root)
    change(release)
    assert release.run(wine, "http://", http_server.port)[-1] == SUCCEEDED
    assert release.failed_sources() == failing
    assert release.served_by() == serving
    release.assert_installed_as_new_release()


def test_a_patch_that_broke_off_is_continued(wine, tmp_path, dist):
    server = Nginx(tmp_path / "served", tmp_path / "nginx").start()
    try:
        release = PatchRelease(tmp_path, dist, server.root)
        patch = release.source(".zpatch")
        write(release.work / "5.0" / "program" / (patch.name + ".part"), patch.read_bytes()[: patch.stat().st_size // 2])
        assert release.run(wine, "http://", server.port)[-1] == SUCCEEDED
        assert release.served_by() == "patch"
        assert re.search(re.escape(patch.name) + r" HTTP/1\.\d\" 206 ", server.log.read_text())
        release.assert_installed_as_new_release()
    finally:
        server.stop()
