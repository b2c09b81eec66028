"""An install cut at any moment leaves, after the next start, the old release
or the new one, whole: the worker's install is ended abruptly right after each
of its changes to the file system in turn (workerdriver's cut=N), and again
during the recovery that follows, which runs as the updater's start runs it."""

from __future__ import annotations

import os
import random
import shutil
import time
from pathlib import Path

import pytest

from conftest import (BUILD, WORKERDRIVER, install_release, publish_tree, tmpfs_drive, version_files, wait_for,
                      windows_path)

PROBES = BUILD / "windows" / "tests" / "probe"
CUT_EXIT_CODE = 3
SUCCEEDED = "152"
REMOVE_OLD_FILES_FAILED = "135"


def write(path: Path, content: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)


def tree_state(root: Path) -> tuple[dict[str, bytes], set[str]]:
    """Every file (by its exact relative name) with its content, and every folder."""
    files, folders = {}, set()
    for folder, subfolders, names in os.walk(root):
        relative = Path(folder).relative_to(root)
        folders.update(str(relative / name) for name in subfolders)
        files.update({str(relative / name): (Path(folder) / name).read_bytes() for name in names})
    return files, folders


class CutUpdate:
    """A small update of an installation whose file names differ in letter case
    from its list: a changed start program beside an unchanged one, changed
    files in nested folders, and a new file in new folders."""

    def __init__(self, tmp_path: Path, dist: Path, server_root: Path, port: int, extra_files: int = 0):
        """`extra_files`: that many more changed files, for a long install."""
        self.tmp = tmp_path
        self.port = port
        old, new = tmp_path / "release-4.0", tmp_path / "release-5.0"
        for release, version in ((old, b"4.0"), (new, b"5.0")):
            write(release / "program" / "morvex.exe", (dist / "morvex.exe").read_bytes())
            write(release / "program" / "corvane.exe", b"main launcher " + version)
            write(release / "program" / "brisklet.exe", b"quick starter")
            write(release / "share" / "fonts" / "stay.ttf", b"unchanged font")
            write(release / "share" / "a" / "b" / "deep.txt", b"deep " + version)
            write(release / "share" / "a" / "mixed.txt", b"mixed " + version)
            for number in range(extra_files):
                write(release / "share" / "many" / f"file-{number:03}.txt", b"file %d of " % number + version)
        write(new / "share" / "new" / "deep" / "Read Me.txt", b"new in 5.0")
        old_tree = publish_tree(old, tmp_path / "tree-4.0", "4.0")
        self.tree = publish_tree(new, server_root / "update" / "5.0", "5.0",
                                 previous=old_tree / "program" / "code_list.txt")
        self.pristine = install_release(old, old_tree, tmp_path / "pristine").parent
        # The file system spells one name otherwise than the list does.
        (self.pristine / "share" / "a" / "mixed.txt").rename(self.pristine / "share" / "a" / "Mixed.TXT")
        self.old_state = tree_state(self.pristine)
        new_files, new_folders = tree_state(new)
        for name in version_files(self.tree):
            new_files[f"program/{name}"] = (self.tree / "program" / name).read_bytes()
        self.new_state = (new_files, new_folders)
        self.suite = tmp_path / "suite"
        self.work = tmp_path / "work"

    def reset(self) -> None:
        """The installation as before the update, and no working folder."""
        shutil.rmtree(self.suite, ignore_errors=True)
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.copytree(self.pristine, self.suite)

    def update_arguments(self) -> list[str]:
        return ["http://", str(self.port), "", "", "/update/5.0", windows_path(self.suite / "program"),
                windows_path(self.work)]

    def update(self, wine, cut: int | None = None) -> tuple[int, list[str]]:
        result = wine.run(WORKERDRIVER, *self.update_arguments(), *([f"cut={cut}"] if cut else []), timeout=300)
        return result.returncode, result.stdout.split()

    def recover(self, wine, cut: int | None = None) -> tuple[int, list[str]]:
        arguments = ["recover", windows_path(self.suite / "program"), windows_path(self.work)]
        result = wine.run(WORKERDRIVER, *arguments, *([f"cut={cut}"] if cut else []), timeout=300)
        return result.returncode, result.stdout.split()

    def assert_whole(self, row: str) -> str:
        """The installation is the old release or the new one; returns which."""
        state = tree_state(self.suite)
        assert state in (self.old_state, self.new_state), f"{row}: a mixed installation: {sorted(state[0])}"
        leftovers = [path for path in self.work.rglob("*") if path.is_file() and
                     (path.name == "install.journal" or {"old", "old-version"} & set(path.relative_to(self.work).parts))]
        assert leftovers == [], f"{row}: {leftovers}"
        return "old" if state == self.old_state else "new"


@pytest.fixture
def cut_update(tmp_path, dist, http_server) -> CutUpdate:
    return CutUpdate(tmp_path, dist, http_server.root, http_server.port)


