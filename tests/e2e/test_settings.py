"""The server settings dialog of a manual start, end to end: typed into and
pressed like a user would, against the real FTP server of the transfer tests.

Each test installs morvex.exe with data folders of its own; its upversion.ini
names an online server that nothing serves, so a confirmed run ends by itself
(or with the test).
"""

from __future__ import annotations

import configparser
import shutil
import uuid
from pathlib import Path

import pytest

from conftest import DialogDriver, wait_for
from servers import FTP_PASSWORD, FTP_USER, closed_port

SETTINGS = "版本存放路径"
OK, CANCEL, MESSAGE_OK = "确定(O)", "取消(C)", "确定"
ONLINE, SPECIFIED, REMEMBER = "连接Tarnvel在线升级服务器(S)", "连接指定服务器(T)", "记住密码(R)"

ONLINE_RADIO, SPECIFIED_RADIO = 1001, 1002
HOST, USER, PASSWORD, DIRECTORY, REMEMBER_BOX, PORT = 1006, 1007, 1008, 1009, 1010, 1011
# Labels and entries of a specified server, in the order the dialog enables them.
SERVER_FIELDS = [1012, HOST, 1016, PORT, 1013, USER, 1014, PASSWORD, REMEMBER_BOX, 1015, DIRECTORY]

HOST_EMPTY = "“主机”项为空"
HOST_INVALID = "“主机”项不合法。支持http和ftp协议。"
PASSWORD_WITHOUT_USER = "“用户”项为空，“密码”项非空。"
DIRECTORY_INVALID = "似乎“路径”项不合法。"
PORT_INVALID = "“端口”项不是数字或不在有效范围（从0 到65535）。不确定，请留空使用默认值。"
CANNOT_CONNECT = "不能连接到主机。"
CANNOT_ENTER_DIRECTORY = "不能访问指定目录"


class Installation:
    """morvex.exe in a suite folder, with data folders named for this test."""

    def __init__(self, root: Path, dist: Path, prefix: Path):
        self.profile = f"morvex-settings-{uuid.uuid4().hex[:12]}"
        self.program = root / "suite" / "program"
        self.program.mkdir(parents=True)
        shutil.copy(dist / "morvex.exe", self.program / "morvex.exe")
        (self.program / "bootstrap.ini").write_bytes(
            f"[Bootstrap]\r\nUserInstallation=$ORIGIN/{self.profile}\r\n".encode("ascii"))
        (self.program / "upversion.ini").write_bytes(
            f"[server]\r\nprotocol=http://\r\nhost=127.0.0.1\r\nport={closed_port()}\r\n"
            "directory=/update\r\n".encode("ascii"))
        roaming = next(path for path in prefix.glob("drive_c/users/*/AppData/Roaming") if path.parts[-3] != "Public")
        self.user_data = roaming / self.profile
        self.work_data = prefix / "drive_c" / "ProgramData" / self.profile
        self.custom_ini = self.user_data / "custom.ini"

    def start(self, wine):
        return wine.start(self.program / "morvex.exe", "-mod=manual")

    def store(self, text: str) -> None:
        self.user_data.mkdir(parents=True, exist_ok=True)
        self.custom_ini.write_bytes(text.encode("ascii"))

    def stored_server(self) -> dict[str, str] | None:
        """Section "server" of custom.ini (the program writes it in UTF-16, so that any directory reads back;
        a test may have written it in ASCII); None without one."""
        if not self.custom_ini.exists():
            return None
        parser = configparser.ConfigParser(interpolation=None)
        data = self.custom_ini.read_bytes()
        parser.read_string(data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("gbk"))
        return dict(parser["server"]) if parser.has_section("server") else None

    def remove_data_folders(self) -> None:
        for folder in (self.user_data, self.work_data):
            shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def installation(tmp_path, dist, wine) -> Installation:
    made = Installation(tmp_path, dist, Path(wine.environment["WINEPREFIX"]))
    yield made
    wine.stop_started()
    made.remove_data_folders()


def specified_section(port: int, password: str = "") -> str:
    return (f"[server]\r\nprotocol=ftp://\r\nhost=127.0.0.1\r\nport={port}\r\nuser={FTP_USER}\r\n"
            f"password={password}\r\ndirectory=/versions\r\n")


