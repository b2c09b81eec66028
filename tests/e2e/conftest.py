"""Fixtures for running the Windows programs end to end under Wine.

One Xvfb display and one Wine prefix serve the whole session; every program
runs in the prefix's virtual desktop (with its taskbar), where dlgdriver.exe
works their dialogs from outside. `./run test` exports WINEPREFIX, DIST and
MORVEX_BUILD; run by hand, the defaults below follow the same layout.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import tempfile
import time
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from deployed import Nginx, PureFtpd, Vsftpd
from servers import FtpServer, HttpServer

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("MORVEX_BUILD") or ROOT / "build")
DIST = Path(os.environ.get("DIST") or ROOT / "dist")
DLGDRIVER = BUILD / "windows" / "tests" / "driver" / "dlgdriver.exe"
NETPROBE = BUILD / "windows" / "tests" / "probe" / "netprobe.exe"
SCREENSHOTS = BUILD / "screenshots"
SCREEN = "1024x768"

# The programs speak Chinese and Wine takes the ANSI code page (936) from the
# locale: under any other, the texts of setup.exe read as question marks.
LOCALE = "zh_CN.UTF-8"


def wait_for(condition: Callable[[], bool], timeout: float, interval: float = 0.1) -> bool:
    """Polls `condition` until it holds (True) or `timeout` seconds pass (False)."""
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)


@pytest.fixture(name="wait_for")
def wait_for_fixture() -> Callable[..., bool]:
    """wait_for(condition, timeout): polls without a fixed sleep."""
    return wait_for


def _wine_environment(**extra: str) -> dict[str, str]:
    environment = {"WINEDEBUG": "-all", **os.environ, "LANG": LOCALE, "LC_ALL": LOCALE, **extra}
    environment.setdefault("WINEPREFIX", str(BUILD / "wine"))
    return environment


def _locale_installed() -> bool:
    installed = subprocess.run(["locale", "-a"], capture_output=True, text=True, check=True).stdout.split()
    return LOCALE.lower().replace("-", "") in (name.lower().replace("-", "") for name in installed)


def _create_prefix(environment: dict[str, str]) -> None:
    """Creates the prefix the way `./run test` does: one virtual desktop, named
    shell, with a taskbar, for every program."""
    prefix = Path(environment["WINEPREFIX"])
    ready = prefix / ".ready"
    if ready.exists():
        return
    shutil.rmtree(prefix, ignore_errors=True)
    # No Mono or Gecko: nothing here needs them, and their installers would ask.
    setup = {**environment, "WINEDLLOVERRIDES": "mscoree,mshtml="}
    quiet = {"env": setup, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "timeout": 300}
    subprocess.run(["wine", "wineboot", "-i"], check=True, **quiet)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d", "shell", "/f"],
                   check=True, **quiet)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "shell", "/d", SCREEN,
                    "/f"], check=True, **quiet)
    subprocess.run(["wineserver", "-w"], check=True, **quiet)
    ready.touch()


@pytest.fixture(scope="session")
def display() -> Iterator[str]:
    """A private X display, e.g. ":3", on a number Xvfb picks free itself."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN}x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()  # empty when Xvfb died first
    if not number:
        xvfb.kill()
        xvfb.wait()
        pytest.fail("Xvfb did not start")
    yield f":{number}"
    xvfb.terminate()
    xvfb.wait(timeout=10)


@pytest.fixture(scope="session")
def wine_environment(display: str) -> Iterator[dict[str, str]]:
    """The environment of every Wine command of the session."""
    if not _locale_installed():
        pytest.fail(f"the {LOCALE} locale is missing: enable it in /etc/locale.gen and run locale-gen")
    if "WINEPREFIX" not in os.environ:
        _create_prefix(_wine_environment())
    environment = _wine_environment(DISPLAY=display)
    # A wineserver left by an earlier run would keep its desktop on another display.
    _stop_wine(environment)
    yield environment
    _stop_wine(environment)


