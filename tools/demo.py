#!/usr/bin/python3
"""`./run demo [http|ftp]`: one whole manual update of a sample TarnvelOffice installation.

Makes two releases of a small sample suite, 5.0 and 5.1, publishes them with
morvex-publish, serves 5.1's tree on 127.0.0.1 (over HTTP from /update/5.1, or
over FTP from vsftpd in the directory "/update/版本 5.1"), installs 5.0 under
C:\\Program Files\\TarnvelOffice in the Wine prefix and starts its updater in
manual mode in the prefix's virtual desktop, in Chinese.

On a usable $DISPLAY the desktop opens there and a person answers the dialogs.
Without one it runs on a private Xvfb screen: the demo answers 升级, 立即更新 and
完成 itself with dlgdriver and keeps a screenshot of each dialog. Either way it
ends with the installation's versions before and after.

`./run demo` builds everything and makes the prefix first; it passes WINEPREFIX,
DIST and MORVEX_BUILD.
"""

from __future__ import annotations

import configparser
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from deployed import Vsftpd  # noqa: E402 - the test servers live with the tests
from servers import HttpServer  # noqa: E402

BUILD = Path(os.environ.get("MORVEX_BUILD") or ROOT / "build")
DIST = Path(os.environ.get("DIST") or ROOT / "dist")
# The repository's development key pair (".key", ".pub"), for the demo and the tests only.
DEVELOPMENT_KEY = ROOT / "keys" / "development"
PREFIX = Path(os.environ.get("WINEPREFIX") or BUILD / "wine")
DLGDRIVER = BUILD / "windows" / "tests" / "driver" / "dlgdriver.exe"
WORK = BUILD / "demo"
SCREENSHOTS = BUILD / "demo-screenshots"
INSTALLATION = PREFIX / "drive_c" / "Program Files" / "TarnvelOffice"
# Names the updater's data folders: %APPDATA%\tarnvel-demo, %ProgramData%\tarnvel-demo.
PROFILE = "tarnvel-demo"
SCREEN = "1024x768"
LOCALE = "zh_CN.UTF-8"
OLD, NEW = "5.0", "5.1"

# The dialogs of a run that goes through, and the answer the demo gives each.
ANSWERS = [
    ("server-settings", "版本存放路径", "确定(O)"),
    ("offer", "检测到TarnvelOffice有更新的版本", "升级"),
    ("install-question", "已完成升级包下载，是否立即更新？", "立即更新"),
    ("success", "升级成功！", "完成"),
]
DIALOG_WAIT_MS = 120000


def log(message: str) -> None:
    print(f"==> {message}", flush=True)


def write(path: Path, content: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)


def make_release(folder: Path, version: str) -> Path:
    """A sample suite laid out as installed, the updater in its program folder.
    5.1 changes the main program and a template and adds two files."""
    shutil.rmtree(folder, ignore_errors=True)
    program = folder / "program"
    write(program / "morvex.exe", (DIST / "morvex.exe").read_bytes())
    write(program / "bootstrap.ini", f"[Bootstrap]\r\nUserInstallation=$ORIGIN/{PROFILE}\r\n".encode("ascii"))
    write(program / "corvane.exe", f"TarnvelOffice {version} main program\r\n".encode("ascii") * 4000)
    write(program / "resource" / "zh-CN.res", "简体中文资源\r\n".encode("utf-8") * 200)
    write(folder / "share" / "fonts" / "sample.ttf", b"a font that never changes\r\n" * 500)
    write(folder / "share" / "template" / "report.ott", f"report template {version}\r\n".encode("ascii"))
    if version == NEW:
        write(folder / "share" / "template" / "letter.ott", b"letter template, new in 5.1\r\n")
        write(folder / "readme" / "whatsnew.txt", "TarnvelOffice 5.1：修正若干问题。\r\n".encode("utf-8"))
    return folder


