"""HTTP transfers go through the proxy that the system's internet settings name,
as Windows' own programs find it, with tinyproxy as the proxy; FTP goes direct,
and the environment's proxy variables decide nothing.

The settings are written as Internet Options writes them: the values WinINet
reads (ProxyEnable, ProxyServer, ProxyOverride, AutoConfigURL) and the blob
that WinHTTP reads (Connections\\DefaultConnectionSettings): Wine's WinHTTP
reads the blob alone."""

from __future__ import annotations

import struct
from collections.abc import Iterator
from pathlib import Path

import pytest

from conftest import Wine, windows_path
from deployed import Tinyproxy
from servers import FTP_PASSWORD, FTP_USER, HttpServer

CONTENT = bytes(range(256)) * 40
SETTINGS_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
CONNECTIONS_KEY = SETTINGS_KEY + r"\Connections"
# The flags of the blob: direct connections allowed, a manual proxy, a script, detection.
DIRECT, MANUAL_PROXY, SCRIPT, DETECT = 1, 2, 4, 8
SETTINGS_VERSION = 0x46  # the blob's first field, which WinHTTP checks
# Stands for the proxy's "127.0.0.1:PORT" in the settings of the cases.
PROXY = "{proxy}"


def connection_settings(proxy_server: str, bypass: str, script_url: str) -> bytes:
    """The fields of DefaultConnectionSettings that WinHTTP reads: the version, a
    change counter, the flags, then the proxy list, the bypass list and the
    script's URL, each after its length."""
    flags = DIRECT | (MANUAL_PROXY if proxy_server else 0) | (SCRIPT if script_url else 0)
    blob = struct.pack("<III", SETTINGS_VERSION, 1, flags)
    for text in (proxy_server, bypass, script_url):
        blob += struct.pack("<I", len(text)) + text.encode("ascii")
    return blob


def reg_text(*lines: str) -> str:
    return "Windows Registry Editor Version 5.00\r\n\r\n" + "\r\n".join(lines) + "\r\n"


class InternetSettings:
    """The current user's internet settings in the shared prefix: kept at the
    start, changed by the test, put back exactly at the end."""

    def __init__(self, wine: Wine, folder: Path):
        self._wine = wine
        self._folder = folder
        folder.mkdir()
        self._kept = self._export("kept.reg")

    def name(self, proxy_server: str = "", bypass: str = "", script_url: str = "") -> None:
        """Names a manual proxy ("" for none) with its bypass list, and a script."""
        def text(value: str) -> str:
            return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
        blob = ",".join(f"{byte:02x}" for byte in connection_settings(proxy_server, bypass, script_url))
        self._import("named.reg", reg_text(
            f"[{SETTINGS_KEY}]", f'"ProxyEnable"=dword:{int(bool(proxy_server)):08x}',
            f'"ProxyServer"={text(proxy_server)}', f'"ProxyOverride"={text(bypass)}',
            f'"AutoConfigURL"={text(script_url)}' if script_url else '"AutoConfigURL"=-',
            "", f"[{CONNECTIONS_KEY}]", f'"DefaultConnectionSettings"=hex:{blob}'))

    def restore(self) -> None:
        self._import("cleared.reg", reg_text(
            f"[{SETTINGS_KEY}]", '"ProxyEnable"=-', '"ProxyServer"=-', '"ProxyOverride"=-', '"AutoConfigURL"=-',
            "", f"[-{CONNECTIONS_KEY}]"))
        self._reg("import", windows_path(self._kept))
        assert self._export("restored.reg").read_bytes() == self._kept.read_bytes(), "the settings were not restored"

    def _export(self, name: str) -> Path:
        path = self._folder / name
        self._reg("export", SETTINGS_KEY, windows_path(path), "/y")
        return path

    def _import(self, name: str, text: str) -> None:
        path = self._folder / name
        path.write_text(text)
        self._reg("import", windows_path(path))

    def _reg(self, *arguments: str) -> None:
        result = self._wine.run(Path("reg"), *arguments, timeout=120)
        assert result.returncode == 0, f"reg {' '.join(arguments)}: {result.stderr}"


@pytest.fixture
def internet_settings(wine: Wine, tmp_path: Path) -> Iterator[InternetSettings]:
    settings = InternetSettings(wine, tmp_path / "settings")
    try:
        yield settings
    finally:
        settings.restore()


@pytest.fixture
def proxy(tmp_path: Path) -> Iterator[Tinyproxy]:
    server = Tinyproxy(tmp_path / "proxy").start()
    try:
        yield server
    finally:
        server.stop()


@pytest.fixture
def proxy_environment(wine: Wine, proxy: Tinyproxy) -> Iterator[None]:
    """The proxy variables that libcurl reads, all naming the proxy (Windows
    reads their names in any letter case)."""
    names = ["http_proxy", "ftp_proxy", "all_proxy"]
    kept = {name: wine.environment.get(name) for name in names}
    wine.environment.update({name: f"http://127.0.0.1:{proxy.port}" for name in names})
    try:
        yield
    finally:
        for name, value in kept.items():
            if value is None:
                wine.environment.pop(name)
            else:
                wine.environment[name] = value


def publish(root: Path, *names: str) -> None:
    for name in names:
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(CONTENT + name.encode())


FILES = ["/update/a.bin", "/update/b.bin", "/update/c.bin"]


