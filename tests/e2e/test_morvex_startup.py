"""morvex.exe start-up end to end: failures that end the program with a message."""

from __future__ import annotations

import shutil
from pathlib import Path

import pytest

TITLE = "TarnvelOffice"
CANNOT_CREATE_DIRECTORIES = "不能创建运行更新程序所需要的目录，程序即将退出。"


def install_updater(dist: Path, root: Path, user_installation: str) -> Path:
    """An installation whose updater names its data folders by `user_installation`."""
    program = root / "suite" / "program"
    program.mkdir(parents=True)
    shutil.copy(dist / "morvex.exe", program / "morvex.exe")
    (program / "bootstrap.ini").write_text(f"[Bootstrap]\r\nUserInstallation={user_installation}\r\n",
                                           encoding="ascii", newline="")
    return program / "morvex.exe"


@pytest.mark.parametrize("user_installation", ["$ORIGIN/bad|name", "$ORIGIN/" + "long" * 300],
                         ids=["forbidden character", "overlong name"])
def test_data_folder_that_cannot_be_made_ends_with_a_message(
        user_installation, wine, dlgdriver, screenshot, dist: Path, tmp_path: Path) -> None:
    updater = wine.start(install_updater(dist, tmp_path, user_installation), "-mod=auto")

    box = dlgdriver.wait(CANNOT_CREATE_DIRECTORIES)
    assert box.title == TITLE
    screenshot("message")
    dlgdriver.press(CANNOT_CREATE_DIRECTORIES, "确定")
    assert updater.wait(timeout=30) == 0
