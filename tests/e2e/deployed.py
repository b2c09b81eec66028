"""The servers people deploy, nginx, vsftpd and Pure-FTPd from Debian's
packages, started by a test on a free port with a configuration of the test
tree and stopped by their process ids. Each reads its own log for what the
tests ask of it: continued transfers, connections served and refused."""

from __future__ import annotations

import os
import pwd
import re
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

CONFIG = Path(__file__).parent / "config"
HOST = "127.0.0.1"
BUILD = Path(os.environ.get("MORVEX_BUILD") or Path(__file__).resolve().parents[2] / "build")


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
    """One server program serving `root`; its logs and state in `run`. With
    `connections_per_client`, it serves that many connections from one address
    at a time and refuses the others."""

    program: str
    config_name: str
    # Log lines of a transfer continued from an offset, and of a connection
    # refused for the limit per client.
    continued_pattern: re.Pattern
    refusal_pattern: re.Pattern

    def __init__(self, root: Path, run: Path, connections_per_client: int | None = None):
        self.check_installed()
        self.root, self.run = root, run
        self.root.mkdir(parents=True, exist_ok=True)
        self.root.chmod(0o755)
        (run / "empty").mkdir(parents=True)
        self.port = free_port()
        limit = "" if connections_per_client is None else self.connection_limit(connections_per_client)
        template = (CONFIG / self.config_name).read_text()
        self.config = run / self.config_name
        text = template.replace("{port}", str(self.port)).replace("{root}", str(root)).replace("{run}", str(run))
        for placeholder, value in {"{connection_limit}": limit, **self.settings()}.items():
            text = text.replace(placeholder, value)
        self.config.write_text(text)
        self.process: subprocess.Popen | None = None

    def check_installed(self) -> None:
        if shutil.which(self.program) is None:
            raise RuntimeError(f"{self.program} is not installed: ./run test installs it")

    def connection_limit(self, connections: int) -> str:
        """The configuration line that limits one client to `connections`."""
        raise NotImplementedError

    def settings(self) -> dict[str, str]:
        """The other placeholders of the configuration and what they stand for."""
        return {}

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

    def log_lines(self) -> list[str]:
        return self.log.read_text(errors="replace").splitlines()

    def continued_transfers(self) -> int:
        return sum(1 for line in self.log_lines() if self.continued_pattern.search(line))

    def refused_connections(self) -> int:
        return sum(1 for line in self.log_lines() if self.refusal_pattern.search(line))

    def connections_served(self) -> int:
        """HTTP: the connections that carried requests; FTP: the logins."""
        raise NotImplementedError


class Nginx(DeployedServer):
    program = "nginx"
    config_name = "nginx.conf"
    continued_pattern = re.compile(r'" 206 ')
    refusal_pattern = re.compile(r'" 503 ')

    def command(self) -> list[str]:
        return ["nginx", "-c", str(self.config), "-p", str(self.run)]

    def settings(self) -> dict[str, str]:
        return {"{listen_options}": "", "{server_settings}": ""}

    def connection_limit(self, connections: int) -> str:
        # limit_conn counts a connection only while a request of it is served,
        # and over loopback a response ends before the next request arrives:
        # the limited server also sends at most 2 MiB a second (after the first
        # 2 MiB of a response), so that a larger file is in progress long enough.
        return f"limit_conn per_client {connections}; limit_rate 2m;"

    @property
    def log(self) -> Path:
        return self.run / "access.log"

    def bytes_sent(self, lines: list[str]) -> int:
        """The bytes these log lines say were sent, headers included."""
        return sum(int(match.group(1)) for line in lines if (match := re.search(r" sent=(\d+)", line)))

    def requests(self, containing: str = "") -> list[str]:
        """The access log's lines of the requests whose line holds `containing`."""
        return [line for line in self.log_lines() if containing in line]

    def connections_served(self, containing: str = "") -> int:
        """The connections that carried those requests."""
        return len({re.search(r" connection=(\d+) ", line).group(1) for line in self.requests(containing)})


class Vsftpd(DeployedServer):
    program = "vsftpd"
    config_name = "vsftpd.conf"
    continued_pattern = re.compile(r'FTP command: .*"REST [1-9]')
    refusal_pattern = re.compile(r"CONNECT: .*Connection refused: too many sessions")

    def command(self) -> list[str]:
        return ["vsftpd", str(self.config)]

    def connection_limit(self, connections: int) -> str:
        return f"max_per_ip={connections}"

    @property
    def log(self) -> Path:
        return self.run / "vsftpd.log"

    def connections_served(self) -> int:
        return sum(1 for line in self.log_lines() if "] OK LOGIN: " in line)

    def bytes_sent(self, lines: list[str]) -> int:
        """The bytes of the files these log lines say were sent (the data connections)."""
        return sum(int(match.group(1)) for line in lines if (match := re.search(r"OK DOWNLOAD: .*, (\d+) bytes", line)))


def unpacked_package(package: str, folder: Path) -> Path:
    """The files of Debian's `package`, fetched once with apt-get (which checks
    the file against the archive's signed lists) and unpacked into `folder`."""
    unpacked = folder / package
    if unpacked.is_dir():
        return unpacked
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=folder) as download:
        fetched = subprocess.run(["apt-get", "download", package], cwd=download, capture_output=True, text=True)
        packages = list(Path(download).glob(f"{package}_*.deb"))
        if fetched.returncode != 0 or len(packages) != 1:
            raise RuntimeError(f"apt-get download {package} failed (apt-get update first?): {fetched.stderr.strip()}")
        subprocess.run(["dpkg-deb", "-x", str(packages[0]), str(Path(download) / "files")], check=True)
        try:
            (Path(download) / "files").rename(unpacked)
        except OSError:
            if not unpacked.is_dir():  # else another session unpacked it first
                raise
    return unpacked


