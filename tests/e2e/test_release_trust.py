"""Releases signed by the vendor, checked before anything is used: a table of
attacks, each run by the worker end to end against the test servers, each
ending with the refusal notice, the installation byte-identical to before and
nothing the run fetched left in the working folder."""

from __future__ import annotations

import subprocess
import time
from collections.abc import Callable
from pathlib import Path

import pytest

from conftest import PUBLISH, ROOT, install_release, publish_tree, windows_path, worker_statuses

SUCCEEDED, REFUSED = 152, 155
NEW_KEY = ROOT / "keys" / "development-next.key"
DAY = 24 * 60 * 60


def write(path: Path, content: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)


class Releases:
    """Releases 4.0 and 5.0 of a small suite (5.0 with a newer updater when
    asked), an installation of 4.0, and 5.0's tree served at /update/5.0."""

    def __init__(self, tmp_path: Path, dist: Path, server_root: Path, port: int):
        self.tmp, self.server_root, self.port = tmp_path, server_root, port
        self.old, self.new = tmp_path / "release-4.0", tmp_path / "release-5.0"
        for release, version in ((self.old, b"4.0"), (self.new, b"5.0")):
            write(release / "program" / "morvex.exe", (dist / "morvex.exe").read_bytes())
            write(release / "program" / "corvane.exe", b"corvane " + version * 1000)
            write(release / "share" / "fonts" / "stay.ttf", b"unchanged font")
        write(self.new / "share" / "new" / "Read Me.txt", b"new in 5.0")
        self.old_tree = publish_tree(self.old, tmp_path / "tree-4.0", "4.0", published=time.time() - DAY)
        self.program = install_release(self.old, self.old_tree, tmp_path / "suite")
        self.work = tmp_path / "work"
        self.trace = tmp_path / "trace.txt"

    def serve(self, version: str = "5.0", release: Path | None = None, **options) -> Path:
        """Publishes `release` (5.0's by default) as the served tree."""
        tree = self.server_root / "update" / "5.0"
        subprocess.run(["rm", "-rf", str(tree)], check=True)
        return publish_tree(release or self.new, tree, version, previous=self.old_tree / "program" / "code_list.txt",
                            **options)

    def run(self, wine) -> list[int]:
        return worker_statuses(wine, self.trace, "http://", str(self.port), "", "", "/update/5.0",
                               windows_path(self.program), windows_path(self.work))

    def installation(self) -> dict[str, bytes]:
        root = self.program.parent
        return {str(path.relative_to(root)): path.read_bytes() for path in sorted(root.rglob("*")) if path.is_file()}

    def fetched_leftovers(self) -> list[str]:
        """What the working folder holds besides the records of the last release and pointer accepted."""
        return sorted(str(path.relative_to(self.work)) for path in self.work.rglob("*")
                      if path.is_file() and path.name not in RECORDS)


# What a working folder keeps of the releases it accepted: their sequences, and the start delay the last pointer asked.
RECORDS = {"release.sequence", "pointer.sequence", "start.delay"}


@pytest.fixture
def releases(tmp_path, dist, http_server) -> Releases:
    return Releases(tmp_path, dist, http_server.root, http_server.port)


def change_file(tree: Path, name: str, content: bytes) -> None:
    (tree / name).write_bytes(content)


def change_file_and_its_md5(tree: Path) -> None:
    import hashlib
    path, new = tree / "program" / "corvane.exe", b"not what the vendor built"
    old_md5 = hashlib.md5(path.read_bytes()).hexdigest()
    path.write_bytes(new)
    listing = tree / "program" / "code_list.txt"
    listing.write_bytes(listing.read_bytes().replace(old_md5.encode(), hashlib.md5(new).hexdigest().encode()))


def add_list_entry(tree: Path) -> None:
    write(tree / "share" / "extra.dll", b"planted")
    with (tree / "program" / "code_list.txt").open("ab") as listing:
        listing.write(b"e1b3cbe6a40bc5ed6a6bd8a6bab4ebd9\tshare\\extra.dll\t5.0\r\n")


def other_releases_upversion(tree: Path, releases: Releases) -> None:
    (tree / "program" / "upversion.ini").write_bytes((releases.old_tree / "program" / "upversion.ini").read_bytes())


def poison_the_updater_version(tree: Path) -> None:
    path = tree / "program" / "upversion.ini"
    path.write_bytes(path.read_bytes().replace(b"updater=1", b"updater=inf"))


def truncate(path: Path) -> None:
    path.write_bytes(path.read_bytes()[: path.stat().st_size // 2])


ATTACKS: dict[str, Callable] = {
    "a file and its MD5 changed after signing": lambda r, s, tree: change_file_and_its_md5(tree),
    "an entry added to the list": lambda r, s, tree: add_list_entry(tree),
    "upversion.ini of another release": lambda r, s, tree: other_releases_upversion(tree, r),
    "a poisoned updater version": lambda r, s, tree: poison_the_updater_version(tree),
    "a truncated manifest": lambda r, s, tree: truncate(tree / "program" / "release.manifest"),
    "an endless manifest": lambda r, s, tree: s.faults.endless.add("/update/5.0/program/release.manifest"),
    "an endless upversion.ini": lambda r, s, tree: s.faults.endless.add("/update/5.0/program/upversion.ini"),
    "an endless listed file": lambda r, s, tree: s.faults.endless.add("/update/5.0/program/corvane.exe"),
    "no manifest": lambda r, s, tree: r.serve(key=None),
    "a manifest signed by another key": lambda r, s, tree: r.serve(key=r.tmp / "keys" / "stranger.key"),
    "an expired manifest": lambda r, s, tree: r.serve(published=time.time() - 400 * DAY),
}


@pytest.mark.parametrize("attack", ATTACKS.values(), ids=ATTACKS.keys())
def test_an_attack_is_refused_and_changes_nothing(wine, releases, http_server, attack):
    stranger = releases.tmp / "keys" / "stranger"
    stranger.parent.mkdir()
    subprocess.run([str(PUBLISH), "keygen", "--out", str(stranger)], check=True, capture_output=True)
    tree = releases.serve()
    attack(releases, http_server, tree)
    before = releases.installation()
    statuses = releases.run(wine)
    assert statuses[-1] == REFUSED, statuses
    assert releases.installation() == before
    assert releases.fetched_leftovers() == []


def test_an_older_release_served_after_a_newer_one_is_refused(wine, releases):
    releases.serve(published=time.time())
    assert releases.run(wine)[-1] == SUCCEEDED
    updated = releases.installation()
    # The 4.0 image as a "new" release, published before the one just installed.
    releases.serve("4.0", release=releases.old, published=time.time() - 3600)
    assert releases.run(wine)[-1] == REFUSED
    assert releases.installation() == updated


def test_a_truncated_updater_is_refused(wine, releases, dist):
    write(releases.new / "program" / "morvex.exe", (dist / "morvex.exe").read_bytes() + b"\0a newer build")
    tree = releases.serve(updater_version="2")
    truncate(tree / "program" / "morvex.exe")
    before = releases.installation()
    assert releases.run(wine)[-1] == REFUSED
    assert releases.installation() == before
    assert releases.fetched_leftovers() == []


@pytest.mark.parametrize("key", [None, NEW_KEY], ids=["development key", "second embedded key"])
def test_a_release_signed_by_an_embedded_key_updates(wine, releases, key):
    releases.serve(**({"key": key} if key else {}))
    assert releases.run(wine)[-1] == SUCCEEDED
    assert (releases.program / "release.manifest").read_bytes() == \
        (releases.server_root / "update" / "5.0" / "program" / "release.manifest").read_bytes()