def _stop_wine(environment: dict[str, str]) -> None:
    subprocess.run(["wineserver", "-k"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=environment, timeout=60)


# What Wine's loader prints when it loses its wineserver before the program runs.
WINE_START_FAILURE = "wine client error:0:"


class Wine:
    """Runs Windows programs in the session's desktop and remembers the ones it
    started, so that no test leaves one behind."""

    def __init__(self, environment: dict[str, str]):
        self.environment = environment
        self._started: list[subprocess.Popen] = []

    def start(self, program: Path, *arguments: str, cwd: Path | None = None) -> subprocess.Popen:
        """Starts `program` without waiting for it. Its current directory is
        `cwd`, which Wine reaches through drive Z:."""
        if not Path(program).is_file():
            pytest.fail(f"{program} is missing: build the Windows programs first")
        process = subprocess.Popen(["wine", str(program), *arguments], cwd=cwd, env=self.environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._started.append(process)
        return process

    def run(self, program: Path, *arguments: str, timeout: float) -> subprocess.CompletedProcess:
        """Runs a console program to its end; its output is read as UTF-8.

        The output goes to files, not pipes: the Wine services that the first
        program of a session starts inherit its standard handles and would keep
        a pipe open long after the program ended.

        A program started while the prefix's wineserver is shutting down (its
        last client has just ended) never runs: Wine's loader reports
        "wine client error:0:" before the program's first thread exists. Such
        a start is made once more."""
        completed = self._run_once(program, arguments, timeout)
        if completed.returncode != 0 and completed.stderr.startswith(WINE_START_FAILURE):
            completed = self._run_once(program, arguments, timeout)
        return completed

    def _run_once(self, program: Path, arguments: tuple[str, ...], timeout: float) -> subprocess.CompletedProcess:
        with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            completed = subprocess.run(["wine", str(program), *arguments], env=self.environment, stdout=stdout,
                                       stderr=stderr, timeout=timeout)
            stdout.seek(0)
            stderr.seek(0)
            return subprocess.CompletedProcess(completed.args, completed.returncode,
                                               stdout.read().decode("utf-8", "replace"),
                                               stderr.read().decode("utf-8", "replace"))

    def wait_until_idle(self, timeout: float = 60) -> None:
        """Waits until every program of the prefix, the desktop included, has
        ended: then whatever a program started has run to its end too."""
        subprocess.run(["wineserver", "-w"], env=self.environment, check=True, timeout=timeout)

    def stop_started(self) -> None:
        for process in self._started:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=30)
        self._started.clear()


@pytest.fixture(scope="session")
def wine_session(wine_environment: dict[str, str]) -> Wine:
    return Wine(wine_environment)


@pytest.fixture
def wine(wine_session: Wine) -> Iterator[Wine]:
    """The session's Wine; the programs a test started end with the test."""
    yield wine_session
    wine_session.stop_started()


# What `ver` prints for each version the prefix can report.
REPORTED_VERSIONS = {"winxp": "5.1.", "win7": "6.1."}


@pytest.fixture
def reported_windows(wine: Wine, request: pytest.FixtureRequest) -> Iterator[str | None]:
    """The Windows version the prefix reports to the programs a test starts
    (parametrize indirectly: "winxp", "win7", or None for Wine's default)."""
    version = getattr(request, "param", None)
    if version is None:
        yield None
        return
    key = r"HKCU\Software\Wine"
    quiet = {"env": wine.environment, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "timeout": 120}
    subprocess.run(["wine", "reg", "add", key, "/v", "Version", "/d", version, "/f"], check=True, **quiet)
    try:
        shown = wine.run(Path("cmd"), "/c", "ver", timeout=120).stdout
        assert f" {REPORTED_VERSIONS[version]}" in shown, f"the prefix does not report {version}: {shown!r}"
        yield version
    finally:
        subprocess.run(["wine", "reg", "delete", key, "/v", "Version", "/f"], check=True, **quiet)


@pytest.fixture(scope="session")
def dist() -> Path:
    """The folder of the shipped programs."""
    return DIST


class DriverError(AssertionError):
    """dlgdriver did not find what it was told to, or gave up waiting: an
    AssertionError, so that a failed step reads as a failed test."""


@dataclass
class Control:
    hwnd: int
    id: int
    cls: str
    text: str


@dataclass
class Window:
    hwnd: int
    cls: str
    title: str
    controls: list[Control] = field(default_factory=list)


def _unescape(text: str) -> str:
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), text)


