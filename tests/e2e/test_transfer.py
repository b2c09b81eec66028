"""The transfer layer against real FTP and HTTP servers, faults included."""

from __future__ import annotations

import time
from pathlib import Path

import pytest

from conftest import windows_path
from servers import FTP_PASSWORD, FTP_USER, EndlessReplyServer, HttpServer, closed_port

CONTENT = bytes(range(256)) * 40  # 10 KiB, every byte value
SHORT_WAIT_MS = 300               # in place of the programs' 10 s before a reconnect


@pytest.fixture
def local(tmp_path: Path) -> Path:
    """The folder the probe downloads into."""
    folder = tmp_path / "local"
    folder.mkdir()
    return folder


def publish(root: Path, name: str, content: bytes = CONTENT) -> None:
    path = root / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)


def ftp(netprobe, server, *operations, **options):
    options.setdefault("user", FTP_USER)
    options.setdefault("password", FTP_PASSWORD)
    return netprobe.run("ftp://", str(server.port), *operations, **options)


def get(remote: str, local: Path) -> str:
    return f"get:{remote}={windows_path(local)}"


# FTP -------------------------------------------------------------------------

def test_ftp_missing_file_fails_at_once_without_reconnecting(netprobe, ftp_server, local):
    started = time.monotonic()
    assert ftp(netprobe, ftp_server, get("missing.bin", local / "m.bin")) == ["false"]
    # The programs' reconnects wait ten seconds each.
    assert time.monotonic() - started < 8
    assert ftp_server.record.logins == 1
    # Asked once: by its size or by the fetch itself.
    assert ftp_server.record.commands["SIZE"] + len(ftp_server.record.retr) == 1


def test_ftp_partial_file_is_continued_where_it_broke_off(netprobe, ftp_server, local):
    publish(ftp_server.root, "big.bin", CONTENT * 20)
    (local / "b.bin.part").write_bytes((CONTENT * 20)[:12345])
    assert ftp(netprobe, ftp_server, get("big.bin", local / "b.bin")) == ["true"]
    assert ftp_server.record.commands["REST"] == 1
    assert (local / "b.bin").read_bytes() == CONTENT * 20
    assert not (local / "b.bin.part").exists()


def test_ftp_download_in_a_directory_with_nested_names(netprobe, ftp_server, local):
    publish(ftp_server.root, "update/program/upversion.ini", b"[version]\r\nupdater=2\r\n")
    publish(ftp_server.root, "update/share/fonts/a.bin")
    results = ftp(netprobe, ftp_server, "connected", "cd:/update/program", get("upversion.ini", local / "u.ini"),
                  "cd:/update", get("share/fonts/a.bin", local / "a.bin"), "dir")
    assert results == ["true", "true", "true", "true", "true", "/update"]
    assert (local / "u.ini").read_bytes() == b"[version]\r\nupdater=2\r\n"
    assert (local / "a.bin").read_bytes() == CONTENT
    assert ftp_server.record.logins == 1


def test_ftp_anonymous_login(netprobe, ftp_server, local):
    publish(ftp_server.root, "file.bin")
    assert ftp(netprobe, ftp_server, get("file.bin", local / "f.bin"), user="", password="") == ["true"]
    assert (local / "f.bin").read_bytes() == CONTENT


def test_ftp_change_dir_sends_one_command_per_new_directory(netprobe, ftp_server):
    (ftp_server.root / "update").mkdir()
    results = ftp(netprobe, ftp_server, "cd:/.", "cd:/update", "cd:/update", "dir")
    assert results == ["true", "true", "true", "/update"]
    assert ftp_server.record.cwd == ["/update"]


def test_ftp_change_to_a_missing_directory_fails_at_once(netprobe, ftp_server):
    started = time.monotonic()
    results = ftp(netprobe, ftp_server, "cd:/missing", "dir", reconnect_wait_ms=20000)
    assert results == ["false", "/."]
    assert ftp_server.record.commands["CWD"] == 1
    assert ftp_server.record.logins == 1
    assert time.monotonic() - started < 15


def test_ftp_dropped_connection_is_healed_by_one_reconnect(netprobe, ftp_server, local):
    publish(ftp_server.root, "update/file.bin")
    ftp_server.faults.drop_at_retr = 1
    results = ftp(netprobe, ftp_server, "cd:/update", get("file.bin", local / "f.bin"),
                  reconnect_wait_ms=SHORT_WAIT_MS)
    assert results == ["true", "true"]
    assert (local / "f.bin").read_bytes() == CONTENT
    assert ftp_server.record.logins == 2
    # Asked again by its whole path on the new connection.
    assert ftp_server.record.retr == ["/update/file.bin", "/update/file.bin"]


