"""Real FTP and HTTP servers on 127.0.0.1 for the end-to-end tests, each with a
fault switch and a record of what it was asked.

Both serve a folder on a free port and run on a thread of the test process.
A test arms a fault, runs the program under test, and then reads the counters.
"""

from __future__ import annotations

import logging
import os
import socket
import tempfile
import threading
import time
from collections import Counter
from dataclasses import dataclass, field
from http import HTTPStatus
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

HOST = "127.0.0.1"

# The FTP server's own log would drown the output of the benchmark and the tests;
# a handler of our own also keeps pyftpdlib from installing its console log.
_ftp_log = logging.getLogger("pyftpdlib")
_ftp_log.addHandler(logging.NullHandler())
_ftp_log.propagate = False
FTP_USER = "updater"
FTP_PASSWORD = "s3cret"


@dataclass
class FtpFaults:
    """What the FTP server does wrong next. Counts run down as faults are served."""
    drop_at_retr: int = 0      # close the control connection instead of the next N fetches
    drop_at_cwd: int = 0       # the same for directory changes
    empty_retr: int = 0        # serve an empty file the next N times
    stall_retr: float = 0.0    # seconds to wait before each fetch is answered
    half_retr: int = 0         # send only the first half of the file the next N times, then 226
    passive_address: str | None = None  # the host that passive-mode replies name instead of the server
    ansi_names: bool = False   # announce no UTF8 and read names in code page 936, as older servers do
    trickle_retr: int = 0      # send every file at this many bytes a second
    silent_retr: str = ""      # send a first piece of the file of this name, then nothing for hours
    busy: bool = False         # greet every connection with 421 and close it
    no_size: bool = False      # refuse SIZE, as servers without it do


@dataclass
class FtpRecord:
    """What the FTP server was asked, command by command."""
    logins: int = 0
    users: list[str] = field(default_factory=list)
    commands: Counter = field(default_factory=Counter)
    cwd: list[str] = field(default_factory=list)
    retr: list[str] = field(default_factory=list)


class SilentDTPHandler(ThrottledDTPHandler):
    """Sends the file named `silent_name` at a byte a second on average: its first
    piece at once, then nothing for hours. Other files go at full speed."""
    silent_name = ""

    @property
    def write_limit(self) -> int:
        name = getattr(getattr(self, "file_obj", None), "name", "")
        return 1 if os.path.basename(name) == self.silent_name else 0