class DialogDriver:
    """dlgdriver.exe, run inside the session's desktop. A dialog is named by any
    text it shows: its title or a text of one of its controls."""

    def __init__(self, wine: Wine, executable: Path):
        self._wine = wine
        self._executable = executable

    def _run(self, *arguments: str, timeout_ms: int = 10000) -> str:
        # Wine's own start-up comes on top of the driver's wait.
        result = self._wine.run(self._executable, *arguments, timeout=timeout_ms / 1000 + 60)
        if result.returncode != 0:
            raise DriverError(f"dlgdriver {' '.join(arguments)} (exit code {result.returncode}): "
                              f"{result.stderr.strip()}")
        return result.stdout

    def wait(self, text: str, timeout_ms: int = 30000) -> Window:
        """Waits for the dialog; returns its handle and title."""
        hwnd, title = self._run("wait", text, str(timeout_ms), timeout_ms=timeout_ms).rstrip("\r\n").split("\t")
        return Window(int(hwnd, 16), "#32770", _unescape(title))

    def press(self, text: str, caption: str) -> None:
        self._run("press", text, caption)

    def click(self, text: str, caption: str) -> None:
        """Clicks a radio button or check box, which changes its state."""
        self._run("click", text, caption)

    def type(self, text: str, control_id: int, chars: str) -> None:
        """Replaces the content of an edit control by `chars`, typed."""
        self._run("type", text, str(control_id), chars)

    def state(self, text: str, control_id: int) -> tuple[bool, bool]:
        """Whether the control is enabled and whether it is checked."""
        enabled, checked = self._run("state", text, str(control_id)).split()
        return enabled == "1", checked == "1"

    def foreground(self) -> int:
        """The handle of the window that receives the keyboard; 0 for none."""
        return int(self._run("foreground").split("\t")[0], 16)

    def gone(self, text: str, timeout_ms: int = 10000) -> None:
        self._run("gone", text, str(timeout_ms), timeout_ms=timeout_ms)

    def windows(self) -> list[Window]:
        """The visible top-level windows, front to back, with their controls."""
        windows: list[Window] = []
        for line in self._run("list").splitlines():
            if line.startswith("\t"):
                hwnd, control_id, cls, text = line[1:].split("\t")
                windows[-1].controls.append(Control(int(hwnd, 16), int(control_id), _unescape(cls), _unescape(text)))
            elif line:
                hwnd, cls, title = line.split("\t")
                windows.append(Window(int(hwnd, 16), _unescape(cls), _unescape(title)))
        return windows

    def window(self, hwnd: int) -> Window:
        matches = [window for window in self.windows() if window.hwnd == hwnd]
        if not matches:
            raise DriverError(f"no visible window {hwnd:#010x}")
        return matches[0]


@pytest.fixture
def dlgdriver(wine: Wine) -> DialogDriver:
    if not DLGDRIVER.is_file():
        pytest.fail(f"{DLGDRIVER} is missing: build the Windows programs first")
    return DialogDriver(wine, DLGDRIVER)


@pytest.fixture
def keyboard(display: str) -> Callable[..., None]:
    """Types keys (xdotool names, e.g. "Return", "alt+F4") into the desktop,
    where the active window receives them as the user's own."""
    def press(*keys: str) -> None:
        subprocess.run(["xdotool", "key", *keys], env={**os.environ, "DISPLAY": display}, check=True, timeout=30)
    return press