def test_ftp_connection_dropped_at_a_directory_change_is_healed(netprobe, ftp_server):
    (ftp_server.root / "update").mkdir()
    ftp_server.faults.drop_at_cwd = 1
    results = ftp(netprobe, ftp_server, "cd:/update", "dir", reconnect_wait_ms=SHORT_WAIT_MS)
    assert results == ["true", "/update"]
    assert ftp_server.record.logins == 2


def test_ftp_connection_dropped_at_every_fetch_leads_to_three_reconnects_then_false(netprobe, ftp_server, local):
    publish(ftp_server.root, "update/file.bin")
    ftp_server.faults.drop_at_retr = 100
    results = ftp(netprobe, ftp_server, "cd:/update", get("file.bin", local / "f.bin"),
                  reconnect_wait_ms=SHORT_WAIT_MS)
    assert results == ["true", "false"]
    assert ftp_server.record.logins == 4


def test_ftp_empty_transfer_of_a_file_with_content_is_fetched_again(netprobe, ftp_server, local):
    publish(ftp_server.root, "file.bin")
    ftp_server.faults.empty_retr = 2
    assert ftp(netprobe, ftp_server, get("file.bin", local / "f.bin")) == ["true"]
    assert (local / "f.bin").read_bytes() == CONTENT
    assert ftp_server.record.commands["RETR"] == 3


def test_ftp_empty_transfers_that_never_end_are_a_failure(netprobe, ftp_server, local):
    publish(ftp_server.root, "file.bin")
    ftp_server.faults.empty_retr = 100
    assert ftp(netprobe, ftp_server, get("file.bin", local / "f.bin"), reconnect_wait_ms=SHORT_WAIT_MS) == ["false"]
    assert ftp_server.record.commands["RETR"] == 6


def test_ftp_zero_byte_file_is_fetched_once(netprobe, ftp_server, local):
    publish(ftp_server.root, "empty.bin", b"")
    assert ftp(netprobe, ftp_server, get("empty.bin", local / "e.bin")) == ["true"]
    assert (local / "e.bin").read_bytes() == b""
    assert ftp_server.record.commands["RETR"] == 1


def test_ftp_server_that_cannot_be_reached(netprobe, local):
    results = netprobe.run("ftp://", str(closed_port()), "session", "connected", "cd:/update",
                           get("file.bin", local / "f.bin"), reconnect_wait_ms=SHORT_WAIT_MS)
    assert results == ["true", "false", "false", "false"]
    assert not (local / "f.bin").exists()


def test_ftp_names_outside_ascii_in_utf8_when_the_server_announces_it(netprobe, ftp_server, local):
    publish(ftp_server.root, "更新 5.1/说明.txt")
    assert ftp(netprobe, ftp_server, "cd:/更新 5.1", get("说明.txt", local / "r.txt")) == ["true", "true"]
    assert ftp_server.record.cwd == ["/更新 5.1"]
    # Asked before each request that names a path outside ASCII: the directory, then the file.
    assert ftp_server.record.commands["OPTS"] == 2
    assert (local / "r.txt").read_bytes() == CONTENT


def test_ftp_names_outside_ascii_in_the_ansi_code_page_otherwise(netprobe, ftp_server, local):
    ftp_server.faults.ansi_names = True
    publish(ftp_server.root, "更新/说明.txt")
    assert ftp(netprobe, ftp_server, "cd:/更新", get("说明.txt", local / "r.txt")) == ["true", "true"]
    assert ftp_server.record.cwd == ["/更新"]
    assert ftp_server.record.commands["OPTS"] == 0
    assert (local / "r.txt").read_bytes() == CONTENT


def test_ftp_names_cannot_carry_another_command(netprobe, ftp_server, local):
    publish(ftp_server.root, "file.bin")
    assert ftp(netprobe, ftp_server, get("file.bin\r\nDELE file.bin", local / "f.bin")) == ["false"]
    assert ftp_server.record.commands["DELE"] == 0 and ftp_server.record.retr == []


