"""Whole updates by the worker, without the user interface, against real servers:
an installation of the previous release is brought to the new one."""

from __future__ import annotations

import filecmp
import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from conftest import (DEVELOPMENT_KEY, PUBLISH, install_release, publish_tree, readable_by_everyone, version_files,
                      windows_path, worker_statuses)
from servers import FTP_PASSWORD, FTP_USER

FULL_RUN = [101, 117, 131, 122, 123, 117, 132, 125, 125, 126, 149, 133, 129, 152]  # two files
SUCCEEDED = 152
CONTINUE, STOP = 3, 4
ALREADY_LATEST = 138
DOWNLOAD_FAILED = 121


def write(path: Path, content: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)


@pytest.fixture
def releases(tmp_path: Path, dist: Path) -> tuple[Path, Path]:
    """Release 4.0 and release 5.0: one file changed, one new, one unchanged."""
    old, new = tmp_path / "release-4.0", tmp_path / "release-5.0"
    for release, corvane in ((old, b"corvane 4.0"), (new, b"corvane 5.0 " * 1000)):
        write(release / "program" / "morvex.exe", (dist / "morvex.exe").read_bytes())
        write(release / "program" / "corvane.exe", corvane)
        write(release / "share" / "fonts" / "stay.ttf", b"unchanged font")
    write(new / "share" / "new" / "Read Me.txt", b"new in 5.0")
    return old, new


class Update:
    """An installation of release 4.0 and the server root holding release 5.0's tree."""

    def __init__(self, tmp_path: Path, releases: tuple[Path, Path], server_root: Path,
                 directory: str = "/update/5.0"):
        old, self.new_release = releases
        self.directory = directory
        old_tree = publish_tree(old, tmp_path / "tree-4.0", "4.0")
        self.tree = publish_tree(self.new_release, server_root / directory.lstrip("/"), "5.0",
                                 previous=old_tree / "program" / "code_list.txt")
        self.program = install_release(old, old_tree, tmp_path / "suite")
        self.work = tmp_path / "work"
        self.trace = tmp_path / "trace.txt"

    def run(self, wine, protocol: str, port: int, *answers: str, anonymous: bool = False) -> list[int]:
        """The statuses of one run, in order."""
        credentials = (FTP_USER, FTP_PASSWORD) if protocol == "ftp://" and not anonymous else ("", "")
        return worker_statuses(wine, self.trace, protocol, str(port), *credentials, self.directory,
                               windows_path(self.program), windows_path(self.work), *answers)

    def installation_files(self) -> dict[str, bytes]:
        root = self.program.parent
        return {str(path.relative_to(root)): path.read_bytes() for path in sorted(root.rglob("*")) if path.is_file()}


def assert_installation_equals_new_release(update: Update) -> None:
    compared = filecmp.dircmp(update.program.parent, update.new_release)
    release_files = {str(p.relative_to(update.new_release)) for p in update.new_release.rglob("*") if p.is_file()}
    installed = set(update.installation_files())
    assert installed == release_files | {f"program/{name}" for name in version_files(update.tree)}
    for name in release_files:
        assert (update.program.parent / name).read_bytes() == (update.new_release / name).read_bytes(), name
    for name in version_files(update.tree):
        assert (update.program / name).read_bytes() == (update.tree / "program" / name).read_bytes(), name
    assert not compared.left_only


@pytest.fixture(params=["http://", "ftp://"])
def server(request, http_server, ftp_server):
    """The server of a run, by protocol, with its root folder and port."""
    return (http_server, "http://") if request.param == "http://" else (ftp_server, "ftp://")


def test_update_brings_the_installation_to_the_new_release(wine, tmp_path, releases, server):
    served, protocol = server
    update = Update(tmp_path, releases, served.root)
    assert update.run(wine, protocol, served.port) == FULL_RUN
    assert_installation_equals_new_release(update)
    assert "5.0" in (update.program / "upversion.ini").read_text()
    # Nothing is left to do on the next run.
    assert update.run(wine, protocol, served.port) == [101, 117, 131, 122, 138]