@pytest.fixture
def screenshot(display: str, request: pytest.FixtureRequest) -> Callable[[str], Path]:
    """Saves the whole screen as build/screenshots/TEST-NAME.png; returns the path."""
    def take(name: str) -> Path:
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        path = SCREENSHOTS / (re.sub(r"[^\w.-]+", "_", f"{request.node.name}-{name}") + ".png")
        subprocess.run(["import", "-display", display, "-window", "root", str(path)], check=True, timeout=60)
        return path
    return take


def _serve(server_class, root: Path):
    """A server of `server_class` on a free port, serving the fresh folder `root`."""
    root.mkdir()
    server = server_class(root).start()
    yield server
    server.stop()


@pytest.fixture
def ftp_server(tmp_path: Path) -> Iterator[FtpServer]:
    """An FTP server on a free port, serving a fresh folder (`.root`)."""
    yield from _serve(FtpServer, tmp_path / "ftp-root")


@pytest.fixture
def http_server(tmp_path: Path) -> Iterator[HttpServer]:
    """An HTTP server on a free port, serving a fresh folder (`.root`)."""
    yield from _serve(HttpServer, tmp_path / "http-root")


def windows_path(path: Path) -> str:
    """`path` as Wine's programs see it, through drive Z:."""
    return "Z:" + str(path).replace("/", "\\")


class NetProbe:
    """netprobe.exe: runs transfer-layer operations and returns their results."""

    def __init__(self, wine: Wine):
        self._wine = wine

    def run(self, protocol: str, port: str, *operations: str, user: str = "", password: str = "",
            reconnect_wait_ms: int | None = None, timeout: float = 180) -> list[str]:
        """The result of each operation, in order ("true", "false", a size...)."""
        arguments = [protocol, "127.0.0.1", port, user, password]
        if reconnect_wait_ms is not None:
            arguments += ["--reconnect-wait", str(reconnect_wait_ms)]
        result = self._wine.run(NETPROBE, *arguments, *operations, timeout=timeout)
        assert result.returncode == 0, result.stderr
        lines = result.stdout.splitlines()
        assert len(lines) == len(operations), result.stdout
        return [line.split(" -> ", 1)[1] for line in lines]


@pytest.fixture
def netprobe(wine: Wine) -> NetProbe:
    if not NETPROBE.is_file():
        pytest.fail(f"{NETPROBE} is missing: build the Windows programs first")
    return NetProbe(wine)


PUBLISH = BUILD / "tools" / "publish" / "morvex-publish"
# The development key pair of the repository, which the test builds embed.
DEVELOPMENT_KEY = ROOT / "keys" / "development.key"


def publish_tree(release: Path, out: Path, suite_version: str, updater_version: str = "1",
                 previous: Path | None = None, key: Path | None = DEVELOPMENT_KEY,
                 published: float | None = None, delta_from: tuple[Path, ...] = (), level: int = 0) -> Path:
    """The server tree of `release`, made by morvex-publish and signed with `key`
    (none: unsigned), published at `published` (seconds since 1970; now by
    default). Plain files only, unless a zstd `level` offers them compressed
    too, with patches from the releases `delta_from`."""
    arguments = [str(PUBLISH), "build", "--release", str(release), "--out", str(out),
                 "--suite-version", suite_version, "--updater-version", updater_version]
    if key:
        arguments += ["--level", str(level)]
    for earlier in delta_from:
        arguments += ["--delta-from", str(earlier)]
    if previous:
        arguments += ["--previous", str(previous)]
    if key:
        arguments += ["--key", str(key)]
    if published is not None:
        arguments += ["--published", str(int(published))]
    subprocess.run(arguments, check=True, capture_output=True, timeout=120)
    return out


WORKERDRIVER = BUILD / "windows" / "tests" / "worker" / "workerdriver.exe"


