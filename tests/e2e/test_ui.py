"""The updater as its user meets it: the tray icon and the dialogs of a run, end
to end in the Wine desktop against real servers on 127.0.0.1.

Each test installs release 4.0 (or 5.0) of a small suite whose upversion.ini
names the test's server, publishes release 5.0 there, and starts the installed
morvex.exe. Its data folders have a name of their own, so that no run sees
another's records or downloads. The trace (MORVEX_TRACE) tells the tests which
step the run has reached; the dialogs are worked with dlgdriver and the tray
icon is clicked with the X pointer, as a user would.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import tempfile
import time
import uuid
from dataclasses import dataclass
from pathlib import Path

import pytest

from conftest import (DLGDRIVER, WORKERDRIVER, DialogDriver, DriverError, install_release, publish_tree, version_files,
                      wait_for, windows_path)
from servers import FTP_PASSWORD, FTP_USER, closed_port

TITLE = "TarnvelOffice"
OFFER = "检测到TarnvelOffice有更新的版本（点击“更新列表”按钮可查阅升级条目）。"
UPDATER_OFFER = "TarnvelOffice更新器有新版本可以更新"
ABANDON = "您确定放弃升级TarnvelOffice程序吗？"
DOWNLOADED = "已完成升级包下载，是否立即更新？"
PROGRESS = "正在下载升级程序:"
SUCCESS = "升级成功！"
LATEST = "您的TarnvelOffice已是最新版本。"
CANNOT_START = "不能正常开始更新。"
SERVER_SETTINGS = "版本存放路径"

OFFER_BUTTONS = ["更新列表", "升级", "退出"]
INSTALL_BUTTONS = ["立即更新", "稍后更新", "放弃更新"]
ABANDON_BUTTONS = ["确定", "取消"]

# Statuses and answers of the trace.
DOWNLOADING = 132
DOWNLOAD_SUCCEEDED = 126
INSTALLING = 149
REMOVING_OLD_FILES = 133
REPLACING_FILES = 129
UPDATE_SUCCEEDED = 152
UPDATE_LATER = 143
ALREADY_LATEST = 138
NEW_SUITE_AVAILABLE = 123
NEW_UPDATER_AVAILABLE, UPDATER_RESTARTING, UPDATE_ENDED = 116, 141, 137
NETWORK_INVALID, CANNOT_CONNECT_SERVER = 111, 112
CONTINUE, STOP, LATER = 3, 4, 5

PERCENT_CONTROL = 1020
FETCHED_CONTROL, RATE_CONTROL = 1022, 1023  # "已下载 12.3 MB / 45.6 MB", "1.2 MB/秒"
# Far from the taskbar and from every dialog, which open at its right end.
EMPTY_DESKTOP = (100, 100)
NOTICE_SECONDS = 5
# Enabled menu text is drawn black (its smoothed strokes reach far below this
# grey level); a grayed item is drawn in light grey only (about 166 here).
DARKEST_GRAYED_TEXT = 120


def write(path: Path, content: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)


def files_of(root: Path) -> dict[str, bytes]:
    """Every file under `root`, by relative path."""
    return {str(path.relative_to(root)): path.read_bytes() for path in sorted(root.rglob("*")) if path.is_file()}


def server_section(protocol: str, port: int, user: str = "", password: str = "", directory: str = "/update/5.0") -> str:
    return (f"[server]\r\nprotocol={protocol}\r\nhost=127.0.0.1\r\nport={port}\r\nuser={user}\r\n"
            f"password={password}\r\ndirectory={directory}\r\n")


class Suite:
    """Releases 4.0 and 5.0 of a small suite, 5.0's tree on the server, and an
    installation of `installed` whose upversion.ini names that server."""

    def __init__(self, tmp_path: Path, dist: Path, server_root: Path, server: str, installed: str = "4.0",
                 extra_files: int = 0, new_updater: bytes | None = None, big_file: int = 0,
                 directory: str = "/update/5.0"):
        """`new_updater`: release 5.0 publishes this updater as a newer one; `directory`: where
        on the server 5.0's tree lies (the one that `server` names)."""
        self.profile = f"morvex-ui-{uuid.uuid4().hex[:12]}"
        self.old_release, self.new_release = tmp_path / "release-4.0", tmp_path / "release-5.0"
        self.old_updater = (dist / "morvex.exe").read_bytes()
        for release, version in ((self.old_release, b"4.0"), (self.new_release, b"5.0")):
            write(release / "program" / "morvex.exe", self.old_updater)
            write(release / "program" / "bootstrap.ini",
                  f"[Bootstrap]\r\nUserInstallation=$ORIGIN/{self.profile}\r\n".encode("ascii"))
            write(release / "program" / "upversion.ini", server.encode("utf-8"))
            write(release / "program" / "corvane.exe", b"corvane " + version * 1000)
            write(release / "share" / "fonts" / "stay.ttf", b"unchanged font")
            for number in range(extra_files):
                write(release / "share" / "templates" / f"template-{number:03}.ott", b"template " + version)
        write(self.new_release / "share" / "new" / "Read Me.txt", b"new in 5.0")
        if big_file:
            write(self.new_release / "share" / "big.bin", os.urandom(big_file))
        if new_updater:
            write(self.new_release / "program" / "morvex.exe", new_updater)
        old_tree = publish_tree(self.old_release, tmp_path / "tree-4.0", "4.0")
        self.tree = publish_tree(self.new_release, server_root / directory.lstrip("/"), "5.0",
                                 updater_version="2" if new_updater else "1",
                                 previous=old_tree / "program" / "code_list.txt")
        installed_release, installed_tree = ((self.old_release, old_tree) if installed == "4.0"
                                             else (self.new_release, self.tree))
        self.program = install_release(installed_release, installed_tree, tmp_path / "suite")
        self.trace = tmp_path / "trace.txt"

    def start(self, wine, mode: str = "-mod=manual", *more: str, confirm_server: bool = True):
        """Starts the installed updater with the trace on. A manual run opens on
        the server settings, which it confirms unless told not to."""
        wine.environment["MORVEX_TRACE"] = windows_path(self.trace)
        try:
            updater = wine.start(self.program / "morvex.exe", mode, *more)
        finally:
            del wine.environment["MORVEX_TRACE"]
        if mode == "-mod=manual" and confirm_server:
            settings = DialogDriver(wine, DLGDRIVER)
            settings.press(SERVER_SETTINGS, "确定(O)")
            settings.gone(SERVER_SETTINGS)
        return updater

    def _records(self) -> list[tuple[str, int, int]]:
        """(kind, value, process) of each status and answer the trace holds."""
        if not self.trace.exists():
            return []
        # A line being written has no line end yet.
        lines = [line for line in self.trace.read_text().splitlines(keepends=True) if line.endswith("\n")]
        records = []
        for line in lines:
            # "status N progress P tick T process ID" or "answer A process ID"
            words = line.split()
            if len(words) >= 4 and words[0] in ("status", "answer") and words[-2] == "process":
                records.append((words[0], int(words[1]), int(words[-1])))
        return records

    def events(self) -> list[tuple[str, int]]:
        """("status", N) and ("answer", A) in the order the run recorded them."""
        return [(kind, value) for kind, value, _ in self._records()]

    def events_by_process(self) -> dict[int, list[tuple[str, int]]]:
        """The events of each process that recorded some, in the order they started."""
        by_process: dict[int, list[tuple[str, int]]] = {}
        for kind, value, process in self._records():
            by_process.setdefault(process, []).append((kind, value))
        return by_process

    def statuses(self) -> list[int]:
        return [value for kind, value in self.events() if kind == "status"]

    def answered(self, status: int) -> bool:
        """Whether the run has received the answer to the last publication of `status`."""
        events = self.events()
        asked = [i for i, event in enumerate(events) if event == ("status", status)]
        return bool(asked) and any(kind == "answer" for kind, _ in events[asked[-1] + 1:])

    def wait_for_answer(self, status: int, timeout: float = 60) -> None:
        assert wait_for(lambda: self.answered(status), timeout, interval=0.02), \
            f"status {status} was not answered: {self.events()}"

    def installation_files(self) -> dict[str, bytes]:
        return files_of(self.program.parent)

    def assert_updated(self) -> None:
        """The installation is release 5.0 with 5.0's version files."""
        expected = files_of(self.new_release)
        for name in version_files(self.tree):
            expected[f"program/{name}"] = (self.tree / "program" / name).read_bytes()
        assert self.installation_files() == expected

    def work_folder(self, prefix: Path) -> Path:
        """The run's working folder: its downloads and backups."""
        return prefix / "drive_c" / "ProgramData" / self.profile

    def remove_data_folders(self, prefix: Path) -> None:
        for folder in [*prefix.glob(f"drive_c/users/*/AppData/Roaming/{self.profile}"),
                       prefix / "drive_c" / "ProgramData" / self.profile]:
            shutil.rmtree(folder, ignore_errors=True)


