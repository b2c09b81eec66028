"""The servers people deploy, nginx and vsftpd from Debian's packages, started
by a test on a free port with a configuration of the test tree and stopped by
their process ids."""

from __future__ import annotations

import shutil
import socket
import subprocess
import time
from pathlib import Path

CONFIG = Path(__file__).parent / "config"
HOST = "127.0.0.1"


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind((HOST, 0))
        return probe.getsockname()[1]


def wait_until_listening(port: int, process: subprocess.Popen, log: Path) -> None:
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"the server ended: {log.read_text() if log.exists() else ''}")
        with socket.socket() as probe:
            if probe.connect_ex((HOST, port)) == 0:
                return
        time.sleep(0.05)
    raise RuntimeError("the server does not listen")


class DeployedServer:
    """One server program serving `root`; its logs and state in `run`."""

    program: str
    config_name: str

    def __init__(self, root: Path, run: Path):
        if shutil.which(self.program) is None:
            raise RuntimeError(f"{self.program} is not installed: ./run test installs it")
        self.root, self.run = root, run
        self.root.mkdir(parents=True, exist_ok=True)
        self.root.chmod(0o755)
        (run / "empty").mkdir(parents=True)
        self.port = free_port()
        template = (CONFIG / self.config_name).read_text()
        self.config = run / self.config_name
        self.config.write_text(template.replace("{port}", str(self.port)).replace("{root}", str(root))
                               .replace("{run}", str(run)))
        self.process: subprocess.Popen | None = None

    def command(self) -> list[str]:
        raise NotImplementedError

    def start(self) -> "DeployedServer":
        self.process = subprocess.Popen(self.command(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until_listening(self.port, self.process, self.log)
        return self

    def stop(self) -> None:
        if self.process and self.process.poll() is None:
            self.process.terminate()  # by its process id
            self.process.wait(timeout=20)

    @property
    def log(self) -> Path:
        raise NotImplementedError


class Nginx(DeployedServer):
    program = "nginx"
    config_name = "nginx.conf"

    def command(self) -> list[str]:
        return ["nginx", "-c", str(self.config), "-p", str(self.run)]

    @property
    def log(self) -> Path:
        return self.run / "access.log"


class Vsftpd(DeployedServer):
    program = "vsftpd"
    config_name = "vsftpd.conf"

    def command(self) -> list[str]:
        return ["vsftpd", str(self.config)]

    @property
    def log(self) -> Path:
        return self.run / "vsftpd.log"
