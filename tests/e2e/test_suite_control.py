"""Suite process control and the disk-space query, with real processes, real
files and a small disk that really runs short."""

from __future__ import annotations

import os
import shutil
import subprocess
from collections.abc import Iterator
from pathlib import Path

import pytest

from conftest import BUILD, Wine, wait_for, windows_path

PROBES = BUILD / "windows" / "tests" / "probe"
SUITEPROBE = PROBES / "suiteprobe.exe"
STANDIN = PROBES / "standin.exe"
START_TIMEOUT = 60  # a first Wine start in a cold prefix is slow
MEGABYTE = 1 << 20


class SuiteProbe:
    """suiteprobe.exe: one suite-control operation per run."""

    def __init__(self, wine: Wine):
        self._wine = wine

    def _run(self, operation: str, argument: str) -> list[str]:
        result = self._wine.run(SUITEPROBE, operation, argument, timeout=120)
        assert result.returncode == 0, result.stderr
        return result.stdout.split()

    def running(self, module_dir: Path | str) -> bool:
        """IsSuiteRunning; the process list must always have been read."""
        folder = module_dir if isinstance(module_dir, str) else windows_path(module_dir)
        running, enumerated = self._run("running", folder)
        assert enumerated == "true"
        return running == "true"

    def set_enabled(self, module_dir: Path, enable: bool) -> bool:
        [result] = self._run("enable" if enable else "disable", windows_path(module_dir))
        return result == "true"

    def free(self, path: str) -> str:
        [result] = self._run("free", path)
        return result


@pytest.fixture
def suiteprobe(wine: Wine) -> SuiteProbe:
    for program in (SUITEPROBE, STANDIN):
        if not program.is_file():
            pytest.fail(f"{program} is missing: build the Windows programs first")
    return SuiteProbe(wine)


@pytest.fixture
def module_dir(tmp_path: Path) -> Path:
    """The program folder of an installed suite."""
    folder = tmp_path / "suite" / "program"
    folder.mkdir(parents=True)
    return folder


def start_standin(wine: Wine, folder: Path, name: str):
    """Runs a stand-in as `folder/name` and waits until it runs; it ends with the test."""
    program = folder / name
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(STANDIN, program)
    ready = folder / f"{name}.ready"
    process = wine.start(program, windows_path(ready))
    if not wait_for(lambda: ready.exists() or process.poll() is not None, START_TIMEOUT):
        pytest.fail(f"{name} did not start within {START_TIMEOUT} s")
    assert process.poll() is None, f"{name} ended with exit code {process.returncode}"
    return process


# Whether the suite runs -------------------------------------------------------

def test_nothing_running_from_the_folder(suiteprobe, module_dir):
    assert not suiteprobe.running(module_dir)


def test_suite_program_from_the_folder_counts_until_it_ends(wine, suiteprobe, module_dir):
    process = start_standin(wine, module_dir, "quillard.exe")
    assert suiteprobe.running(module_dir)
    # The folder is compared without regard to letter case.
    assert suiteprobe.running(windows_path(module_dir).upper())
    process.kill()
    process.wait(timeout=30)
    assert wait_for(lambda: not suiteprobe.running(module_dir), START_TIMEOUT)


@pytest.mark.parametrize("name", ["scrivelw.exe", "MyTallixTool.exe"])
def test_name_that_contains_a_component_name_counts(wine, suiteprobe, module_dir, name):
    start_standin(wine, module_dir, name)
    assert suiteprobe.running(module_dir)