def test_ftp_passive_reply_naming_another_host_is_not_followed(netprobe, ftp_server, local):
    ftp_server.faults.passive_address = "192.0.2.1"  # reserved for documentation: nothing answers there
    publish(ftp_server.root, "file.bin")
    started = time.monotonic()
    assert ftp(netprobe, ftp_server, get("file.bin", local / "f.bin")) == ["true"]
    assert time.monotonic() - started < 8
    assert (local / "f.bin").read_bytes() == CONTENT


def test_ftp_transfer_that_ends_short_is_continued_from_where_it_broke_off(netprobe, ftp_server, local):
    publish(ftp_server.root, "big.bin", CONTENT * 20)
    ftp_server.faults.half_retr = 1
    assert ftp(netprobe, ftp_server, get("big.bin", local / "b.bin")) == ["true"]
    assert ftp_server.record.commands["RETR"] == 2 and ftp_server.record.commands["REST"] == 1
    assert (local / "b.bin").read_bytes() == CONTENT * 20


@pytest.mark.parametrize("shape", ["lines", "line", "preliminary"],
                         ids=["endless multi-line reply", "endless line", "preliminary replies without end"])
def test_ftp_reply_that_never_ends_is_given_up(netprobe, shape):
    server = EndlessReplyServer(shape).start()
    try:
        started = time.monotonic()
        assert netprobe.run("ftp://", str(server.port), "connected") == ["false"]
        # Within the 20 s bound of a reply, or sooner.
        assert time.monotonic() - started < 30
    finally:
        server.stop()


# HTTP ------------------------------------------------------------------------

def http(netprobe, server, *operations, protocol="http://"):
    return netprobe.run(protocol, str(server.port), *operations)


def test_http_download_with_nested_names_and_backslashes(netprobe, http_server, local):
    publish(http_server.root, "update/program/sub/notes.txt", b"notes")
    publish(http_server.root, "update/share/fonts/a.bin")
    results = http(netprobe, http_server, "cd:/update/program", get("sub/notes.txt", local / "n.txt"),
                   "cd:/update", get("share\\fonts\\a.bin", local / "a.bin"))
    assert results == ["true", "true", "true", "true"]
    assert http_server.requests == ["/update/program/sub/notes.txt", "/update/share/fonts/a.bin"]
    assert (local / "n.txt").read_bytes() == b"notes"
    assert (local / "a.bin").read_bytes() == CONTENT


def test_http_change_dir_always_succeeds_and_sends_nothing(netprobe, http_server):
    assert http(netprobe, http_server, "cd:/missing", "dir", "cd:/other/dir", "dir") == \
        ["true", "/missing", "true", "/other/dir"]
    assert http_server.requests == []


@pytest.mark.parametrize("status", [404, 500, 302])
def test_http_error_status_leaves_no_local_file(netprobe, http_server, local, status):
    publish(http_server.root, "file.bin")
    http_server.faults.status["/update/file.bin"] = status
    assert http(netprobe, http_server, "cd:/update", get("file.bin", local / "f.bin")) == ["true", "false"]
    assert not (local / "f.bin").exists()


def test_http_missing_file_is_a_failure(netprobe, http_server, local):
    assert http(netprobe, http_server, get("missing.bin", local / "m.bin")) == ["false"]
    assert http_server.requests == ["/./missing.bin"]
    assert not (local / "m.bin").exists()


def test_http_empty_body_gives_an_empty_file(netprobe, http_server, local):
    publish(http_server.root, "file.bin")
    http_server.faults.empty.add("/file.bin")
    assert http(netprobe, http_server, "cd:", get("file.bin", local / "f.bin")) == ["true", "true"]
    assert (local / "f.bin").read_bytes() == b""


def test_http_every_download_asks_the_server(netprobe, http_server, local):
    publish(http_server.root, "upversion.ini", b"old")
    assert http(netprobe, http_server, "cd:", get("upversion.ini", local / "1.ini")) == ["true", "true"]
    publish(http_server.root, "upversion.ini", b"new")
    assert http(netprobe, http_server, "cd:", get("upversion.ini", local / "2.ini")) == ["true", "true"]
    assert (local / "2.ini").read_bytes() == b"new"
    assert http_server.requests == ["/upversion.ini", "/upversion.ini"]


