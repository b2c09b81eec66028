"""morvex-publish as a vendor runs it: progress on a terminal, quiet otherwise,
a file it cannot read, and the runs an access log reports."""

from __future__ import annotations

import os
import pty
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOL = Path(os.environ.get("MORVEX_BUILD") or ROOT / "build") / "tools" / "publish" / "morvex-publish"


@pytest.fixture
def workspace():
    """A folder every user may enter, with a small release in it."""
    folder = Path(tempfile.mkdtemp(prefix="publish-cli-"))
    folder.chmod(0o777)
    release = folder / "release"
    (release / "program").mkdir(parents=True)
    (release / "program" / "morvex.exe").write_bytes(b"updater")
    for index in range(20):
        (release / f"file{index}.bin").write_bytes(os.urandom(4096))
    for path in folder.rglob("*"):
        path.chmod(0o777 if path.is_dir() else 0o666)
    yield folder
    shutil.rmtree(folder)


def build_arguments(workspace: Path) -> list[str]:
    return [str(TOOL), "build", "--release", str(workspace / "release"), "--out", str(workspace / "tree"),
            "--suite-version", "5.0", "--updater-version", "2"]


def test_progress_shows_on_a_terminal(workspace):
    if not TOOL.is_file():
        pytest.fail(f"{TOOL} is missing: run ./run build first")
    output = bytearray()

    def read(descriptor: int) -> bytes:
        data = os.read(descriptor, 4096)
        output.extend(data)
        return data

    status = pty.spawn(build_arguments(workspace), read)
    assert os.waitstatus_to_exitcode(status) == 0
    text = output.decode()
    assert "hashed 21/21 files" in text and "MiB/s" in text, text


def test_quiet_when_the_output_is_not_a_terminal(workspace):
    result = subprocess.run(build_arguments(workspace), capture_output=True, text=True, check=True)
    assert result.stderr == ""
    assert result.stdout.startswith("published 20 listed files (20 new or changed)")


@pytest.fixture
def tool_for_everyone():
    """A copy of the tool that every user may run, wherever the checkout lies."""
    folder = Path(tempfile.mkdtemp(prefix="publish-tool-"))
    folder.chmod(0o755)
    copy = folder / TOOL.name
    shutil.copy(TOOL, copy)
    copy.chmod(0o755)
    yield copy
    shutil.rmtree(folder)


def test_unreadable_file_is_an_error_and_leaves_nothing(workspace, tool_for_everyone):
    secret = workspace / "release" / "file7.bin"
    secret.chmod(0)
    # root reads everything: the tool then runs as an ordinary user.
    as_user = ["runuser", "-u", "nobody", "--"] if os.geteuid() == 0 else []
    arguments = [str(tool_for_everyone), *build_arguments(workspace)[1:]]
    result = subprocess.run(as_user + arguments, capture_output=True, text=True)
    assert result.returncode == 1, result.stderr
    assert 'cannot read "file7.bin"' in result.stderr
    assert sorted(path.name for path in workspace.iterdir()) == ["release"]


ACCESS_LOG = """\
192.0.2.1 - - [13/Dec/2026:09:00:00 +0800] "GET /update/5.0/program/release.pointer HTTP/1.1" 200 231 "-" "morvex/1.0.0.0"
192.0.2.1 - - [13/Dec/2026:09:03:10 +0800] "GET /updates/report?from=4.0&to=5.0&status=success&protocol=http HTTP/1.1" 404 153 "-" "morvex/1.0.0.0"
192.0.2.2 - - [13/Dec/2026:09:04:00 +0800] "GET /updates/report?from=4.0&to=5.0&status=rolled-back&protocol=http HTTP/1.1" 404 153
192.0.2.3 - - [13/Dec/2026:09:05:00 +0800] "GET /updates/report?from=4.1&to=5.0&status=success&protocol=http HTTP/1.1" 404 153 "-" "morvex/1.0.0.0"
192.0.2.4 - - [13/Dec/2026:09:06:00 +0800] "GET /updates/report?from=4.0&to=5.0&status=download-failed&protocol=http HTTP/1.1" 404 153 "-" "morvex/1.0.0.0"
192.0.2.5 - - [13/Dec/2026:09:07:00 +0800] "GET /updates/report?from=5.0&to=5.1%20beta&status=stopped&protocol=http HTTP/1.1" 404 153 "-" "morvex/1.0.0.0"
192.0.2.6 - - [13/Dec/2026:09:08:00 +0800] "GET /mirror/report?from=4.0&to=5.0&status=refused&protocol=http HTTP/1.1" 404 153 "-" "morvex/1.0.0.0"
192.0.2.7 - - [13/Dec/2026:09:09:00 +0800] "GET /updates/report?to=5.0&status=on-fire HTTP/1.1" 404 153 "-" "curl/8.0"
\\x16\\x03\\x01 garbage from a TLS client
"""


@pytest.mark.parametrize("path, expected", [
    (None, "release 5.0: 5 runs, 60.0% failed\n"
           "  success                2\n"
           "  rolled-back            1\n"
           "  refused                1\n"
           "  download-failed        1\n"
           "release 5.1 beta: 1 run, 0.0% failed\n"
           "  stopped                1\n"
           "lines passed over (no request in the common or combined format): 1\n"
           "requests for the report path passed over (no readable report): 1\n"),
    ("/mirror/report", "release 5.0: 1 run, 100.0% failed\n"
                       "  refused                1\n"
                       "lines passed over (no request in the common or combined format): 1\n"),
])
def test_report_tallies_the_runs_in_an_access_log(tmp_path, path, expected):
    log = tmp_path / "access.log"
    log.write_text(ACCESS_LOG)
    result = subprocess.run([str(TOOL), "report", "--log", str(log)] + (["--path", path] if path else []),
                            capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == expected


def test_report_of_a_log_it_cannot_read(tmp_path):
    missing = tmp_path / "missing.log"
    result = subprocess.run([str(TOOL), "report", "--log", str(missing)], capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stderr == f"morvex-publish: cannot read the access log {missing}\n"