@dataclass
class MenuReading:
    rect: tuple[int, int, int, int]
    darkest_grey: int
    # The other visible windows of the menu's program, as "CLASS TITLE".
    other_windows: list[str]


class MenuWatch:
    """`dlgdriver menu`, started before the click that opens the menu, so that
    it reads the menu the moment it is drawn."""

    def __init__(self, environment: dict[str, str], timeout_ms: int):
        self._output = tempfile.TemporaryFile()
        self._errors = tempfile.TemporaryFile()
        self._timeout = timeout_ms / 1000 + 60
        self._process = subprocess.Popen(["wine", str(DLGDRIVER), "menu", str(timeout_ms)], env=environment,
                                         stdout=self._output, stderr=self._errors)

    def reading(self) -> MenuReading:
        code = self._process.wait(timeout=self._timeout)
        self._output.seek(0)
        self._errors.seek(0)
        output = self._output.read().decode("utf-8", "replace")
        if code != 0:
            raise DriverError(f"dlgdriver menu (exit code {code}): {self._errors.read().decode('utf-8', 'replace')}")
        # LEFT TOP RIGHT BOTTOM DARKEST, then one line per other window.
        first, *others = output.splitlines()
        *rect, darkest = (int(value) for value in first.split()[:5])
        return MenuReading(tuple(rect), darkest, [" ".join(line.split("\t")[1:]) for line in others])


