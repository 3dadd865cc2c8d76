#!/usr/bin/env python3
"""A TOC server for tests and local demos: FLAP over TCP, accounts that sign up on first use,
presence, instant messages, stored configurations and chat rooms, and a JSON control socket.

    python3 tests/peers/toc_server.py --listen 127.0.0.1:9898 --store /tmp/toc

prints "listening toc HOST:PORT", "listening control HOST:PORT" and "ready" on stdout, then
logs only to stderr. TOC.md beside it lists the options and the control commands.
"""

import sys

sys.dont_write_bytecode = True  # keep the source folder free of caches

import argparse  # noqa: E402
import asyncio  # noqa: E402
import json  # noqa: E402
import random  # noqa: E402
import traceback  # noqa: E402

from toc_control import Control, ControlError  # noqa: E402
from toc_service import TocService, log  # noqa: E402
from toc_store import TocStore  # noqa: E402
from toc_wire import (DATA, DEFAULT_ROAST, FLAPON, KEEP_ALIVE, MAX_CLIENT_PAYLOAD,  # noqa: E402
                      SIGNOFF, SIGNON, WireError, frame, next_sequence, parse_client_signon,
                      parse_header, server_signon_payload)

MAX_WRITE_BUFFER = 1 << 20  # a client that reads nothing is dropped past this
CONTROL_LINE_LIMIT = 1 << 24


class TocConnection:
    """One client's TCP connection: FLAP frames in, TOC texts to the service, frames out."""

    def __init__(self, server, reader, writer):
        self.server, self.reader, self.writer = server, reader, writer
        self.sequence = random.randrange(0x10000)
        self.session = None
        self.closed = False

    # The transport the service sends through

    def send_text(self, text, nul=None):
        payload = text.encode("utf-8", "surrogateescape")
        if self.server.nul if nul is None else nul:
            payload += b"\0"
        self._send_frame(DATA, payload)

    def send_texts(self, texts, nul=None):
        """Several data frames written at once, so that they reach the client back to back."""
        end = b"\0" if (self.server.nul if nul is None else nul) else b""
        frames = b""
        for text in texts:
            payload = text.encode("utf-8", "surrogateescape") + end
            if len(payload) > 0xFFFF:
                raise WireError("a payload of %d bytes does not fit a frame" % len(payload))
            frames += frame(DATA, self.sequence, payload)
            self.sequence = next_sequence(self.sequence)
        self._write(frames)

    def send_keepalive(self):
        self.session.keepalives += 1
        self._send_frame(KEEP_ALIVE, b"")

    def send_raw(self, data):
        self._write(data)

    def close(self):
        if not self.closed:
            self.closed = True
            self.writer.close()  # what is queued still goes out first

    def _send_frame(self, kind, payload):
        if len(payload) > 0xFFFF:
            raise WireError("a payload of %d bytes does not fit a frame" % len(payload))
        self._write(frame(kind, self.sequence, payload))
        self.sequence = next_sequence(self.sequence)

    def _write(self, data):
        transport = self.writer.transport
        if self.closed or transport.is_closing():
            return
        self.writer.write(data)
        if transport.get_write_buffer_size() > MAX_WRITE_BUFFER:
            log("%s: reads nothing, connection dropped" % self.session.label())
            self.closed = True
            transport.abort()

    # Reading

    async def run(self):
        service = self.server.service
        self.session = service.open_session(self)
        log("%s: connection from %s" % (self.session.label(),
                                         self.writer.get_extra_info("peername")))
        try:
            if self.server.silent:
                while await self.reader.read(4096):
                    pass
                return
            greeting = await self.reader.readexactly(len(FLAPON))
            if greeting != FLAPON:
                self.session.violation("greeting %r instead of FLAPON" % greeting)
                return
            self._send_frame(SIGNON, server_signon_payload())
            while not self.session.closed:
                start, kind, sequence, length = parse_header(await self.reader.readexactly(6))
                if start != b"*":
                    self.session.violation("a frame starting with %r" % start)
                    return
                if length > MAX_CLIENT_PAYLOAD:
                    self.session.violation("a frame of %d bytes" % length)
                    return
                payload = await self.reader.readexactly(length)
                self.session.note_sequence(sequence)
                if not self._take(kind, payload):
                    return
        except (asyncio.IncompleteReadError, ConnectionError, OSError):
            pass
        except Exception:  # a fault of ours must not end the other users' service
            log("%s: internal error\n%s" % (self.session.label(), traceback.format_exc()))
        finally:
            service.end_session(self.session)
            self.close()

    def _take(self, kind, payload):
        """Handles one received frame; False ends the connection."""
        session, service = self.session, self.server.service
        if kind == SIGNON:
            try:
                version, tag, name = parse_client_signon(payload)
            except WireError as error:
                session.violation(str(error))
                return False
            service.signon_frame(session, version, tag, name.decode("utf-8", "surrogateescape"))
        elif kind == DATA:
            if session.frame_name is None:
                session.violation("a data frame before the sign-on frame")
                return False
            end = payload.find(b"\0")
            if end < 0:
                session.violation("a data frame without its NUL")
            elif end != len(payload) - 1:
                session.violation("a data frame with bytes after its NUL")
            text = payload if end < 0 else payload[:end]
            service.handle_text(session, text.decode("utf-8", "surrogateescape"))
        elif kind == SIGNOFF:
            return False
        elif kind == KEEP_ALIVE:
            session.keepalives_received += 1
        else:
            session.violation("frame type %d" % kind)
        return True