def fetch_update_files(netprobe, protocol: str, server, local: Path, **options) -> None:
    """Fetches FILES over one connection object, each with its own content."""
    publish(server.root, *(path.lstrip("/") for path in FILES))
    gets = [f"get:{Path(path).name}={windows_path(local / Path(path).name)}" for path in FILES]
    assert netprobe.run(protocol, str(server.port), "cd:/update", *gets, **options) == ["true"] * (1 + len(FILES))
    for path in FILES:
        assert (local / Path(path).name).read_bytes() == CONTENT + path.lstrip("/").encode()


def assert_route(http_server, proxy: Tinyproxy, via_proxy: bool) -> None:
    """The files' requests reached the server, every one through the proxy or none."""
    files = [(path, headers) for path, headers in zip(http_server.requests, http_server.headers) if path in FILES]
    assert sorted(path for path, _ in files) == FILES
    proxied = [f"http://127.0.0.1:{http_server.port}{path}" for path, _ in files]
    assert sorted(proxy.requests()) == (sorted(proxied) if via_proxy else [])
    # tinyproxy names itself in the requests it forwards.
    assert [("tinyproxy" in headers.get("Via", "")) for _, headers in files] == [via_proxy] * len(files)


@pytest.mark.parametrize("proxy_server, bypass, via_proxy", [
    (PROXY, "<local>", True),
    (f"http={PROXY};https=127.0.0.1:9", "", True),
    (PROXY, "*.example.com 127.0.0.1", False),
    (PROXY, "<local>;127.0.0.*", False),
    ("ftp=" + PROXY, "", False),
], ids=["one proxy, <local> is not 127.0.0.1", "proxy per scheme", "address bypassed", "wildcard bypassed",
        "no proxy for http"])
def test_http_goes_through_the_proxy_the_settings_name(netprobe, http_server, proxy, internet_settings, tmp_path,
                                                       proxy_server, bypass, via_proxy):
    internet_settings.name(proxy_server.format(proxy=f"127.0.0.1:{proxy.port}"), bypass)
    fetch_update_files(netprobe, "http://", http_server, tmp_path)
    assert_route(http_server, proxy, via_proxy)


@pytest.mark.parametrize("script, manual_proxy, via_proxy", [
    (f'return "PROXY {PROXY}; DIRECT";', "", True),
    ('return "DIRECT";', PROXY, False),
    (None, PROXY, True),
], ids=["script names the proxy", "script goes direct over the manual proxy", "missing script, manual proxy"])
def test_automatic_configuration_script_decides(netprobe, http_server, proxy, internet_settings, tmp_path,
                                                script, manual_proxy, via_proxy):
    address = f"127.0.0.1:{proxy.port}"
    if script is not None:
        body = "function FindProxyForURL(url, host) {\n    " + script.format(proxy=address) + "\n}\n"
        (http_server.root / "proxy.pac").write_text(body)
    internet_settings.name(manual_proxy.format(proxy=address), "",
                           f"http://127.0.0.1:{http_server.port}/proxy.pac")
    fetch_update_files(netprobe, "http://", http_server, tmp_path)
    # The script was asked for once, directly.
    assert http_server.requests.count("/proxy.pac") == 1
    assert_route(http_server, proxy, via_proxy)


def test_redirect_to_a_mirror_is_decided_for_the_mirror(netprobe, http_server, proxy, internet_settings, tmp_path):
    mirror = HttpServer(tmp_path / "mirror-root")
    mirror.root.mkdir()
    mirror.start()
    try:
        publish(mirror.root, "moved/a.bin")
        publish(http_server.root, "update/b.bin")
        http_server.faults.redirect["/update/a.bin"] = f"http://127.0.0.1:{mirror.port}/moved/a.bin"
        (http_server.root / "proxy.pac").write_text(
            "function FindProxyForURL(url, host) {\n"
            f'    return url.indexOf(":{mirror.port}/") >= 0 ? "DIRECT" : "PROXY 127.0.0.1:{proxy.port}";\n}}\n')
        internet_settings.name(script_url=f"http://127.0.0.1:{http_server.port}/proxy.pac")
        assert netprobe.run("http://", str(http_server.port), "cd:/update", f"get:a.bin={windows_path(tmp_path / 'a')}",
                            f"get:b.bin={windows_path(tmp_path / 'b')}") == ["true", "true", "true"]
        assert (tmp_path / "a").read_bytes() == CONTENT + b"moved/a.bin"
        assert mirror.requests == ["/moved/a.bin"] and "Via" not in mirror.headers[0]
        server = f"http://127.0.0.1:{http_server.port}"
        assert proxy.requests() == [f"{server}/update/a.bin", f"{server}/update/b.bin"]
    finally:
        mirror.stop()


def test_ftp_goes_direct_whatever_names_a_proxy(netprobe, ftp_server, proxy, internet_settings, proxy_environment,
                                               tmp_path):
    internet_settings.name(f"127.0.0.1:{proxy.port}", "")
    fetch_update_files(netprobe, "ftp://", ftp_server, tmp_path, user=FTP_USER, password=FTP_PASSWORD)
    assert sorted(ftp_server.record.retr) == FILES
    assert proxy.requests() == []


def test_http_ignores_the_environments_proxy_variables(netprobe, http_server, proxy, internet_settings,
                                                      proxy_environment, tmp_path):
    internet_settings.name()
    fetch_update_files(netprobe, "http://", http_server, tmp_path)
    assert_route(http_server, proxy, via_proxy=False)