class UiDriver(DialogDriver):
    """dlgdriver with what the updater's tests need besides dialogs: rectangles,
    the taskbar, the tray icon, popup menus and the foreground window."""

    def __init__(self, wine, display: str):
        super().__init__(wine, DLGDRIVER)
        self._display = display

    def rect(self, text: str) -> tuple[int, int, int, int]:
        return tuple(int(value) for value in self._run("rect", text).split())

    def taskbar(self) -> tuple[int, int, int, int]:
        return tuple(int(value) for value in self._run("taskbar").split())

    def watch_menu(self, timeout_ms: int = 30000) -> MenuWatch:
        return MenuWatch(self._wine.environment, timeout_ms)

    def menu_open(self) -> bool:
        return any(window.cls == "#32768" for window in self.windows())

    def tray_point(self) -> tuple[int, int]:
        x, y = self._run("tray").split()
        return int(x), int(y)

    def click(self, point: tuple[int, int], button: int, then_to: tuple[int, int] | None = None) -> None:
        """A real click of the X pointer: the shell relays it as it would the user's.
        The pointer then moves on to `then_to`, if given."""
        moves = ["mousemove", str(point[0]), str(point[1]), "click", str(button)]
        if then_to:
            moves += ["mousemove", str(then_to[0]), str(then_to[1])]
        subprocess.run(["xdotool", *moves], env={**os.environ, "DISPLAY": self._display}, check=True, timeout=30)

    def click_tray_icon(self) -> None:
        """A left click on the icon; the pointer leaves at once, before the icon's
        tip can show and cover the corner of the dialog that opens."""
        self.click(self.tray_point(), 1, then_to=EMPTY_DESKTOP)

    def buttons(self, text: str) -> list[str]:
        dialog = self.wait(text)
        return [control.text for control in self.window(dialog.hwnd).controls if control.cls == "Button"]

    def updater_dialogs(self) -> list[str]:
        """The texts of every visible dialog titled like the updater's."""
        return [" ".join(control.text for control in window.controls) for window in self.windows()
                if window.cls == "#32770" and window.title == TITLE]


@pytest.fixture
def ui(wine, display) -> UiDriver:
    if not DLGDRIVER.is_file():
        pytest.fail(f"{DLGDRIVER} is missing: build the Windows programs first")
    return UiDriver(wine, display)


@pytest.fixture
def make_suite(tmp_path, dist, wine):
    """make_suite(server_root, server_section, ...): a Suite whose data folders go with the test."""
    made: list[Suite] = []

    def make(server_root: Path, server: str, **options) -> Suite:
        suite = Suite(tmp_path, dist, server_root, server, **options)
        made.append(suite)
        return suite

    yield make
    wine.stop_started()
    for suite in made:
        suite.remove_data_folders(Path(wine.environment["WINEPREFIX"]))


@pytest.fixture
def http_suite(make_suite, http_server) -> Suite:
    return make_suite(http_server.root, server_section("http://", http_server.port))


def assert_beside_tray(ui: UiDriver, text: str) -> None:
    """The dialog stands on the taskbar, flush with its right end, where the tray is."""
    left, top, right, bottom = ui.rect(text)
    bar_left, bar_top, bar_right, bar_bottom = ui.taskbar()
    assert (right, bottom) == (bar_right, bar_top), \
        f"dialog at {left},{top}-{right},{bottom}; taskbar at {bar_left},{bar_top}-{bar_right},{bar_bottom}"


def read_tray_menu(ui: UiDriver, tray: tuple[int, int] | None = None,
                   watch: MenuWatch | None = None) -> MenuReading:
    """Right-clicks the tray icon and reads the menu that opens; it stays open."""
    watch = watch or ui.watch_menu()
    ui.click(tray or ui.tray_point(), 3)
    return watch.reading()


def dismiss_menu(ui: UiDriver) -> None:
    """Clicks the empty desktop, which closes an open popup menu. (Esc does not
    reach it under Wine: the menu's owner, the main window, is hidden and never
    has the X input focus.)"""
    ui.click(EMPTY_DESKTOP, 1)


def wait_for_notice(ui: UiDriver, text: str, buttons: list[str]):
    """The updater's dialog that shows `text`, titled like it, with `buttons`, beside the tray."""
    dialog = ui.wait(text, timeout_ms=60000)
    assert dialog.title == TITLE
    assert ui.buttons(text) == buttons
    assert_beside_tray(ui, text)
    return dialog