def test_an_install_cut_after_any_change_is_rolled_back_or_finished(wine, cut_update):
    cut_update.reset()
    code, (status, _peak, changes) = cut_update.update(wine)
    assert (code, status) == (0, SUCCEEDED)
    assert cut_update.assert_whole("uncut") == "new"
    total = int(changes)
    assert total >= 15, "the install should take many steps"

    outcomes = []
    for cut in range(1, total + 1):
        cut_update.reset()
        code, _ = cut_update.update(wine, cut)
        assert code == CUT_EXIT_CODE, f"cut {cut}: the process was not cut"
        # The next start is cut too, right after its first change, when it makes one.
        code, _ = cut_update.recover(wine, cut=1)
        assert code in (0, CUT_EXIT_CODE), f"cut {cut}: recovery failed"
        code, (recovery, _) = cut_update.recover(wine)
        assert code == 0 and recovery in ("rolled-back", "finished", "none"), f"cut {cut}: {recovery}"
        outcomes.append(cut_update.assert_whole(f"cut {cut}"))
        # Nothing is left for a later start.
        assert cut_update.recover(wine)[1][0] == "none"
    # Cuts before the commit roll back, cuts after it finish.
    assert "old" in outcomes and "new" in outcomes
    assert outcomes == sorted(outcomes, key=lambda outcome: outcome == "new"), outcomes


def test_a_recovery_cut_at_any_change_is_finished_by_the_next_start(wine, cut_update):
    cut_update.reset()
    total = int(cut_update.update(wine)[1][2])
    # Cut halfway, in the backups: the recovery rolls back, step by step.
    for middle in (total // 3, total - 2):
        cut_update.reset()
        assert cut_update.update(wine, middle)[0] == CUT_EXIT_CODE
        backup = (cut_update.suite, cut_update.work)
        shutil.copytree(backup[0], cut_update.tmp / "cut-suite")
        shutil.copytree(backup[1], cut_update.tmp / "cut-work")
        recovery_changes = int(cut_update.recover(wine)[1][1])
        for cut in range(1, recovery_changes + 1):
            for kept, target in ((cut_update.tmp / "cut-suite", cut_update.suite),
                                 (cut_update.tmp / "cut-work", cut_update.work)):
                shutil.rmtree(target)
                shutil.copytree(kept, target)
            assert cut_update.recover(wine, cut)[0] == CUT_EXIT_CODE, f"recovery cut {cut}"
            assert cut_update.recover(wine)[0] == 0
            cut_update.assert_whole(f"install cut {middle}, recovery cut {cut}")
        shutil.rmtree(cut_update.tmp / "cut-suite")
        shutil.rmtree(cut_update.tmp / "cut-work")


def test_an_install_killed_from_outside_is_rolled_back_or_finished(wine, tmp_path, dist, http_server):
    update = CutUpdate(tmp_path, dist, http_server.root, http_server.port, extra_files=300)
    trace = tmp_path / "trace.txt"

    def install_ticks() -> tuple[int, int] | None:
        """The ticks of the install's first and last statuses, once the trace has them."""
        ticks = {int(words[1]): int(words[5]) for words in
                 (line.split() for line in (trace.read_text() if trace.exists() else "").splitlines())
                 if len(words) > 5 and words[0] == "status"}
        return (ticks[149], ticks[152]) if 149 in ticks and 152 in ticks else None

    def start_update():
        trace.unlink(missing_ok=True)
        wine.environment["MORVEX_TRACE"] = windows_path(trace)
        try:
            return wine.start(WORKERDRIVER, *update.update_arguments())
        finally:
            del wine.environment["MORVEX_TRACE"]

    update.reset()
    start_update().wait(timeout=300)
    first, last = install_ticks()
    install_seconds = (last - first) / 1000
    moments = random.Random(20261213)
    for attempt in range(6):
        update.reset()
        worker = start_update()
        assert wait_for(lambda: "status 149" in (trace.read_text() if trace.exists() else ""), timeout=120)
        time.sleep(moments.uniform(0, install_seconds))
        worker.kill()
        worker.wait(timeout=30)
        code, (recovery, _) = update.recover(wine)
        assert code == 0 and recovery in ("rolled-back", "finished", "none"), recovery
        update.assert_whole(f"kill {attempt}")


def test_a_file_held_open_stops_the_install_and_it_is_rolled_back(wine, cut_update, tmp_path):
    cut_update.reset()
    marker = tmp_path / "held"
    wine.start(PROBES / "suiteprobe.exe", "hold", windows_path(cut_update.suite / "share" / "a" / "b" / "deep.txt"),
               windows_path(marker))
    assert wait_for(marker.exists, timeout=60), "the file is not held"
    code, (status, _peak, _changes) = cut_update.update(wine)
    assert (code, status) == (0, REMOVE_OLD_FILES_FAILED)
    assert cut_update.assert_whole("held open") == "old"


def test_a_full_disk_stops_the_install_and_it_is_rolled_back(wine, cut_update, tmp_path):
    # Room enough by its size, but no room for one more file or folder.
    with tmpfs_drive(wine, tmp_path / "drive", "size=300m,nr_inodes=200") as (_root, folder):
        cut_update.suite = folder / "suite"
        cut_update.reset()
        filler = folder / "filler"
        filler.mkdir()
        try:
            for number in range(1000):
                (filler / str(number)).touch()
        except OSError:
            pass
        (filler / "0").unlink()
        code, (status, _peak, _changes) = cut_update.update(wine)
        assert (code, status) == (0, REMOVE_OLD_FILES_FAILED)
        assert cut_update.assert_whole("full disk") == "old"