def texts(dlgdriver: DialogDriver) -> dict[int, str]:
    """The settings dialog's control texts by id."""
    dialog = dlgdriver.window(dlgdriver.wait(SETTINGS).hwnd)
    return {control.id: control.text for control in dialog.controls}


def enabled_fields(dlgdriver: DialogDriver) -> list[bool]:
    return [dlgdriver.state(SETTINGS, control)[0] for control in SERVER_FIELDS]


def type_entries(dlgdriver: DialogDriver, entries: dict[int, str]) -> None:
    for control, text in entries.items():
        dlgdriver.type(SETTINGS, control, text)


def assert_refused_with(dlgdriver: DialogDriver, message: str, while_shown=lambda: None) -> None:
    """OK shows `message` in an error box without a caption; the dialog stays open."""
    dlgdriver.press(SETTINGS, OK)
    box = dlgdriver.wait(message)
    assert box.title == ""
    while_shown()
    dlgdriver.press(message, MESSAGE_OK)
    dlgdriver.gone(message)
    dlgdriver.wait(SETTINGS, timeout_ms=2000)


def test_online_server_closes_at_once_and_forgets_the_stored_server(wine, dlgdriver, installation) -> None:
    installation.store(specified_section(2121).replace("host=127.0.0.1", "host=not a url"))
    installation.start(wine)
    dlgdriver.wait(SETTINGS)
    assert dlgdriver.state(SETTINGS, SPECIFIED_RADIO) == (True, True)
    assert enabled_fields(dlgdriver) == [True] * len(SERVER_FIELDS)

    dlgdriver.click(SETTINGS, ONLINE)
    assert enabled_fields(dlgdriver) == [False] * len(SERVER_FIELDS)
    dlgdriver.press(SETTINGS, OK)
    dlgdriver.gone(SETTINGS, timeout_ms=3000)
    assert installation.stored_server() is None


def test_each_check_in_its_order_keeps_the_dialog_open(wine, dlgdriver, installation, ftp_server,
                                                       screenshot) -> None:
    closed = closed_port()
    installation.start(wine)
    dlgdriver.click(SETTINGS, SPECIFIED)
    # Letters in the port entry from the start: they are refused only once host
    # and directory have been accepted.
    dlgdriver.type(SETTINGS, PORT, "ftp")
    steps = [
        ({}, HOST_EMPTY),
        ({HOST: "ftp://127.0.0.1/update"}, HOST_INVALID),
        ({HOST: "gopher://127.0.0.1"}, HOST_INVALID),
        ({HOST: "127.0.0.1"}, HOST_INVALID),
        ({HOST: f" ftp://127.0.0.1:{closed}/ ", PASSWORD: FTP_PASSWORD}, PASSWORD_WITHOUT_USER),
        ({USER: FTP_USER, DIRECTORY: "d" * 2100}, DIRECTORY_INVALID),
        ({DIRECTORY: "missing"}, PORT_INVALID),
        ({PORT: ""}, CANNOT_CONNECT),  # the closed port that the host names
        ({PORT: str(ftp_server.port)}, CANNOT_ENTER_DIRECTORY),
    ]
    for number, (entries, message) in enumerate(steps):
        type_entries(dlgdriver, entries)
        assert_refused_with(dlgdriver, message, lambda: screenshot(f"step-{number}"))

    # The controls keep what was typed; nothing was stored.
    assert texts(dlgdriver)[HOST] == f" ftp://127.0.0.1:{closed}/ "
    assert installation.stored_server() is None
    assert ftp_server.record.cwd == ["/missing"]


@pytest.mark.parametrize("remember, port_in_host, directory",
                         [(True, False, "versions"), (False, True, "版本 5.1"), (False, False, "업데이트 ü")],
                         ids=["password remembered", "port in the host, a Chinese directory",
                              "a directory outside the ANSI code page"])