def offer_then_upgrade(ui: UiDriver) -> None:
    ui.wait(OFFER, timeout_ms=30000)
    ui.press(OFFER, "升级")


def install_now_to_success(ui: UiDriver, updater) -> None:
    ui.press(DOWNLOADED, "立即更新")
    ui.wait(SUCCESS, timeout_ms=60000)
    ui.press(SUCCESS, "完成")
    assert updater.wait(timeout=30) == 0


def test_update_from_a_server_directory_in_chinese_that_upversion_ini_names(wine, ui, make_suite, ftp_server) -> None:
    # The release's upversion.ini is UTF-8; morvex-publish writes the tree's so that the profile functions read it.
    directory = "/update/版本 5.0"
    suite = make_suite(ftp_server.root, server_section("ftp://", ftp_server.port, FTP_USER, FTP_PASSWORD, directory),
                       directory=directory)
    updater = suite.start(wine)
    offer_then_upgrade(ui)
    install_now_to_success(ui, updater)
    suite.assert_updated()
    assert ftp_server.record.cwd[0] == directory


# Windows XP has no elevation: the updater is then always the elevated one.
@pytest.mark.parametrize("reported_windows", [None, "winxp"], indirect=True)
def test_manual_update_from_the_offer_to_success(wine, ui, http_suite, screenshot, reported_windows) -> None:
    updater = http_suite.start(wine)

    offer = ui.wait(OFFER, timeout_ms=30000)
    assert offer.title == TITLE
    assert ui.buttons(OFFER) == OFFER_BUTTONS
    assert_beside_tray(ui, OFFER)
    screenshot("offer")
    ui.press(OFFER, "升级")

    ui.wait(DOWNLOADED, timeout_ms=60000)
    assert ui.buttons(DOWNLOADED) == INSTALL_BUTTONS
    assert_beside_tray(ui, DOWNLOADED)
    ui.press(DOWNLOADED, "立即更新")

    wait_for_notice(ui, SUCCESS, ["完成"])
    screenshot("success")
    ui.press(SUCCESS, "完成")

    assert updater.wait(timeout=30) == 0
    http_suite.assert_updated()
    statuses = http_suite.statuses()
    assert DOWNLOADING in statuses
    assert statuses[-4:] == [INSTALLING, REMOVING_OLD_FILES, REPLACING_FILES, UPDATE_SUCCEEDED]


def test_later_leaves_only_the_tray_icon_and_its_click_asks_again(wine, ui, http_suite) -> None:
    updater = http_suite.start(wine)
    offer_then_upgrade(ui)
    ui.press(DOWNLOADED, "稍后更新")

    ui.gone(DOWNLOADED)
    http_suite.wait_for_answer(DOWNLOAD_SUCCEEDED)
    assert wait_for(lambda: UPDATE_LATER in http_suite.statuses(), timeout=10), http_suite.events()
    assert ui.updater_dialogs() == []
    assert updater.poll() is None
    # Nothing is open and nothing installs: the tray menu lets the user quit.
    menu = read_tray_menu(ui)
    assert menu.other_windows == []
    assert menu.darkest_grey < DARKEST_GRAYED_TEXT, "the exit item is grayed"
    dismiss_menu(ui)
    assert wait_for(lambda: not ui.menu_open(), timeout=5), "the menu stays"

    ui.click_tray_icon()
    assert ui.buttons(DOWNLOADED) == INSTALL_BUTTONS
    install_now_to_success(ui, updater)
    http_suite.assert_updated()
    answers = [value for kind, value in http_suite.events() if kind == "answer"]
    assert LATER in answers


def test_declining_asks_and_cancel_goes_on_as_upgrade(wine, ui, http_suite, keyboard) -> None:
    updater = http_suite.start(wine)
    ui.wait(OFFER, timeout_ms=30000)
    ui.press(OFFER, "退出")

    ask = ui.wait(ABANDON)
    assert ask.title == TITLE
    assert ui.buttons(ABANDON) == ABANDON_BUTTONS
    assert_beside_tray(ui, ABANDON)
    # Enter takes the default answer, 取消: the user has not really decided to quit.
    keyboard("Return")

    ui.gone(ABANDON)
    ui.wait(DOWNLOADED, timeout_ms=60000)
    events = http_suite.events()
    assert events[events.index(("status", NEW_SUITE_AVAILABLE)) + 1] == ("answer", CONTINUE)
    install_now_to_success(ui, updater)
    http_suite.assert_updated()


def test_abandoning_at_the_offer_ends_the_run_and_fetches_nothing(wine, ui, http_suite, http_server) -> None:
    before = http_suite.installation_files()
    updater = http_suite.start(wine)
    ui.wait(OFFER, timeout_ms=30000)
    ui.press(OFFER, "退出")
    ui.press(ABANDON, "确定")

    assert updater.wait(timeout=30) == 0
    assert ui.updater_dialogs() == []
    assert http_suite.events()[-1] == ("answer", STOP)
    assert http_suite.installation_files() == before
    assert all(request.endswith(("/upversion.ini", "/code_list.txt", "/release.pointer", "/release.pointer.sig",
                                 "/release.manifest", "/release.manifest.sig", "/release.sources",
                                 "/release.sources.sig"))
               for request in http_server.requests), \
        http_server.requests