class SyslogReceiver:
    """A syslog socket of the test: every message that arrives becomes a line of
    `log`. A thread takes them as they come (a full socket would hold up the
    server); `drain` writes what is queued before the log is read."""

    def __init__(self, log: Path):
        # A socket's path is limited to 107 bytes: a short one in /tmp.
        self._folder = Path(tempfile.mkdtemp(prefix="syslog-"))
        self.path = self._folder / "log.sock"
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self._socket.bind(str(self.path))
        self.path.chmod(0o666)  # the server's sessions log as the user "ftp"
        self._log = log.open("ab", buffering=0)
        self._lock = threading.Lock()
        self._closed = threading.Event()
        self._thread = threading.Thread(target=self._take_messages, daemon=True)
        self._thread.start()

    def _take_messages(self) -> None:
        while not self._closed.is_set():
            if select.select([self._socket], [], [], 0.1)[0]:
                self.drain()

    def drain(self) -> None:
        with self._lock:
            while True:
                try:
                    message = self._socket.recv(65536, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    return
                self._log.write(message.rstrip(b"\0\n") + b"\n")

    def close(self) -> None:
        self._closed.set()
        self._thread.join(timeout=10)
        self.drain()
        self._socket.close()
        self._log.close()
        shutil.rmtree(self._folder, ignore_errors=True)


# Run by unshare in a mount namespace of the server's own: what Pure-FTPd needs
# in fixed places (see config/pure-ftpd.conf) is mounted there and nowhere else.
PURE_FTPD_NAMESPACE = """set -e
run=$1 root=$2 home=$3 syslog=$4
shift 4
mkdir -p "$run/host-dev"
mount --bind /dev "$run/host-dev"
mount -t tmpfs -o mode=755,size=64k pure-ftpd-dev /dev
for node in null zero random urandom; do
    touch "/dev/$node"
    mount --bind "$run/host-dev/$node" "/dev/$node"
done
touch /dev/log
mount --bind "$syslog" /dev/log
mount -t tmpfs -o mode=755,size=1m pure-ftpd-run "$(readlink -f /var/run)"
mount --bind "$root" "$home"
exec "$@"
"""


class PureFtpd(DeployedServer):
    """Pure-FTPd, anonymous read-only. Its package conflicts with vsftpd's (both
    are an "ftp-server"), so the program comes from the package file, unpacked
    into the build folder, and runs with the libraries that ./run installs."""

    program = "pure-ftpd"
    config_name = "pure-ftpd.conf"
    continued_pattern = re.compile(r"\[DEBUG\] Command \[rest\] \[[1-9]")
    refusal_pattern = re.compile(r"\[WARNING\] Too many connections \(\d+\) from this IP")

    def check_installed(self) -> None:
        if os.geteuid() != 0:
            raise RuntimeError("Pure-FTPd's mount namespace needs root")
        try:
            self.anonymous_home = Path(pwd.getpwnam("ftp").pw_dir)
        except KeyError:
            raise RuntimeError('no user "ftp", whose home Pure-FTPd serves: vsftpd\'s package adds it') from None
        if not self.anonymous_home.is_dir():
            raise RuntimeError(f'the home of the user "ftp", {self.anonymous_home}, is missing')
        self.executable = unpacked_package("pure-ftpd", BUILD / "deployed-servers") / "usr" / "sbin" / "pure-ftpd"

    def connection_limit(self, connections: int) -> str:
        return f"MaxClientsPerIP {connections}"

    def command(self) -> list[str]:
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c", PURE_FTPD_NAMESPACE, "namespace",
                str(self.run), str(self.root), str(self.anonymous_home), str(self._syslog.path),
                str(self.executable), str(self.config)]

    def start(self) -> "PureFtpd":
        self._syslog = SyslogReceiver(self.run / "pure-ftpd.log")
        try:
            return super().start()
        except BaseException:
            self._syslog.close()
            raise

    def stop(self) -> None:
        try:
            super().stop()
        finally:
            self._syslog.close()

    @property
    def log(self) -> Path:
        """What the server has logged so far."""
        self._syslog.drain()
        return self.run / "pure-ftpd.log"

    def connections_served(self) -> int:
        return sum(1 for line in self.log_lines() if "[INFO] Anonymous user logged in" in line)


class Tinyproxy(DeployedServer):
    """tinyproxy, an HTTP proxy. It serves no folder: its root is its run folder."""

    program = "tinyproxy"
    config_name = "tinyproxy.conf"
    request_pattern = re.compile(r"Request \(file descriptor \d+\): \S+ (\S+) HTTP/")

    def __init__(self, run: Path):
        super().__init__(run, run)

    def command(self) -> list[str]:
        return ["tinyproxy", "-d", "-c", str(self.config)]

    @property
    def log(self) -> Path:
        return self.run / "tinyproxy.log"

    def requests(self) -> list[str]:
        """The URLs it was asked for, in order ("http://host:port/path")."""
        return [match.group(1) for line in self.log_lines() if (match := self.request_pattern.search(line))]


class NginxTls(Nginx):
    """nginx over TLS with `certificate` and its `key` (PEM files)."""

    def __init__(self, root: Path, run: Path, certificate: Path, key: Path):
        self.certificate, self.key = certificate, key
        super().__init__(root, run)

    def settings(self) -> dict[str, str]:
        return {"{listen_options}": " ssl",
                "{server_settings}": f"ssl_certificate {self.certificate}; ssl_certificate_key {self.key};"}