@pytest.mark.parametrize("stall_seconds", [40, 1], ids=["stalls past the time-out", "breaks off"])
def test_http_body_that_stops_halfway_is_resumed_where_it_broke_off(netprobe, http_server, local, stall_seconds):
    publish(http_server.root, "big.bin", CONTENT * 20)
    http_server.faults.stall["/big.bin"] = stall_seconds
    started = time.monotonic()
    assert http(netprobe, http_server, "cd:", get("big.bin", local / "b.bin")) == ["true", "false"]
    assert time.monotonic() - started < 35
    # The part that arrived waits beside the file; the next request asks for the rest.
    part = (local / "b.bin.part").stat().st_size
    assert 0 < part < len(CONTENT * 20) and not (local / "b.bin").exists()
    assert http(netprobe, http_server, "cd:", get("big.bin", local / "b.bin")) == ["true", "true"]
    assert http_server.headers[-1]["Range"] == f"bytes={part}-"
    assert (local / "b.bin").read_bytes() == CONTENT * 20
    assert not (local / "b.bin.part").exists()


def test_http_redirect_to_another_port_is_followed_and_later_requests_go_to_the_server(netprobe, http_server,
                                                                                      local, tmp_path):
    mirror = HttpServer(tmp_path / "mirror")
    (tmp_path / "mirror").mkdir()
    mirror.start()
    try:
        publish(mirror.root, "moved/upversion.ini", b"from the mirror")
        publish(http_server.root, "update/code_list.txt", b"from the server")
        http_server.faults.redirect["/update/upversion.ini"] = f"http://127.0.0.1:{mirror.port}/moved/upversion.ini"
        assert http(netprobe, http_server, "cd:/update", get("upversion.ini", local / "u.ini"),
                    get("code_list.txt", local / "c.txt")) == ["true", "true", "true"]
        assert (local / "u.ini").read_bytes() == b"from the mirror"
        assert (local / "c.txt").read_bytes() == b"from the server"
        assert http_server.requests == ["/update/upversion.ini", "/update/code_list.txt"]
        assert mirror.requests == ["/moved/upversion.ini"]
    finally:
        mirror.stop()


def test_http_redirects_end_after_five(netprobe, http_server, local):
    http_server.faults.redirect["/loop"] = "/loop"
    assert http(netprobe, http_server, "cd:", get("loop", local / "l.bin")) == ["true", "false"]
    assert http_server.requests == ["/loop"] * 6


def test_http_slow_body_that_keeps_pace_arrives(netprobe, http_server, local):
    publish(http_server.root, "slow.bin", CONTENT * 4)  # 40 KiB at 16 KiB/s
    http_server.faults.trickle["/slow.bin"] = 16 * 1024
    assert http(netprobe, http_server, "cd:", get("slow.bin", local / "s.bin")) == ["true", "true"]
    assert (local / "s.bin").read_bytes() == CONTENT * 4


def test_http_path_outside_ascii_and_the_agent_name(netprobe, http_server, local):
    publish(http_server.root, "更新 5.1/Read Me.txt")
    assert http(netprobe, http_server, "cd:/更新 5.1", get("Read Me.txt", local / "r.txt")) == ["true", "true"]
    assert http_server.requests == ["/%E6%9B%B4%E6%96%B0%205.1/Read%20Me.txt"]
    assert http_server.headers[0]["User-Agent"].startswith("morvex/")
    assert (local / "r.txt").read_bytes() == CONTENT


def test_http_server_that_cannot_be_reached(netprobe, local):
    results = netprobe.run("http://", str(closed_port()), "session", "connected", get("file.bin", local / "f.bin"))
    assert results == ["true", "true", "false"]
    assert not (local / "f.bin").exists()


# Choice of class and port -----------------------------------------------------

def test_protocol_and_port_texts_choose_the_class_and_the_port(netprobe, ftp_server, http_server, local):
    publish(http_server.root, "h.bin")
    publish(ftp_server.root, "f.bin")
    assert netprobe.run("HTTP://", f" 0{http_server.port} ", "kind", get("h.bin", local / "h.bin")) == ["http", "true"]
    assert netprobe.run(" FTP:// ", str(ftp_server.port), "kind", get("f.bin", local / "f.bin"),
                        user=FTP_USER, password=FTP_PASSWORD) == ["ftp", "true"]
    assert netprobe.run("", str(ftp_server.port), "kind") == ["ftp"]  # written before protocols were named
    assert netprobe.run("https://", str(http_server.port), "kind") == ["http"]
    # Anything else is no protocol at all, never FTP by default.
    for protocol in ("gopher://", "http", "ftps://"):
        assert netprobe.run(protocol, str(ftp_server.port), "kind", get("f.bin", local / "f.bin")) == ["none", "none"]