def test_progress_window_from_the_download_icon_follows_the_download_and_closes_at_its_end(
        wine, ui, make_suite, ftp_server, screenshot) -> None:
    # Every fetch waits a while: twenty-odd files take several seconds.
    suite = make_suite(ftp_server.root, server_section("ftp://", ftp_server.port, FTP_USER, FTP_PASSWORD),
                       extra_files=20)
    ftp_server.faults.stall_retr = 0.3
    updater = suite.start(wine)
    offer_then_upgrade(ui)
    # The download icon is up once the tray step is answered; the download follows.
    suite.wait_for_answer(DOWNLOADING)
    ui.click_tray_icon()

    progress = ui.wait(PROGRESS)
    assert progress.title == TITLE
    assert ui.buttons(PROGRESS) == ["隐藏", "取消升级"]
    assert_beside_tray(ui, PROGRESS)

    def text(control: int) -> str:
        return {control.id: control.text for control in ui.window(progress.hwnd).controls}.get(control, "")

    def percent() -> int | None:
        match = re.fullmatch(r"(\d{1,3})%", text(PERCENT_CONTROL))
        return int(match.group(1)) if match else None

    assert wait_for(lambda: percent() is not None, timeout=5), "no percentage is shown"
    first = percent()
    # Beside the share: the bytes fetched and to fetch, and the rate.
    size = r"\d+(\.\d)? (B|KB|MB|GB)"
    assert wait_for(lambda: re.fullmatch(f"已下载 {size} / {size}", text(FETCHED_CONTROL)), timeout=10), \
        text(FETCHED_CONTROL)
    assert wait_for(lambda: re.fullmatch(f"{size}/秒", text(RATE_CONTROL)), timeout=10), text(RATE_CONTROL)
    screenshot("progress")
    assert wait_for(lambda: (percent() or 0) > first, timeout=10), f"the percentage stays at {first}%"
    assert DOWNLOAD_SUCCEEDED not in suite.statuses()

    ui.gone(PROGRESS, timeout_ms=60000)
    assert DOWNLOAD_SUCCEEDED in suite.statuses()
    ui.wait(DOWNLOADED)
    install_now_to_success(ui, updater)
    suite.assert_updated()


@pytest.mark.parametrize("case", ["already latest", "server unreachable"])
def test_closing_notice_shows_for_five_seconds_then_the_program_ends(case, wine, ui, make_suite, http_server,
                                                                     screenshot) -> None:
    if case == "already latest":
        suite = make_suite(http_server.root, server_section("http://", http_server.port), installed="5.0")
        notice = LATEST
    else:
        suite = make_suite(http_server.root, server_section("http://", closed_port()))
        notice = CANNOT_START
    updater = suite.start(wine)

    dialog = ui.wait(notice, timeout_ms=30000)
    shown = time.monotonic()
    assert dialog.title == TITLE
    # A notice, not the success dialog that says the same after an update: no buttons.
    assert ui.buttons(notice) == []
    assert_beside_tray(ui, notice)
    screenshot("notice")
    still_shown_until = shown + NOTICE_SECONDS - 2
    with pytest.raises(DriverError, match="still shows"):
        ui.gone(notice, timeout_ms=max(0, int((still_shown_until - time.monotonic()) * 1000)))
    ui.gone(notice, timeout_ms=6000)
    assert updater.wait(timeout=10) == 0
    assert ui.updater_dialogs() == []
    if case == "already latest":
        assert suite.statuses()[-1] == ALREADY_LATEST


def test_exit_item_is_grayed_from_installation_on(wine, ui, http_suite) -> None:
    updater = http_suite.start(wine)
    offer_then_upgrade(ui)
    ui.wait(DOWNLOADED, timeout_ms=60000)
    tray = ui.tray_point()
    watch = ui.watch_menu()
    ui.press(DOWNLOADED, "立即更新")

    # The window answers the installing step on one poll and shows the success
    # notice on a later one: the right click falls between them, with no dialog open.
    http_suite.wait_for_answer(INSTALLING, timeout=30)
    menu = read_tray_menu(ui, tray, watch)
    assert menu.other_windows == [], "a dialog was open with the menu"
    assert menu.darkest_grey >= DARKEST_GRAYED_TEXT, "the exit item is enabled during installation"
    # The success notice may open while the menu is still up: it ends the run all the same.
    dismiss_menu(ui)

    ui.wait(SUCCESS, timeout_ms=60000)
    ui.press(SUCCESS, "完成")
    assert updater.wait(timeout=30) == 0
    http_suite.assert_updated()


