"""setup.exe end to end: its dialog as the user sees it, and what each way of
closing it starts."""

from __future__ import annotations

from pathlib import Path

import pytest

CAPTION = "Quorrin程序"
NOTICE = ("    由于Windows XP不支持蒙古文本地化显示，请安装此补丁，重启后即可正常显示蒙古文。"
          "安装完成后如弹出Windows文件保护对话框，请选择“取消”后再选择“是”。")
INSTALL = "安装"
CANCEL = "取消"

# Stands in for the real patch: leaves a marker in its own current directory.
PATCH_SCRIPT = ('Set files = CreateObject("Scripting.FileSystemObject")\r\n'
                'Set marker = files.CreateTextFile("marker.txt", True)\r\n'
                'marker.WriteLine "patched"\r\n'
                'marker.Close\r\n')
MARKER = "marker.txt"


@pytest.fixture
def patch_folder(tmp_path: Path) -> Path:
    """The folder setup.exe runs in, with the patch script beside it."""
    (tmp_path / "patch.vbs").write_text(PATCH_SCRIPT, encoding="ascii", newline="")
    return tmp_path


@pytest.fixture
def setup_exe(wine, dlgdriver, dist: Path, patch_folder: Path):
    """setup.exe started in the patch folder, its dialog on screen."""
    process = wine.start(dist / "setup.exe", cwd=patch_folder)
    dlgdriver.wait(CAPTION)
    return process


def test_dialog_shows_its_caption_notice_and_buttons(setup_exe, dlgdriver, screenshot) -> None:
    dialog = dlgdriver.wait(NOTICE)
    assert dialog.title == CAPTION
    controls = [(control.id, control.cls, control.text) for control in dlgdriver.window(dialog.hwnd).controls]
    assert controls == [(1002, "Static", NOTICE), (1, "Button", INSTALL), (2, "Button", CANCEL)]

    # The texts are checked above; the picture is for a person to see that they
    # render as Chinese and that the program's icon is in the title bar.
    screenshot("dialog")


def test_driver_does_not_report_a_dialog_that_stays(setup_exe, dlgdriver) -> None:
    # The other tests rely on `gone` and `press` failing when they should.
    with pytest.raises(AssertionError, match="still shows"):
        dlgdriver.gone(CAPTION, timeout_ms=300)
    with pytest.raises(AssertionError, match="no button"):
        dlgdriver.press(CAPTION, "确定")
    assert setup_exe.poll() is None


INSTALL_WAYS = {
    "install button": lambda driver, keyboard: driver.press(CAPTION, INSTALL),
    "Enter key": lambda driver, keyboard: keyboard("Return"),
}

DISMISS_WAYS = {
    "cancel button": lambda driver, keyboard: driver.press(CAPTION, CANCEL),
    "Esc key": lambda driver, keyboard: keyboard("Escape"),
    "close command (Alt+F4)": lambda driver, keyboard: keyboard("alt+F4"),
}


@pytest.mark.parametrize("install", INSTALL_WAYS.values(), ids=INSTALL_WAYS.keys())
def test_install_closes_the_dialog_and_runs_the_patch_script_of_the_current_directory(
        install, setup_exe, dlgdriver, keyboard, wait_for, patch_folder: Path) -> None:
    install(dlgdriver, keyboard)

    dlgdriver.gone(CAPTION)
    marker = patch_folder / MARKER
    assert wait_for(marker.exists, timeout=30), "patch.vbs of the current directory did not run"
    assert wait_for(lambda: marker.read_text().strip() == "patched", timeout=10)
    assert setup_exe.wait(timeout=30) == 0


@pytest.mark.parametrize("dismiss", DISMISS_WAYS.values(), ids=DISMISS_WAYS.keys())
def test_dismissing_closes_the_dialog_and_starts_nothing(
        dismiss, setup_exe, wine, dlgdriver, keyboard, patch_folder: Path) -> None:
    dismiss(dlgdriver, keyboard)

    dlgdriver.gone(CAPTION)
    assert setup_exe.wait(timeout=30) == 0
    # Anything setup.exe started has ended by now, so a script it ran would
    # have left its marker.
    wine.wait_until_idle()
    assert not (patch_folder / MARKER).exists()