def publish(release: Path, tree: Path, version: str, server: "DemoServer", previous: Path | None = None) -> Path:
    """The server tree of `release`, whose upversion.ini names the demo's server."""
    arguments = [str(DIST / "morvex-publish"), "build", "--release", str(release), "--out", str(tree),
                 "--suite-version", version, "--updater-version", "1",
                 "--server", f"protocol={server.protocol}", "--server", "host=127.0.0.1",
                 "--server", f"port={server.port}", "--server", f"directory={server.directory}"]
    # Patches from the previous release: the update fetches only what changed.
    earlier = ["--delta-from", str(previous)] if previous else []
    if previous:
        arguments += ["--previous", str(previous / "program" / "code_list.txt")]
    # Signed with the repository's development key, which the demo's build embeds.
    arguments += ["--key", str(DEVELOPMENT_KEY.with_suffix(".key")), *earlier]
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([str(DIST / "morvex-publish"), "verify", "--tree", str(tree), "--pub",
                    str(DEVELOPMENT_KEY.with_suffix(".pub")), *earlier], check=True, stdout=subprocess.DEVNULL)
    return tree


def install(release: Path, tree: Path) -> Path:
    """The installation of `release` as its installer leaves it: the image and
    the version files of its tree. Returns its program folder."""
    shutil.rmtree(INSTALLATION, ignore_errors=True)
    shutil.copytree(release, INSTALLATION)
    for name in ("upversion.ini", "code_list.txt", "release.manifest", "release.manifest.sig"):
        shutil.copy(tree / "program" / name, INSTALLATION / "program" / name)
    return INSTALLATION / "program"


def forget_earlier_runs() -> None:
    """Removes the records and downloads an earlier demo left in the data folders."""
    for folder in [*PREFIX.glob(f"drive_c/users/*/AppData/Roaming/{PROFILE}"),
                   PREFIX / "drive_c" / "ProgramData" / PROFILE]:
        shutil.rmtree(folder, ignore_errors=True)


def versions(program: Path) -> str:
    ini = configparser.ConfigParser()
    data = (program / "upversion.ini").read_bytes()
    # morvex-publish writes UTF-16 (with its byte-order mark) when a value is not ASCII.
    ini.read_string(data.decode("utf-16" if data.startswith(b"\xff\xfe") else "ascii"))
    return f"suite {ini.get('version', 'officer', fallback='?')}, updater {ini.get('version', 'updater', fallback='?')}"