class TocServer:
    def __init__(self, service, keepalive):
        self.service = service
        self.control = Control(service, self)
        self.keepalive = keepalive
        self.silent = False  # accept connections but never answer them
        self.nul = False  # end the frames sent with a NUL byte
        self._keepalive_task = None

    def set_keepalive(self, seconds):
        self.keepalive = seconds
        if self._keepalive_task:
            self._keepalive_task.cancel()
            self._keepalive_task = None
        if seconds > 0:
            self._keepalive_task = asyncio.get_running_loop().create_task(self._keepalives())

    async def _keepalives(self):
        while True:
            await asyncio.sleep(self.keepalive)
            for session in list(self.service.online.values()):
                if not session.bot and not session.closed:
                    session.transport.send_keepalive()

    async def _toc_client(self, reader, writer):
        await TocConnection(self, reader, writer).run()

    async def _control_client(self, reader, writer):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                if not line.strip():
                    continue
                writer.write((json.dumps(self._answer(line)) + "\n").encode("ascii"))
                await writer.drain()
        except (ConnectionError, OSError, ValueError):
            pass
        finally:
            writer.close()

    def _answer(self, line):
        try:
            return self.control.handle(json.loads(line))
        except (ControlError, WireError, ValueError) as error:
            return {"ok": False, "error": str(error)}
        except Exception as error:
            log("control: internal error\n%s" % traceback.format_exc())
            return {"ok": False, "error": "internal error: %s" % error}

    async def serve(self, listen, control):
        toc = await asyncio.start_server(self._toc_client, *listen)
        servers = [toc]
        announce(f"listening toc {bound(toc)}")
        if control:
            controller = await asyncio.start_server(self._control_client, *control,
                                                    limit=CONTROL_LINE_LIMIT)
            servers.append(controller)
            announce(f"listening control {bound(controller)}")
        announce("ready")
        self.set_keepalive(self.keepalive)
        await asyncio.gather(*(s.serve_forever() for s in servers))


def announce(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def bound(server):
    host, port = server.sockets[0].getsockname()[:2]
    return f"[{host}]:{port}" if ":" in host else f"{host}:{port}"


def address(text):
    host, _, port = text.rpartition(":")
    host = host[1:-1] if host.startswith("[") and host.endswith("]") else host
    if not host or not port.isdigit() or int(port) > 65535:
        raise argparse.ArgumentTypeError("%r is not HOST:PORT" % text)
    return host, int(port)


def account(text):
    name, colon, password = text.partition(":")
    if not colon or not name.strip():
        raise argparse.ArgumentTypeError("%r is not NAME:PASSWORD" % text)
    return name.strip(), password


def main(argv=None):
    parser = argparse.ArgumentParser(description="A TOC server for tests and local demos.")
    parser.add_argument("--listen", type=address, default=address("127.0.0.1:9898"),
                        metavar="ADDR:PORT", help="TOC socket (port 0: any free port)")
    parser.add_argument("--control", default="127.0.0.1:0", metavar="ADDR:PORT",
                        help='JSON control socket, "off" for none')
    parser.add_argument("--roast", default=DEFAULT_ROAST, metavar="TEXT",
                        help="the roasting string of passwords")
    parser.add_argument("--authorizer", type=address, metavar="HOST:PORT",
                        help="refuse a toc_signon that names another authorizer")
    parser.add_argument("--store", metavar="DIR", help="keep accounts and configurations here")
    parser.add_argument("--keepalive", type=float, default=0, metavar="SECONDS",
                        help="send keep-alive frames this often (0: never)")
    parser.add_argument("--account", type=account, action="append", default=[],
                        metavar="NAME:PASSWORD", help="create or reset an account")
    parser.add_argument("--no-config", action="store_true", help="never send CONFIG")
    parser.add_argument("--rate-limit", type=float, default=0, metavar="SCALE",
                        help="drop messages past AIM's rate limit, its levels times SCALE "
                             "(1: as AIM; 0: no limit)")
    args = parser.parse_args(argv)
    if not args.roast:
        parser.error("the roasting string must not be empty")
    if args.keepalive < 0:
        parser.error("--keepalive must be 0 or more")
    if args.rate_limit < 0:
        parser.error("--rate-limit must be 0 or more")
    try:
        control = None if args.control == "off" else address(args.control)
    except argparse.ArgumentTypeError as error:
        parser.error("--control: %s" % error)

    store = TocStore(args.store)
    for name, password in args.account:
        store.set_account(name, password.encode("utf-8", "surrogateescape"))
    authorizer = (args.authorizer[0].lower(), str(args.authorizer[1])) if args.authorizer else None
    service = TocService(store, args.roast, authorizer, send_config=not args.no_config)
    service.rate_scale = args.rate_limit
    try:
        asyncio.run(TocServer(service, args.keepalive).serve(args.listen, control))
    except KeyboardInterrupt:
        pass
    except OSError as error:  # the address is taken or cannot be bound
        log(str(error))
        sys.exit(1)


if __name__ == "__main__":
    main()