def test_suite_program_from_another_folder_does_not_count(wine, suiteprobe, module_dir, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    start_standin(wine, elsewhere, "quillard.exe")
    assert suiteprobe.running(elsewhere)  # seen, and a suite program there
    assert not suiteprobe.running(module_dir)
    # Nor from a folder inside the program folder.
    start_standin(wine, module_dir / "sub", "tallix.exe")
    assert not suiteprobe.running(module_dir)


def test_unrelated_program_in_the_folder_does_not_count(wine, suiteprobe, module_dir):
    start_standin(wine, module_dir, "morvex.exe")
    start_standin(wine, module_dir, "tall-ix.exe")
    assert not suiteprobe.running(module_dir)


# Disabling and enabling the start programs -----------------------------------

LAUNCHER = b"main launcher"
STARTER = b"quick starter"
OLD = b"copy of an earlier run"
BLOCK = {"file.txt": b"makes the folder non-empty"}  # a folder that no rename can replace


def make_tree(folder: Path, tree: dict) -> None:
    for name, content in tree.items():
        if isinstance(content, dict):
            (folder / name).mkdir()
            make_tree(folder / name, content)
        else:
            (folder / name).write_bytes(content)


def read_tree(folder: Path) -> dict:
    return {entry.name: read_tree(entry) if entry.is_dir() else entry.read_bytes() for entry in folder.iterdir()}


CASES = {
    # name: (files before, operation, result, files after)
    "disable both": (
        {"corvane.exe": LAUNCHER, "brisklet.exe": STARTER, "quillard.exe": OLD}, "disable", True,
        {"corvane.exe.backup": LAUNCHER, "brisklet.exe.backup": STARTER, "quillard.exe": OLD}),
    "disable over earlier disabled copies": (
        {"corvane.exe": LAUNCHER, "corvane.exe.backup": OLD, "brisklet.exe": STARTER, "brisklet.exe.backup": OLD},
        "disable", True,
        {"corvane.exe.backup": LAUNCHER, "brisklet.exe.backup": STARTER}),
    "disable only the main launcher": (
        {"corvane.exe": LAUNCHER}, "disable", True,
        {"corvane.exe.backup": LAUNCHER}),
    "disable only the quick starter": (
        {"brisklet.exe": STARTER}, "disable", True,
        {"brisklet.exe.backup": STARTER}),
    "disable neither": (
        {"quillard.exe": OLD}, "disable", True,
        {"quillard.exe": OLD}),
    # The launcher's earlier copy is gone: the launcher was moved over it, then back.
    "disable, quick starter cannot move: launcher back": (
        {"corvane.exe": LAUNCHER, "corvane.exe.backup": OLD, "brisklet.exe": STARTER, "brisklet.exe.backup": BLOCK},
        "disable", False,
        {"corvane.exe": LAUNCHER, "brisklet.exe": STARTER, "brisklet.exe.backup": BLOCK}),
    "disable, main launcher cannot move: nothing moved": (
        {"corvane.exe": LAUNCHER, "corvane.exe.backup": BLOCK, "brisklet.exe": STARTER}, "disable", False,
        {"corvane.exe": LAUNCHER, "corvane.exe.backup": BLOCK, "brisklet.exe": STARTER}),
    "enable both": (
        {"corvane.exe.backup": LAUNCHER, "brisklet.exe.backup": STARTER}, "enable", True,
        {"corvane.exe": LAUNCHER, "brisklet.exe": STARTER}),
    "enable where enabled copies replaced the disabled ones": (
        {"corvane.exe": LAUNCHER, "corvane.exe.backup": OLD, "brisklet.exe": STARTER, "brisklet.exe.backup": OLD},
        "enable", True,
        {"corvane.exe": LAUNCHER, "brisklet.exe": STARTER}),
    "enable one replaced, one disabled": (
        {"corvane.exe": LAUNCHER, "corvane.exe.backup": OLD, "brisklet.exe.backup": STARTER}, "enable", True,
        {"corvane.exe": LAUNCHER, "brisklet.exe": STARTER}),
    "enable neither": (
        {"quillard.exe": OLD}, "enable", False,
        {"quillard.exe": OLD}),
    # Both are always handled: the missing launcher does not keep the starter back.
    "enable without the main launcher": (
        {"brisklet.exe.backup": STARTER}, "enable", False,
        {"brisklet.exe": STARTER}),
    "enable without the quick starter": (
        {"corvane.exe.backup": LAUNCHER}, "enable", False,
        {"corvane.exe": LAUNCHER}),
}


@pytest.mark.parametrize("before, operation, result, after", CASES.values(), ids=CASES.keys())
def test_set_suite_enabled(suiteprobe, module_dir, before, operation, result, after):
    make_tree(module_dir, before)
    assert suiteprobe.set_enabled(module_dir, operation == "enable") is result
    assert read_tree(module_dir) == after


def test_enable_after_disable_restores_the_installation(suiteprobe, module_dir):
    installed = {"corvane.exe": LAUNCHER, "brisklet.exe": STARTER, "quillard.exe": OLD}
    make_tree(module_dir, installed)
    assert suiteprobe.set_enabled(module_dir, False)
    assert set(read_tree(module_dir)) == {"corvane.exe.backup", "brisklet.exe.backup", "quillard.exe"}
    assert suiteprobe.set_enabled(module_dir, True)
    assert read_tree(module_dir) == installed


# Free disk space ---------------------------------------------------------------

DRIVE_MEGABYTES = 16


def free_drive_letter(dosdevices: Path, letters: str) -> str:
    for letter in letters:
        if not (dosdevices / f"{letter}:").exists() and not (dosdevices / f"{letter}:").is_symlink():
            return letter
    pytest.fail(f"no free drive letter among {letters} in {dosdevices}")


@pytest.fixture
def small_drive(wine: Wine, tmp_path: Path) -> Iterator[tuple[str, Path]]:
    """A 16 MiB tmpfs, seen by Wine as a drive: (its root "M:\\", its folder)."""
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs drive needs root")
    folder = tmp_path / "drive"
    folder.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DRIVE_MEGABYTES}m", "tmpfs", str(folder)],
                             capture_output=True, text=True)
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


def test_free_space_follows_what_the_drive_holds(suiteprobe, small_drive):
    root, folder = small_drive
    assert abs(int(suiteprobe.free(root)) - DRIVE_MEGABYTES) <= 1
    (folder / "program").mkdir()
    (folder / "program" / "big.bin").write_bytes(bytes(10 * MEGABYTE))
    for path in (root, root + "program"):
        assert abs(int(suiteprobe.free(path)) - (DRIVE_MEGABYTES - 10)) <= 1, path


def test_free_space_of_what_does_not_exist_is_unknown(wine, suiteprobe, tmp_path):
    dosdevices = Path(wine.environment["WINEPREFIX"]) / "dosdevices"
    missing_drive = free_drive_letter(dosdevices, "yxwvutsrqp").upper()
    assert suiteprobe.free(f"{missing_drive}:\\") == "none"
    assert suiteprobe.free(windows_path(tmp_path / "missing" / "folder")) == "none"
    assert suiteprobe.free(windows_path(tmp_path)) != "none"