class FaultyFtpHandler(FTPHandler):
    """pyftpdlib's handler with the fault switch of its server."""
    # Set per server by FtpServer.
    faults: FtpFaults
    record: FtpRecord
    empty_file: str
    half_file: str
    lock: threading.Lock

    @property
    def dtp_handler(self) -> type:
        if self.faults.trickle_retr:
            return type("TrickleDTPHandler", (ThrottledDTPHandler,), {"write_limit": self.faults.trickle_retr})
        if self.faults.silent_retr:
            return type("SilentDTPHandler", (SilentDTPHandler,), {"silent_name": self.faults.silent_retr})
        return DTPHandler

    @property
    def masquerade_address(self) -> str | None:
        return self.faults.passive_address

    def decode(self, bytes):  # noqa: A002 - the base class's name
        return bytes.decode("gbk" if self.faults.ansi_names else "utf8", self.unicode_errors)

    def ftp_SIZE(self, path: str):
        if self.faults.no_size:
            return self.respond("502 Command not implemented.")
        return super().ftp_SIZE(path)

    def handle(self) -> None:
        if self.faults.busy:
            self.respond("421 Too many connections, try again later.")
            self.close_when_done()
            return
        super().handle()

    def ftp_FEAT(self, line: str):
        if not self.faults.ansi_names:
            return super().ftp_FEAT(line)
        self.push("211-Features supported:\r\n EPSV\r\n PASV\r\n REST STREAM\r\n SIZE\r\n")
        return self.respond("211 End FEAT.")

    def on_login(self, username: str) -> None:
        with self.lock:
            self.record.logins += 1
            self.record.users.append(username)

    def pre_process_command(self, line: str, cmd: str, arg: str) -> None:
        with self.lock:
            self.record.commands[cmd] += 1
        super().pre_process_command(line, cmd, arg)

    def _take(self, fault: str) -> bool:
        """Whether a counted fault is due now; counts it down. Call under the lock."""
        due = getattr(self.faults, fault) > 0
        if due:
            setattr(self.faults, fault, getattr(self.faults, fault) - 1)
        return due

    def ftp_CWD(self, path: str):
        with self.lock:
            self.record.cwd.append(self.fs.fs2ftp(path))
            drop = self._take("drop_at_cwd")
        if drop:
            self.close()
            return None
        return super().ftp_CWD(path)

    def ftp_RETR(self, file: str):
        with self.lock:
            self.record.retr.append(self.fs.fs2ftp(file))
            drop = self._take("drop_at_retr")
            empty = os.path.isfile(file) and os.path.getsize(file) > 0 and self._take("empty_retr")
            half = os.path.isfile(file) and self._take("half_retr")
            stall = self.faults.stall_retr
        if drop:
            self.close()
            return None
        if stall:
            time.sleep(stall)
        if half:
            Path(self.half_file).write_bytes(Path(file).read_bytes()[: os.path.getsize(file) // 2])
            return super().ftp_RETR(self.half_file)
        return super().ftp_RETR(self.empty_file if empty else file)


class FtpServer:
    """pyftpdlib in passive mode: the user FTP_USER with FTP_PASSWORD, and anonymous."""

    def __init__(self, root: Path):
        self.root = root
        self.faults = FtpFaults()
        self.record = FtpRecord()
        authorizer = DummyAuthorizer()
        authorizer.add_user(FTP_USER, FTP_PASSWORD, str(root), perm="elr")
        authorizer.add_anonymous(str(root), perm="elr")
        self._empty = tempfile.NamedTemporaryFile(prefix="ftp-empty-", delete=False)
        self._empty.close()
        self._half = tempfile.NamedTemporaryFile(prefix="ftp-half-", delete=False)
        self._half.close()
        handler = type("Handler", (FaultyFtpHandler,), {
            "authorizer": authorizer, "faults": self.faults, "record": self.record,
            "empty_file": self._empty.name, "half_file": self._half.name, "lock": threading.Lock(),
            "banner": "test server ready", "timeout": 60,
        })
        self._server = FTPServer((HOST, 0), handler)
        self.port = self._server.address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"timeout": 0.2}, daemon=True)

    def start(self) -> "FtpServer":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._server.close_all()
        self._thread.join(timeout=10)
        os.unlink(self._empty.name)
        os.unlink(self._half.name)


class EndlessReplyServer:
    """An FTP server in name only: whoever connects is sent one reply that never
    ends ("lines": multi-line reply lines; "line": one line without its end), or
    ("preliminary") a preliminary reply every tenth of a second, never a final one."""

    SHAPES = {  # what is sent first, then again and again, and how often
        "lines": (b"", b"220-the greeting goes on\r\n" * 40, 0.0),
        "line": (b"220 ", b"x" * 1024, 0.0),
        "preliminary": (b"", b"120 ready in a moment\r\n", 0.1),
    }

    def __init__(self, shape: str):
        self._opening, self._line, self._pause = self.SHAPES[shape]
        self._listener = socket.create_server((HOST, 0))
        self.port = self._listener.getsockname()[1]
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def _serve(self) -> None:
        self._listener.settimeout(0.2)
        while not self._stopping.is_set():
            try:
                client, _ = self._listener.accept()
            except OSError:
                continue
            threading.Thread(target=self._send_without_end, args=(client,), daemon=True).start()

    def _send_without_end(self, client: socket.socket) -> None:
        with client:
            try:
                client.sendall(self._opening)
                while not self._stopping.wait(self._pause):
                    client.sendall(self._line)
            except OSError:  # the client has gone
                pass

    def start(self) -> "EndlessReplyServer":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stopping.set()
        self._thread.join(timeout=10)
        self._listener.close()


@dataclass
class HttpFaults:
    """What the HTTP server does wrong, by request path."""
    status: dict[str, int] = field(default_factory=dict)   # answer this status, no body
    empty: set[str] = field(default_factory=set)          # answer 200 with a body of 0 bytes
    stall: dict[str, float] = field(default_factory=dict) # once: send half the body, wait this long, close
    endless: set[str] = field(default_factory=set)        # 200 without a length, bytes until the client leaves
    redirect: dict[str, str] = field(default_factory=dict) # answer 302 with this Location
    trickle: dict[str, int] = field(default_factory=dict)  # send the body at this many bytes a second
    busy: str | None = None  # answer every request 503 with this Retry-After ("" for none)
    moved_to: str | None = None  # answer every request 301 to this base URL and the request's path