def assert_ends_without_any_window(ui: UiDriver, updater) -> None:
    """The updater ends, well, and shows no dialog meanwhile."""
    seen: list[str] = []

    def ended_or_showed_a_window() -> bool:
        seen.extend(ui.updater_dialogs())
        return bool(seen) or updater.poll() is not None

    assert wait_for(ended_or_showed_a_window, timeout=30), "the automatic run did not end"
    assert seen == []
    assert updater.wait(timeout=10) == 0


def test_automatic_run_without_a_server_ends_without_any_window(wine, ui, make_suite, http_server) -> None:
    suite = make_suite(http_server.root, "[server]\r\n")
    updater = suite.start(wine, "-mod=auto")
    assert_ends_without_any_window(ui, updater)
    assert suite.statuses()[-1] in (NETWORK_INVALID, CANNOT_CONNECT_SERVER)


def test_second_manual_start_brings_the_open_dialog_forward(wine, ui, http_suite) -> None:
    updater = http_suite.start(wine)
    offer = ui.wait(OFFER, timeout_ms=30000)
    wine.start(Path(wine.environment["WINEPREFIX"]) / "drive_c" / "windows" / "notepad.exe")
    assert wait_for(lambda: ui.foreground() != offer.hwnd, timeout=20), "the other program did not come forward"

    second = http_suite.start(wine, confirm_server=False)
    assert second.wait(timeout=30) == 0
    assert wait_for(lambda: ui.foreground() == offer.hwnd, timeout=10), "the offer stayed behind"
    dialogs = ui.updater_dialogs()
    assert len(dialogs) == 1 and OFFER in dialogs[0], dialogs
    assert updater.poll() is None


def finish_handed_over_run(ui: UiDriver, suite: Suite) -> None:
    """Installs the download of the updater that took the run over, up to its end."""
    ui.wait(DOWNLOADED, timeout_ms=60000)
    ui.press(DOWNLOADED, "立即更新")
    ui.wait(SUCCESS, timeout_ms=60000)
    ui.press(SUCCESS, "完成")
    assert wait_for(lambda: ui.updater_dialogs() == [], timeout=30), ui.updater_dialogs()
    suite.assert_updated()


@pytest.mark.parametrize("reported_windows", [None, "winxp"], indirect=True)
def test_newer_updater_replaces_itself_and_the_new_copy_finishes_the_run(wine, ui, make_suite, http_server,
                                                                         dist, reported_windows) -> None:
    # A different build that runs the same: the shipped one with bytes after its end.
    newer = (dist / "morvex.exe").read_bytes() + b"\0a newer build of the updater"
    suite = make_suite(http_server.root, server_section("http://", http_server.port), new_updater=newer)
    first = suite.start(wine)
    ui.press(UPDATER_OFFER, "升级")
    assert first.wait(timeout=60) == 0
    assert (suite.program / "morvex.exe").read_bytes() == newer
    old_copy = Path(wine.environment["WINEPREFIX"]) / "drive_c" / "ProgramData" / suite.profile / "old" / "morvex.exe"
    assert old_copy.read_bytes() == suite.old_updater

    # The new updater took the run without the server settings, found itself
    # already published, and offers the suite's update.
    offer_then_upgrade(ui)
    finish_handed_over_run(ui, suite)
    old_run, new_run = suite.events_by_process().values()
    assert old_run[-3:] == [("status", NEW_UPDATER_AVAILABLE), ("answer", CONTINUE), ("status", UPDATER_RESTARTING)]
    # Its first status is the one the run had when it was handed over.
    assert new_run[0] == ("status", UPDATER_RESTARTING)
    assert ("status", NEW_UPDATER_AVAILABLE) not in new_run
    assert new_run[-1] == ("status", UPDATE_SUCCEEDED)


@pytest.mark.parametrize("reported_windows", [None, "win7"], indirect=True)
def test_run_without_rights_hands_the_accepted_update_to_an_elevated_copy(wine, ui, http_suite,
                                                                          reported_windows) -> None:
    first = http_suite.start(wine, "-mod=manual", "-unelevated")
    offer_then_upgrade(ui)
    # The first updater ends quietly, its installation untouched.
    assert first.wait(timeout=60) == 0
    finish_handed_over_run(ui, http_suite)
    unelevated_run, elevated_run = http_suite.events_by_process().values()
    assert unelevated_run[-3:] == [("status", NEW_SUITE_AVAILABLE), ("answer", CONTINUE), ("status", UPDATE_ENDED)]
    # The elevated copy starts from the status it was handed and does not ask
    # again whether to update.
    assert elevated_run[0] == ("status", NEW_SUITE_AVAILABLE)
    assert ("status", NEW_SUITE_AVAILABLE) not in elevated_run[1:]
    assert elevated_run[-1] == ("status", UPDATE_SUCCEEDED)


