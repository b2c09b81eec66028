"""A TCP proxy on 127.0.0.1 that delays what it forwards, as a wide-area link would.

Every piece of bytes it reads reaches the other side ONE_WAY_DELAY (25 ms) later,
in each direction, so a request and its answer take one round trip (50 ms) more
than on loopback. A new connection costs one round trip more, as the TCP
handshake of a real link does: the server hears of it, and receives the client's
first bytes, three one-way delays after the client connected. (The client's own
connect still returns at once: a client that waits for a new connection before
it speaks on another one, as FTP clients do with a data connection, gains up to
one round trip here.) Nothing else is changed: no pace, no loss, the bytes pass
as they came, in order, half-closes included.

FTP (`ftp=True`): the proxy reads the server's replies on the control connection
line by line and rewrites each passive reply, 227 "Entering Passive Mode
(h1,h2,h3,h4,p1,p2)" and 229 "Entering Extended Passive Mode (|||port|)", to name
instead a delaying listener that it opens on 127.0.0.1 for that reply, which
forwards the one data connection it accepts to the port the server named. The
data connections thus cross the same delayed link, and their bytes (after RETR,
REST, LIST...) pass unchanged, as do the commands and every other reply.

From Python: `proxy = DelayProxy(server_port, ftp=True).start()`, then
`proxy.port`, and `proxy.stop()`; it runs on a thread of its own
(`one_way_delay=0` gives the same relay without delay). Alone:

    python3 delay_proxy.py SERVER-PORT [--ftp] [--one-way-delay SECONDS]

prints the port it listens on and runs until interrupted.
"""

from __future__ import annotations

import argparse
import asyncio
import re
import threading
from functools import partial

HOST = "127.0.0.1"
ONE_WAY_DELAY = 0.025
ROUND_TRIP = 2 * ONE_WAY_DELAY
HANDSHAKE_LEGS = 3       # SYN, SYN-ACK, then the ACK with the client's first bytes
PIECE = 64 * 1024        # the most read at a time
PIECES_IN_FLIGHT = 64    # a direction's bound: a slow reader then slows the sender
PASSIVE = re.compile(rb"^227 .*\(\d+,\d+,\d+,\d+,(\d+),(\d+)\)")
EXTENDED_PASSIVE = re.compile(rb"^229 .*\(\|\|\|(\d+)\|\)")


def passive_port(reply: bytes) -> int | None:
    """The data port a passive reply names, if the line is one."""
    if found := PASSIVE.match(reply):
        return int(found.group(1)) * 256 + int(found.group(2))
    if found := EXTENDED_PASSIVE.match(reply):
        return int(found.group(1))
    return None


def with_passive_port(reply: bytes, port: int) -> bytes:
    """The passive reply naming 127.0.0.1 and `port` instead."""
    if PASSIVE.match(reply):
        return re.sub(rb"\([\d,]+\)", b"(127,0,0,1,%d,%d)" % (port // 256, port % 256), reply, count=1)
    return re.sub(rb"\(\|\|\|\d+\|\)", b"(|||%d|)" % port, reply, count=1)


async def carry(read, queue: asyncio.Queue, delay: float, not_before: float = 0.0, rewrite=None) -> None:
    """Queues what `read` gives with the time it is due on the other side, `delay` later; an empty piece is the
    end."""
    loop = asyncio.get_running_loop()
    while True:
        try:
            piece = await read()
        except (OSError, ValueError):
            piece = b""
        if piece and rewrite:
            piece = await rewrite(piece)
        await queue.put((max(loop.time() + delay, not_before), piece))
        if not piece:
            return


async def deliver(queue: asyncio.Queue, writer: asyncio.StreamWriter) -> None:
    """Writes every queued piece when it is due, then half-closes."""
    loop = asyncio.get_running_loop()
    while True:
        due, piece = await queue.get()
        await asyncio.sleep(max(0.0, due - loop.time()))
        if not piece:
            if writer.can_write_eof() and not writer.is_closing():
                writer.write_eof()
            return
        writer.write(piece)
        await writer.drain()


class DelayProxy:
    """Listens on 127.0.0.1 and forwards each connection to `server_port`, `one_way_delay` later each way."""

    def __init__(self, server_port: int, ftp: bool = False, one_way_delay: float = ONE_WAY_DELAY):
        self.server_port, self.ftp, self.delay = server_port, ftp, one_way_delay
        self.port = 0
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._loop.run_forever, daemon=True)
        self._listeners: set[asyncio.AbstractServer] = set()

    def start(self) -> "DelayProxy":
        self._thread.start()
        self.port = asyncio.run_coroutine_threadsafe(self._listen(self.server_port, self.ftp), self._loop).result()
        return self

    def stop(self) -> None:
        asyncio.run_coroutine_threadsafe(self._shutdown(), self._loop).result()
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join()
        self._loop.close()

    async def _listen(self, target: int, ftp: bool, once: bool = False) -> int:
        """Opens a listener forwarding to `target`; `once`: for one connection only. Returns its port."""
        async def accepted(reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> None:
            if once:
                self._close(listener)
            await self._relay(reader, writer, target, ftp)

        listener = await asyncio.start_server(accepted, HOST, 0)
        self._listeners.add(listener)
        return listener.sockets[0].getsockname()[1]

    def _close(self, listener: asyncio.AbstractServer) -> None:
        listener.close()
        self._listeners.discard(listener)

    async def _relay(self, client_reader: asyncio.StreamReader, client_writer: asyncio.StreamWriter,
                     target: int, ftp: bool) -> None:
        loop = asyncio.get_running_loop()
        handshake_done = loop.time() + HANDSHAKE_LEGS * self.delay
        to_server: asyncio.Queue = asyncio.Queue(PIECES_IN_FLIGHT)
        to_client: asyncio.Queue = asyncio.Queue(PIECES_IN_FLIGHT)
        from_client = asyncio.create_task(carry(partial(client_reader.read, PIECE), to_server, self.delay,
                                                 handshake_done))
        await asyncio.sleep(handshake_done - loop.time())
        try:
            server_reader, server_writer = await asyncio.open_connection(HOST, target)
        except OSError:
            from_client.cancel()
            client_writer.close()
            return
        # Replies are lines; reading the control connection by lines keeps a passive reply whole.
        read_server = server_reader.readline if ftp else partial(server_reader.read, PIECE)
        try:
            await asyncio.gather(from_client, deliver(to_server, server_writer),
                                 carry(read_server, to_client, self.delay, rewrite=self._rewrite_passive if ftp else None),
                                 deliver(to_client, client_writer))
        except OSError:
            pass  # a side went away: so does the other
        finally:
            from_client.cancel()
            for writer in (server_writer, client_writer):
                writer.close()

    async def _rewrite_passive(self, reply: bytes) -> bytes:
        port = passive_port(reply)
        if port is None:
            return reply
        return with_passive_port(reply, await self._listen(port, ftp=False, once=True))

    async def _shutdown(self) -> None:
        for listener in list(self._listeners):
            self._close(listener)
        tasks = [task for task in asyncio.all_tasks() if task is not asyncio.current_task()]
        for task in tasks:
            task.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("server_port", type=int)
    parser.add_argument("--ftp", action="store_true", help="rewrite passive replies to delay data connections too")
    parser.add_argument("--one-way-delay", type=float, default=ONE_WAY_DELAY, help="seconds (default: %(default)s)")
    arguments = parser.parse_args()
    proxy = DelayProxy(arguments.server_port, arguments.ftp, arguments.one_way_delay).start()
    print(proxy.port, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        proxy.stop()


if __name__ == "__main__":
    main()