def test_damaged_file_on_the_server_leaves_the_installation_untouched(wine, tmp_path, releases, http_server):
    update = Update(tmp_path, releases, http_server.root)
    (update.tree / "program" / "corvane.exe").write_bytes(b"damaged in transit")
    before = update.installation_files()
    statuses = update.run(wine, "http://", http_server.port)
    assert statuses[-1] == 121
    assert update.installation_files() == before


def test_a_listed_file_missing_on_the_ftp_server_fails_the_run_at_once(wine, tmp_path, releases, ftp_server):
    update = Update(tmp_path, releases, ftp_server.root)
    (update.tree / "program" / "corvane.exe").unlink()
    before = update.installation_files()
    started = time.monotonic()
    statuses = update.run(wine, "ftp://", ftp_server.port)
    # Without a reconnect, whose waits would take minutes: one session for each
    # of the two files fetched at once, and none after.
    assert statuses[-1] == 121 and time.monotonic() - started < 30
    assert ftp_server.record.logins <= 2
    assert update.installation_files() == before


def test_list_paths_that_leave_the_installation_are_never_fetched(wine, tmp_path, releases, http_server):
    update = Update(tmp_path, releases, http_server.root)
    # A line whose digest is right for the file its path reaches on the server.
    write(http_server.root / "escaped.txt", b"x")
    hostile = "9dd4e461268c8034f5c8564e155c67a6\t..\\..\\..\\escaped.txt\t5.0\r\n"
    # Where it would land: above the download tree, and above the installation.
    escapes = [tmp_path.parent / "escaped.txt", tmp_path.parent.parent / "escaped.txt"]
    with (update.tree / "program" / "code_list.txt").open("a", newline="") as listing:
        listing.write(hostile)
    before = update.installation_files()
    statuses = update.run(wine, "http://", http_server.port)
    # The list is not the one the vendor signed; without keys the line is refused when fetched (121).
    assert statuses[-1] == 155
    assert update.installation_files() == before
    assert not any(path.exists() for path in escapes)


def test_declined_offer_changes_nothing(wine, tmp_path, releases, http_server):
    update = Update(tmp_path, releases, http_server.root)
    before = update.installation_files()
    assert update.run(wine, "http://", http_server.port, f"123={STOP}") == [101, 117, 131, 122, 123]
    assert update.installation_files() == before


def test_a_stale_part_longer_than_the_released_file_is_not_continued(wine, tmp_path, releases, ftp_server):
    ftp_server.faults.no_size = True  # then only the signed manifest bounds the file
    update = Update(tmp_path, releases, ftp_server.root)
    whole = (update.tree / "program" / "corvane.exe").read_bytes()
    write(update.work / "5.0" / "program" / "corvane.exe.part", whole + b"left from another release")
    assert update.run(wine, "ftp://", ftp_server.port, anonymous=True) == FULL_RUN
    assert_installation_equals_new_release(update)
    assert ftp_server.record.commands["REST"] == 0


# The servers people deploy ----------------------------------------------------

@pytest.mark.parametrize("directory", ["/update/5.0 final", "/update/版本 5.0"], ids=["blank", "chinese"])
def test_update_from_the_servers_people_deploy(wine, tmp_path, releases, deployed, directory):
    server, protocol = deployed
    update = Update(tmp_path, releases, server.root, directory)
    readable_by_everyone(server.root)
    assert update.run(wine, protocol, server.port, anonymous=True) == FULL_RUN
    assert_installation_equals_new_release(update)