def test_specified_ftp_server_is_tried_stored_and_shown_again(wine, dlgdriver, installation, ftp_server,
                                                              remember, port_in_host, directory, screenshot) -> None:
    (ftp_server.root / directory).mkdir()
    port = ftp_server.port
    updater = installation.start(wine)
    dlgdriver.click(SETTINGS, SPECIFIED)
    type_entries(dlgdriver, {
        HOST: f"ftp://127.0.0.1:{port}/" if port_in_host else "ftp://127.0.0.1/",
        PORT: "" if port_in_host else str(port),
        USER: FTP_USER, PASSWORD: FTP_PASSWORD, DIRECTORY: directory,
    })
    if remember:
        dlgdriver.click(SETTINGS, REMEMBER)
    dlgdriver.press(SETTINGS, OK)
    dlgdriver.gone(SETTINGS)

    # The port that the host named is kept, so that the run uses the server just tried.
    assert installation.stored_server() == {
        "protocol": "ftp://", "host": "127.0.0.1", "port": str(port),
        "user": FTP_USER, "password": FTP_PASSWORD if remember else "", "directory": f"/{directory}",
    }
    # Tried once by the dialog, then used by the run, with the typed password either way.
    assert wait_for(lambda: ftp_server.record.cwd[:2] == [f"/{directory}", f"/{directory}"], timeout=30), \
        ftp_server.record
    assert ftp_server.record.users[:2] == [FTP_USER, FTP_USER]

    updater.kill()
    updater.wait(timeout=30)
    installation.start(wine)
    shown = texts(dlgdriver)
    screenshot("reopened")
    assert dlgdriver.state(SETTINGS, SPECIFIED_RADIO) == (True, True)
    assert dlgdriver.state(SETTINGS, ONLINE_RADIO) == (True, False)
    assert dlgdriver.state(SETTINGS, REMEMBER_BOX) == (True, remember)
    assert (shown[HOST], shown[USER], shown[PASSWORD], shown[DIRECTORY]) == \
        ("ftp://127.0.0.1", FTP_USER, FTP_PASSWORD if remember else "", f"/{directory}")


@pytest.mark.parametrize("scheme, port", [("http", ""), ("https", ""), ("https", "8443")])
def test_http_and_https_servers_are_accepted_without_being_asked(wine, dlgdriver, installation, scheme, port,
                                                                 screenshot) -> None:
    installation.start(wine)
    dlgdriver.click(SETTINGS, SPECIFIED)
    type_entries(dlgdriver, {HOST: f"{scheme}://no-such-host.invalid", PORT: port, DIRECTORY: "/update/5.0"})
    screenshot(f"{scheme}{port}")
    dlgdriver.press(SETTINGS, OK)
    dlgdriver.gone(SETTINGS)
    assert installation.stored_server() == {
        "protocol": f"{scheme}://", "host": "no-such-host.invalid", "port": port, "user": "", "password": "",
        "directory": "/update/5.0",
    }


def test_second_manual_start_raises_the_dialog(wine, dlgdriver, installation) -> None:
    updater = installation.start(wine)
    dialog = dlgdriver.wait(SETTINGS)
    # Without a stored server the dialog opens on the online server.
    assert dlgdriver.state(SETTINGS, ONLINE_RADIO) == (True, True)
    assert enabled_fields(dlgdriver) == [False] * len(SERVER_FIELDS)

    wine.start(Path(wine.environment["WINEPREFIX"]) / "drive_c" / "windows" / "notepad.exe")
    assert wait_for(lambda: dlgdriver.foreground() != dialog.hwnd, timeout=20), "the other program did not come forward"
    second = installation.start(wine)
    assert second.wait(timeout=30) == 0
    assert wait_for(lambda: dlgdriver.foreground() == dialog.hwnd, timeout=10), "the settings stayed behind"
    assert updater.poll() is None


def test_cancel_ends_the_start_and_leaves_custom_ini_alone(wine, dlgdriver, installation) -> None:
    installation.store(specified_section(2121, password="kept") + "[other]\r\nkey=value\r\n")
    before = installation.custom_ini.read_bytes()
    updater = installation.start(wine)
    dlgdriver.type(SETTINGS, HOST, "ftp://changed.example")
    dlgdriver.click(SETTINGS, ONLINE)
    dlgdriver.press(SETTINGS, CANCEL)
    assert updater.wait(timeout=30) == 0
    assert installation.custom_ini.read_bytes() == before
