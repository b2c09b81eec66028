"""morvex-publish as a vendor runs it: progress on a terminal, quiet otherwise,
and a file it cannot read."""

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