@pytest.fixture(params=["http", "ftp", "http silent", "ftp silent"])
def slow_suite(request, make_suite) -> Suite:
    """The suite, with a large new file that the server (HTTP or FTP) sends
    slowly, a minute at least; or ("silent") a first piece of it, then nothing."""
    protocol, silent = request.param.split()[0], request.param.endswith("silent")
    if protocol == "http":
        server = request.getfixturevalue("http_server")
        suite = make_suite(server.root, server_section("http://", server.port), big_file=64 << 20)
        if silent:
            server.faults.stall["/update/5.0/share/big.bin"] = 600  # half the file, then ten minutes of silence
        else:
            server.faults.trickle["/update/5.0/share/big.bin"] = 1 << 20
    else:
        server = request.getfixturevalue("ftp_server")
        suite = make_suite(server.root, server_section("ftp://", server.port, FTP_USER, FTP_PASSWORD),
                           big_file=64 << 20)
        if silent:
            server.faults.silent_retr = "big.bin"
        else:
            server.faults.trickle_retr = 1 << 20
    return suite


def download_under_way(wine, ui: UiDriver, suite: Suite) -> tuple[subprocess.Popen, Path]:
    """Starts the run, accepts the offer and waits until the slow file has
    arrived in part in the working folder; returns that file."""
    updater = suite.start(wine)
    offer_then_upgrade(ui)
    # A download is written beside its place until it is complete.
    partial = suite.work_folder(Path(wine.environment["WINEPREFIX"])) / "5.0" / "share" / "big.bin.part"
    assert wait_for(lambda: partial.exists() and partial.stat().st_size >= 1 << 15, timeout=60), \
        f"the download did not start: {suite.events()}"
    return updater, partial


def assert_ends_soon_leaving_nothing(updater, suite: Suite, partial: Path, before: dict[str, bytes]) -> None:
    started = time.monotonic()
    assert updater.wait(timeout=30) == 0
    # The transfers end within a second of the stop, whatever the server does; then the process.
    assert time.monotonic() - started < 2, "the process took its time to end"
    assert not partial.exists() and not partial.with_suffix("").exists(), "the partial download stays"
    assert suite.installation_files() == before


def test_cancel_in_the_progress_window_stops_a_long_download(wine, ui, slow_suite) -> None:
    before = slow_suite.installation_files()
    updater, partial = download_under_way(wine, ui, slow_suite)
    ui.click_tray_icon()
    ui.press(PROGRESS, "取消升级")
    ui.press(ABANDON, "确定")
    assert_ends_soon_leaving_nothing(updater, slow_suite, partial, before)