def usable_display() -> bool:
    if not os.environ.get("DISPLAY"):
        return False
    return subprocess.run(["xdotool", "getdisplaygeometry"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def start_xvfb() -> tuple[subprocess.Popen, str]:
    """A private X screen on a number Xvfb picks itself."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN}x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        xvfb.wait()
        sys.exit("demo: Xvfb did not start")
    return xvfb, f":{number}"


def wine_environment(display: str) -> dict[str, str]:
    return {**os.environ, "WINEPREFIX": str(PREFIX), "WINEDEBUG": "-all", "LANG": LOCALE, "LC_ALL": LOCALE,
            "DISPLAY": display}


def stop_wine(environment: dict[str, str]) -> None:
    """Ends the prefix's programs: a desktop left open elsewhere would keep ours from opening here."""
    subprocess.run(["wineserver", "-k"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=environment, timeout=60)


def dlgdriver(environment: dict[str, str], *arguments: str) -> None:
    """Runs one dlgdriver command; its output goes to a file, since the Wine
    services it may start would hold a pipe open."""
    with tempfile.TemporaryFile() as errors:
        result = subprocess.run(["wine", str(DLGDRIVER), *arguments], env=environment, stdout=subprocess.DEVNULL,
                                stderr=errors, timeout=DIALOG_WAIT_MS / 1000 + 60)
        errors.seek(0)
        if result.returncode != 0:
            raise RuntimeError(errors.read().decode("utf-8", "replace").strip())


def answer_dialogs(environment: dict[str, str], updater: subprocess.Popen) -> None:
    """Works the run's dialogs as a user would, with a screenshot of each."""
    shutil.rmtree(SCREENSHOTS, ignore_errors=True)
    SCREENSHOTS.mkdir(parents=True)
    for number, (name, text, answer) in enumerate(ANSWERS, start=1):
        dlgdriver(environment, "wait", text, str(DIALOG_WAIT_MS))
        picture = SCREENSHOTS / f"{number}-{name}.png"
        subprocess.run(["import", "-display", environment["DISPLAY"], "-window", "root", str(picture)], check=True)
        log(f"{text}  ->  {answer}   ({picture.relative_to(ROOT)})")
        dlgdriver(environment, "press", text, answer)
    updater.wait(timeout=60)


def run_updater(program: Path) -> None:
    """Runs the installed updater in manual mode, on the user's display or headless."""
    interactive = usable_display()
    xvfb, display = (None, os.environ["DISPLAY"]) if interactive else start_xvfb()
    environment = wine_environment(display)
    stop_wine(environment)
    try:
        updater = subprocess.Popen(["wine", str(program / "morvex.exe"), "-mod=manual"], env=environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if interactive:
            log(f"the updater runs in the Wine desktop on {display}: answer its dialogs "
                "(确定, 升级, 立即更新, 完成); the demo goes on when it ends")
            updater.wait()
        else:
            log(f"no usable display: the demo answers the dialogs itself on Xvfb {display}")
            try:
                answer_dialogs(environment, updater)
            except (RuntimeError, subprocess.TimeoutExpired) as failure:
                picture = SCREENSHOTS / "failed.png"
                subprocess.run(["import", "-display", display, "-window", "root", str(picture)])
                sys.exit(f"demo: {failure} (the screen is in {picture})")
    finally:
        if xvfb:
            stop_wine(environment)
            xvfb.terminate()
            xvfb.wait(timeout=10)


class DemoServer:
    """The server of the demo: Python's HTTP server, or vsftpd (anonymous) in a
    directory with Chinese characters."""

    def __init__(self, protocol: str, served: Path):
        if protocol == "http":
            self.protocol, self.directory = "http://", f"/update/{NEW}"
            self._server = HttpServer(served)
        else:
            self.protocol, self.directory = "ftp://", f"/update/版本 {NEW}"
            state = WORK / "vsftpd"
            shutil.rmtree(state, ignore_errors=True)
            self._server = Vsftpd(served, state)
        self.root, self.port = served, self._server.port

    def start(self) -> None:
        for path in [self.root, *self.root.rglob("*")]:  # vsftpd serves anonymous users what everyone may read
            path.chmod(0o755 if path.is_dir() else 0o644)
        self._server.start()

    def stop(self) -> None:
        self._server.stop()


def main(protocol: str) -> None:
    WORK.mkdir(parents=True, exist_ok=True)
    served = WORK / "server"
    shutil.rmtree(served, ignore_errors=True)
    served.mkdir()
    server = DemoServer(protocol, served)
    log(f"publishing TarnvelOffice {OLD} and {NEW}; {NEW} is served at "
        f"{server.protocol}127.0.0.1:{server.port}{server.directory}")
    old_release = make_release(WORK / f"release-{OLD}", OLD)
    new_release = make_release(WORK / f"release-{NEW}", NEW)
    old_tree = publish(old_release, WORK / f"tree-{OLD}", OLD, server)
    publish(new_release, served / server.directory.lstrip("/"), NEW, server, previous=old_tree)
    server.start()
    try:
        forget_earlier_runs()
        program = install(old_release, old_tree)
        before = versions(program)
        log(f"installed {OLD} in {program.parent}")
        run_updater(program)
        print(f"before: {before}")
        print(f"after:  {versions(program)}")
    finally:
        server.stop()


if __name__ == "__main__":
    if len(sys.argv) > 2 or sys.argv[1:] not in ([], ["http"], ["ftp"]):
        sys.exit("usage: ./run demo [http|ftp]")
    try:
        main(sys.argv[1] if len(sys.argv) > 1 else "http")
    except subprocess.CalledProcessError as failure:
        sys.exit(f"demo: {Path(failure.cmd[0]).name} failed (exit code {failure.returncode})")