class FaultyHttpHandler(SimpleHTTPRequestHandler):
    """Serves the server's folder, minding the fault switch."""
    server: "_ThreadingServer"

    def log_message(self, format: str, *args) -> None:  # noqa: A002 - the base class's name
        pass

    def do_GET(self) -> None:
        server = self.server
        with server.lock:
            server.requests.append(self.path)
            server.headers.append(dict(self.headers))
            status = server.faults.status.get(self.path)
            empty = self.path in server.faults.empty
            stall = server.faults.stall.pop(self.path, None)  # once
            endless = self.path in server.faults.endless
            redirect = server.faults.redirect.get(self.path)
            trickle = server.faults.trickle.get(self.path)
            busy = server.faults.busy
            moved_to = server.faults.moved_to
        if moved_to is not None:
            self.send_response(HTTPStatus.MOVED_PERMANENTLY)
            self.send_header("Location", moved_to + self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif busy is not None:
            self.send_response(HTTPStatus.SERVICE_UNAVAILABLE)
            if busy:
                self.send_header("Retry-After", busy)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif redirect is not None:
            self.send_response(HTTPStatus.FOUND)
            self.send_header("Location", redirect)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif trickle is not None:
            self._send_slowly(trickle)
        elif status is not None:
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif empty:
            self.send_response(HTTPStatus.OK)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif stall is not None:
            self._send_half_then_stall(stall)
        elif endless:
            self._send_without_end()
        elif self.headers.get("Range"):
            self._send_range(self.headers["Range"])
        else:
            super().do_GET()

    def _send_half_then_stall(self, seconds: float) -> None:
        content = self.translate_path(self.path)
        body = Path(content).read_bytes()
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[: len(body) // 2])
        self.wfile.flush()
        time.sleep(seconds)


    def _send_range(self, header: str) -> None:
        """The rest of a file from the offset of "bytes=N-"."""
        body = Path(self.translate_path(self.path)).read_bytes()
        start = int(header.removeprefix("bytes=").rstrip("-"))
        if start >= len(body):
            self.send_response(HTTPStatus.REQUESTED_RANGE_NOT_SATISFIABLE)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(HTTPStatus.PARTIAL_CONTENT)
        self.send_header("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")
        self.send_header("Content-Length", str(len(body) - start))
        self.end_headers()
        self.wfile.write(body[start:])

    def _send_slowly(self, bytes_per_second: int) -> None:
        body = Path(self.translate_path(self.path)).read_bytes()
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        piece = max(1, bytes_per_second // 10)
        for start in range(0, len(body), piece):
            self.wfile.write(body[start:start + piece])
            self.wfile.flush()
            time.sleep(0.1)

    def _send_without_end(self) -> None:
        self.send_response(HTTPStatus.OK)
        self.end_headers()
        piece = b"\xA5" * 65536
        try:
            while True:
                self.wfile.write(piece)
        except OSError:  # the client has gone
            pass


class _ThreadingServer(ThreadingHTTPServer):
    daemon_threads = True
    faults: HttpFaults
    requests: list[str]
    headers: list[dict[str, str]]
    lock: threading.Lock


class HttpServer:
    """Python's HTTP server on the folder, with the fault switch."""

    def __init__(self, root: Path):
        self.root = root
        self.faults = HttpFaults()

        def handler(*args, **kwargs):
            return FaultyHttpHandler(*args, directory=str(root), **kwargs)

        self._server = _ThreadingServer((HOST, 0), handler)
        self._server.faults = self.faults
        self._server.requests = []
        self._server.headers = []
        self._server.lock = threading.Lock()
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1},
                                        daemon=True)

    @property
    def requests(self) -> list[str]:
        """The paths asked for, in order."""
        return self._server.requests

    @property
    def headers(self) -> list[dict[str, str]]:
        """The headers of each request, in order."""
        return self._server.headers

    def start(self) -> "HttpServer":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout=10)


def closed_port() -> int:
    """A port on which nothing listens (it was free a moment ago)."""
    with socket.socket() as probe:
        probe.bind((HOST, 0))
        return probe.getsockname()[1]