def test_exit_from_the_tray_menu_stops_a_long_download(wine, ui, slow_suite) -> None:
    before = slow_suite.installation_files()
    updater, partial = download_under_way(wine, ui, slow_suite)
    menu = read_tray_menu(ui)
    left, top, right, bottom = menu.rect
    ui.click(((left + right) // 2, (top + bottom) // 2), 1)
    ui.press(ABANDON, "确定")
    assert_ends_soon_leaving_nothing(updater, slow_suite, partial, before)


def test_quick_tray_clicks_at_a_postponed_install_only_bring_the_question_back(wine, ui, http_suite) -> None:
    before = http_suite.installation_files()
    updater = http_suite.start(wine)
    offer_then_upgrade(ui)
    ui.press(DOWNLOADED, "稍后更新")
    assert wait_for(lambda: UPDATE_LATER in http_suite.statuses(), timeout=10), http_suite.events()

    tray = ui.tray_point()
    subprocess.run(["xdotool", "mousemove", str(tray[0]), str(tray[1]), "click", "--repeat", "2", "--delay", "50", "1",
                    "mousemove", str(EMPTY_DESKTOP[0]), str(EMPTY_DESKTOP[1])],
                   env={**os.environ, "DISPLAY": wine.environment["DISPLAY"]}, check=True, timeout=30)
    assert ui.buttons(DOWNLOADED) == INSTALL_BUTTONS
    # Asked again and left unanswered a while: nothing is installed.
    time.sleep(2)
    assert INSTALLING not in http_suite.statuses(), http_suite.events()
    assert http_suite.installation_files() == before
    install_now_to_success(ui, updater)
    http_suite.assert_updated()


REPAIRED = "上次更新被中断，TarnvelOffice已恢复到更新前的版本。"


@pytest.mark.parametrize("rights", ["elevated", "-unelevated"])
def test_a_start_repairs_an_install_that_was_cut_then_offers_the_update_again(wine, ui, http_suite, http_server,
                                                                            rights, screenshot) -> None:
    before = http_suite.installation_files()
    # The worker of an earlier run, cut in the middle of its backups.
    work = "C:\\ProgramData\\" + http_suite.profile
    cut = wine.run(WORKERDRIVER, "http://", str(http_server.port), "", "", "/update/5.0",
                   windows_path(http_suite.program), work, "cut=3", timeout=300)
    assert cut.returncode == 3, cut.stderr
    assert http_suite.installation_files() != before

    updater = http_suite.start(wine, "-mod=manual", *([rights] if rights != "elevated" else []),
                               confirm_server=False)
    notice = ui.wait(REPAIRED, timeout_ms=60000)
    assert notice.title == TITLE
    screenshot("repaired")
    assert http_suite.installation_files() == before
    ui.press(REPAIRED, "确定")
    settings = ui.wait(SERVER_SETTINGS, timeout_ms=30000)
    assert settings
    ui.press(SERVER_SETTINGS, "确定(O)")
    offer_then_upgrade(ui)
    finish_handed_over_run(ui, http_suite)
    if rights == "elevated":
        assert updater.wait(timeout=30) == 0


REFUSED = "服务器上的更新未通过校验，可能已被篡改。更新已停止，TarnvelOffice未作任何改动。"


def test_a_release_not_signed_as_published_is_refused_with_a_notice(wine, ui, http_suite, screenshot) -> None:
    before = http_suite.installation_files()
    listing = http_suite.tree / "program" / "code_list.txt"
    listing.write_bytes(listing.read_bytes() + b"0123456789abcdef0123456789abcdef\tshare\\planted.dll\t5.0\r\n")
    updater = http_suite.start(wine)
    wait_for_notice(ui, REFUSED, ["确定"])
    screenshot("refused")
    ui.press(REFUSED, "确定")
    assert updater.wait(timeout=30) == 0
    assert http_suite.installation_files() == before


BUSY = "升级服务器繁忙，更新已停止。"
SERVER_BUSY = 156


@pytest.mark.parametrize("mode", ["-mod=manual", "-mod=auto"])
def test_a_busy_server_ends_a_manual_run_with_the_wait_it_asked_and_an_automatic_one_quietly(
        mode, wine, ui, http_suite, http_server, screenshot) -> None:
    before = http_suite.installation_files()
    http_server.faults.busy = "7500"  # seconds: 2 hours 5 minutes
    updater = http_suite.start(wine, mode)
    if mode == "-mod=manual":
        notice = wait_for_notice(ui, BUSY, ["确定"])
        texts = [control.text for control in ui.window(notice.hwnd).controls if control.cls == "Static"]
        assert texts == [BUSY + "\n请约 2 小时 5 分钟后重试升级。"]
        screenshot("busy")
        ui.press(BUSY, "确定")
        assert updater.wait(timeout=30) == 0
        assert ui.updater_dialogs() == []
    else:
        assert_ends_without_any_window(ui, updater)
    statuses = [line.split() for line in http_suite.trace.read_text().splitlines() if line.startswith("status ")]
    assert statuses[-1][:4] == ["status", str(SERVER_BUSY), "progress", "125"]
    assert http_suite.events()[-1] == ("status", SERVER_BUSY)
    assert http_suite.installation_files() == before


def test_automatic_starts_leave_a_busy_server_alone_until_the_time_it_asked(wine, ui, http_suite, http_server) -> None:
    prefix = Path(wine.environment["WINEPREFIX"])

    def start_on_a_new_boot():
        # The record of this boot's automatic run goes: the next start counts as a new system start.
        for log in prefix.glob(f"drive_c/users/*/AppData/Roaming/{http_suite.profile}/updatelog.ini"):
            log.unlink()
        return http_suite.start(wine, "-mod=auto")

    http_server.faults.busy = "7500"
    assert_ends_without_any_window(ui, start_on_a_new_boot())
    asked = len(http_server.requests)
    assert asked == 1
    http_server.faults.busy = None
    # Before the time it asked, an automatic start does not ask the server at all.
    assert_ends_without_any_window(ui, start_on_a_new_boot())
    assert len(http_server.requests) == asked
    # After it, the server is asked again.
    (http_suite.work_folder(prefix) / "busy.until").write_text(str(int(time.time()) - 1))
    updater = start_on_a_new_boot()
    try:
        assert wait_for(lambda: len(http_server.requests) > asked, timeout=30), http_server.requests
    finally:
        updater.kill()
        updater.wait(timeout=30)


def notepad_texts(ui: UiDriver) -> list[str]:
    """The texts in the edit controls of the open Notepad windows."""
    return [control.text for window in ui.windows() if window.cls == "Notepad"
            for control in window.controls if control.cls == "Edit"]


def test_notes_that_are_not_the_signed_ones_are_not_shown(wine, ui, http_suite, http_server) -> None:
    notes = http_suite.tree / "program" / "Notes.txt"
    notes.write_bytes(notes.read_bytes().replace(b"5.0", b"6.6"))
    http_suite.start(wine)
    ui.wait(OFFER, timeout_ms=30000)
    ui.press(OFFER, "更新列表")
    # Fetched, refused, and in their place an empty Notepad.
    assert wait_for(lambda: bool(notepad_texts(ui)), timeout=30), ui.windows()
    assert notepad_texts(ui) == [""]
    assert "/update/5.0/program/Notes.txt" in http_server.requests
