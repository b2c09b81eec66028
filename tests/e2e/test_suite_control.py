"""Suite process control and the disk-space query, with real processes, real
files and a small disk that really runs short."""

from __future__ import annotations

import shutil
from pathlib import Path

import pytest

from conftest import BUILD, DRIVE_MEGABYTES, Wine, free_drive_letter, wait_for, windows_path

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


# The disk-space query ---------------------------------------------------------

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