def worker_statuses(wine: Wine, trace: Path, *arguments: str) -> list[int]:
    """The statuses of one whole update by workerdriver.exe, in order."""
    trace.unlink(missing_ok=True)
    wine.environment["MORVEX_TRACE"] = windows_path(trace)
    try:
        result = wine.run(WORKERDRIVER, *arguments, timeout=300)
    finally:
        del wine.environment["MORVEX_TRACE"]
    assert result.returncode == 0, result.stderr
    return [int(line.split()[1]) for line in trace.read_text().splitlines() if line.startswith("status")]


# The files of a tree's "program" folder that an installation keeps of its release.
VERSION_FILES = ("upversion.ini", "code_list.txt", "release.manifest", "release.manifest.sig")


def version_files(tree: Path) -> list[str]:
    """The version files that the tree holds (an unsigned one has no manifest)."""
    return [name for name in VERSION_FILES if (tree / "program" / name).exists()]


def install_release(release: Path, tree: Path, target: Path) -> Path:
    """An installation of `release` as its installer leaves it: the image and the
    version files of its tree. Returns its program folder."""
    shutil.copytree(release, target)
    for name in version_files(tree):
        shutil.copy(tree / "program" / name, target / "program" / name)
    return target / "program"


DRIVE_MEGABYTES = 16


def free_drive_letter(dosdevices: Path, letters: str) -> str:
    for letter in letters:
        if not (dosdevices / f"{letter}:").exists() and not (dosdevices / f"{letter}:").is_symlink():
            return letter
    pytest.fail(f"no free drive letter among {letters} in {dosdevices}")


@contextmanager
def tmpfs_drive(wine: Wine, folder: Path, options: str) -> Iterator[tuple[str, Path]]:
    """A tmpfs mounted with `options` at `folder`, seen by Wine as a drive: (its root "M:\\", its folder)."""
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs drive needs root")
    folder.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)], capture_output=True,
                             text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
    dosdevices = Path(wine.environment["WINEPREFIX"]) / "dosdevices"
    link = dosdevices / f"{free_drive_letter(dosdevices, 'mnopqrstuvwxy')}:"
    try:
        link.symlink_to(folder)
        yield f"{link.name.upper()}\\", folder
    finally:
        link.unlink(missing_ok=True)
        subprocess.run(["umount", str(folder)], check=True)


@pytest.fixture
def small_drive(wine: Wine, tmp_path: Path) -> Iterator[tuple[str, Path]]:
    """A 16 MiB drive."""
    with tmpfs_drive(wine, tmp_path / "drive", f"size={DRIVE_MEGABYTES}m") as drive:
        yield drive


DEPLOYED_SERVERS = {"nginx": (Nginx, "http://"), "vsftpd": (Vsftpd, "ftp://"), "pure-ftpd": (PureFtpd, "ftp://")}


def _serve_deployed(name: str, tmp_path: Path, connections_per_client: int | None = None):
    server_class, protocol = DEPLOYED_SERVERS[name]
    server = server_class(tmp_path / "served", tmp_path / name, connections_per_client).start()
    yield server, protocol
    server.stop()


@pytest.fixture(params=list(DEPLOYED_SERVERS))
def deployed(request, tmp_path):
    """nginx over HTTP, vsftpd or Pure-FTPd over FTP (anonymous), with its protocol."""
    yield from _serve_deployed(request.param, tmp_path)


@pytest.fixture(params=["nginx", "vsftpd"])
def nginx_or_vsftpd(request, tmp_path):
    """nginx over HTTP or vsftpd over FTP, whose logs tell the bytes they sent."""
    yield from _serve_deployed(request.param, tmp_path)


@pytest.fixture(params=list(DEPLOYED_SERVERS))
def deployed_allowing_one_connection(request, tmp_path):
    """The same servers, each serving one connection of a client at a time and
    refusing the others: HTTP 503, FTP 421 at the greeting."""
    yield from _serve_deployed(request.param, tmp_path, connections_per_client=1)


def readable_by_everyone(root: Path) -> None:
    """vsftpd and Pure-FTPd serve anonymous users only what every user may read."""
    for path in [root, *root.rglob("*")]:
        path.chmod(0o755 if path.is_dir() else 0o644)