def test_a_download_that_broke_off_in_an_earlier_run_is_continued(wine, tmp_path, releases, deployed):
    server, protocol = deployed
    update = Update(tmp_path, releases, server.root)
    readable_by_everyone(server.root)
    whole = (update.tree / "program" / "corvane.exe").read_bytes()
    write(update.work / "5.0" / "program" / "corvane.exe.part", whole[: len(whole) // 2])
    assert update.run(wine, protocol, server.port, anonymous=True) == FULL_RUN
    assert_installation_equals_new_release(update)
    # One transfer, continued from the part: FTP REST, HTTP 206.
    assert server.continued_transfers() == 1, server.log.read_text()[-2000:]


def releases_of_changed_files(tmp_path: Path, dist: Path, sizes: list[int]) -> tuple[Path, Path]:
    """Release 4.0 and release 5.0 with one file of each size in `sizes`, every
    one changed (random bytes, so that a mix-up shows), spread over four folders."""
    old, new = tmp_path / "release-4.0", tmp_path / "release-5.0"
    for release in (old, new):
        write(release / "program" / "morvex.exe", (dist / "morvex.exe").read_bytes())
        for number, size in enumerate(sizes):
            write(release / "share" / f"part {number % 4}" / f"file {number:02}.bin", os.urandom(size))
    return old, new


def test_a_server_that_allows_one_connection_only_still_updates(wine, tmp_path, dist,
                                                                deployed_allowing_one_connection):
    server, protocol = deployed_allowing_one_connection
    # Small files, which the run fetches several at once, and a larger one that
    # is still on its way when the next requests meet the server's limit.
    sizes = [4096] * 24 + [3 << 20]
    update = Update(tmp_path, releases_of_changed_files(tmp_path, dist, sizes), server.root)
    readable_by_everyone(server.root)
    assert update.run(wine, protocol, server.port, anonymous=True)[-1] == SUCCEEDED
    assert_installation_equals_new_release(update)
    # The server did refuse connections (HTTP 503, FTP 421): the run met the
    # limit, and then took fewer transfers at once instead of asking again for
    # every file. (Pure-FTPd answers every refusal 421 but logs only its first.)
    assert 1 <= server.refused_connections() < len(sizes), server.log.read_text()[-3000:]


def test_many_files_come_over_a_few_kept_connections(wine, tmp_path, dist, deployed):
    server, protocol = deployed
    sizes = [3000 + 97 * number for number in range(40)] + [3 << 20]
    update = Update(tmp_path, releases_of_changed_files(tmp_path, dist, sizes), server.root)
    readable_by_everyone(server.root)
    assert update.run(wine, protocol, server.port, anonymous=True)[-1] == SUCCEEDED
    assert_installation_equals_new_release(update)
    log = server.log.read_text()[-3000:]
    if protocol == "http://":
        # The 41 files over no more than the 4 connections of the transfers at
        # once. (Over loopback a small file often arrives whole before libcurl
        # starts the next transfer, which then takes the same connection: that
        # the transfers overlap shows against the server that allows one.)
        assert len(server.requests("/share/")) >= len(sizes), log
        assert server.connections_served("/share/") <= 4, log
    else:
        # More than one session and at most 8, each kept for many files; the
        # session of the run's first requests may be one more.
        assert 1 < server.connections_served() <= 8 + 1, log


# A busy server -----------------------------------------------------------------

SERVER_BUSY = 156


@pytest.mark.parametrize("protocol", ["http://", "ftp://"])
def test_a_busy_server_ends_the_run_at_once_and_is_left_alone_until_it_said(wine, tmp_path, releases, http_server,
                                                                           ftp_server, protocol):
    served = http_server if protocol == "http://" else ftp_server
    update = Update(tmp_path, releases, served.root)
    # HTTP asks two minutes; FTP's 421 asks nothing, so the first backoff holds: 7.5 to 15 minutes.
    served.faults.busy = "120" if protocol == "http://" else True
    started = time.time()
    assert update.run(wine, protocol, served.port)[-1] == SERVER_BUSY
    assert time.time() - started < 30, "the run waited for the busy server"
    if protocol == "http://":
        assert len(http_server.requests) == 1, "asked again after the busy answer"
    else:
        assert ftp_server.record.logins == 0
    until = int((update.work / "busy.until").read_text())
    low, high = (120, 120) if protocol == "http://" else (450, 900)
    assert started + low - 1 <= until <= time.time() + high + 1
    assert (update.work / "busy.answers").read_text() == "1"
    # Once it answers again, its busy answers are forgotten.
    served.faults.busy = None if protocol == "http://" else False
    assert update.run(wine, protocol, served.port) == FULL_RUN
    assert not (update.work / "busy.until").exists() and not (update.work / "busy.answers").exists()


# The signed pointer: a check that costs almost nothing, and staged rollout ---------

def test_an_up_to_date_check_moves_at_most_two_kilobytes(wine, tmp_path, releases, nginx_or_vsftpd):
    server, protocol = nginx_or_vsftpd
    update = Update(tmp_path, releases, server.root)
    readable_by_everyone(server.root)
    assert update.run(wine, protocol, server.port, anonymous=True) == FULL_RUN
    updated = len(server.log_lines())
    assert update.run(wine, protocol, server.port, anonymous=True)[-1] == ALREADY_LATEST
    check = server.log_lines()[updated:]
    assert 0 < server.bytes_sent(check) <= 2048, check
    assert not any("release.manifest" in line for line in check), check


def repoint(tree: Path, *options: str) -> None:
    subprocess.run([str(PUBLISH), "repoint", "--tree", str(tree), "--key", str(DEVELOPMENT_KEY), *options],
                   check=True, capture_output=True, timeout=60)


def test_a_halted_release_reaches_no_automatic_run_and_every_manual_one(wine, tmp_path, releases, http_server):
    update = Update(tmp_path, releases, http_server.root)
    repoint(update.tree, "--rollout", "0")
    assert update.run(wine, "http://", http_server.port, "auto")[-1] == ALREADY_LATEST
    assert not any(request.endswith("/release.manifest") for request in http_server.requests), http_server.requests
    # The user's own run takes it.
    assert update.run(wine, "http://", http_server.port) == FULL_RUN
    assert_installation_equals_new_release(update)


def test_each_run_that_tried_the_release_reports_how_it_ended_and_the_vendor_counts_them(wine, tmp_path, releases,
                                                                                        nginx_or_vsftpd):
    server, protocol = nginx_or_vsftpd
    update = Update(tmp_path, releases, server.root)
    repoint(update.tree, "--report", "/updates/report")
    readable_by_everyone(server.root)
    # One run whose download fails (a listed file with other bytes), one that installs, one with nothing to try.
    changed = update.tree / "program" / "corvane.exe"
    whole = changed.read_bytes()
    changed.write_bytes(whole[:-1] + bytes([whole[-1] ^ 1]))
    assert update.run(wine, protocol, server.port, anonymous=True)[-1] == DOWNLOAD_FAILED
    changed.write_bytes(whole)
    assert update.run(wine, protocol, server.port, anonymous=True) == FULL_RUN
    assert update.run(wine, protocol, server.port, anonymous=True)[-1] == ALREADY_LATEST
    reports = [line for line in server.log_lines() if "/updates/report?" in line]
    if protocol == "ftp://":
        assert reports == [], "an FTP server is sent no report"
        return
    assert [re.search(r"GET (\S+)", line).group(1) for line in reports] == [
        "/updates/report?from=4.0&to=5.0&status=download-failed&protocol=http",
        "/updates/report?from=4.0&to=5.0&status=success&protocol=http",
    ]
    summary = subprocess.run([str(PUBLISH), "report", "--log", str(server.log)], capture_output=True, text=True,
                             check=True, timeout=60).stdout
    assert summary.splitlines()[:3] == ["release 5.0: 2 runs, 50.0% failed", "  success                1",
                                         "  download-failed        1"], summary
