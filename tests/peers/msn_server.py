#!/usr/bin/env python3
"""Our own MSN servers for tests and local demos: dispatch, notification and switchboard servers
(MSNP9), the Passport 1.4 nexus and login server over HTTPS, and a control socket.

    msn_server.py [--host 127.0.0.1] [--dispatch PORT] [--ns PORT] [--sb PORT] [--https PORT]
                  [--control PORT] [--certs DIR] [--qry-id ID] [--qry-key KEY]
                  [--account EMAIL:PASSWORD ...] [--store DIR]

Ports default to 0 (a free port). Prints "listening ROLE HOST:PORT" for dispatch, ns, sb, https
and control, then "ca PATH" (the authority that signed the HTTPS certificate), then "ready";
afterwards only stderr is written. See MSN.md."""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from msn_control import Control  # noqa: E402
from msn_hub import Hub  # noqa: E402
from msn_net import Conn, host_port, listen, log, serve_forever  # noqa: E402
from msn_notification import Notification  # noqa: E402
from msn_passport import Passport  # noqa: E402
from msn_store import Account, Directory  # noqa: E402
from msn_switchboard import Switchboard  # noqa: E402
from test_ca import make_ca  # noqa: E402

DEFAULT_QRY_ID = "YMDT7766MGBNR@4Y"
DEFAULT_QRY_KEY = "KZP4R@WHNQET@B7V"


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="MSN test servers")
    parser.add_argument("--host", default="127.0.0.1")
    for role in ("dispatch", "ns", "sb", "https", "control"):
        parser.add_argument("--" + role, type=int, default=0, metavar="PORT")
    parser.add_argument("--certs", help="folder for the throwaway CA (default: a temporary one)")
    parser.add_argument("--qry-id", default=DEFAULT_QRY_ID, help="product id of challenge answers")
    parser.add_argument("--qry-key", default=DEFAULT_QRY_KEY, help="product key of challenges")
    parser.add_argument("--account", action="append", default=[], metavar="EMAIL:PASSWORD")
    parser.add_argument("--store", help="folder to keep accounts in between runs")
    parser.add_argument("--sign-up", action="store_true",
                        help="an unknown address signs up at its first Passport sign-in")
    return parser.parse_args(argv)


def main(argv):
    args = parse_arguments(argv)
    certs = args.certs or tempfile.mkdtemp(prefix="msn-certs-")
    own_certs = not args.certs
    ca, cert, key = make_ca(certs)

    hub = Hub(Directory(args.store), args.qry_id, args.qry_key)
    hub.sign_up = args.sign_up
    for pair in args.account:
        email, colon, password = pair.partition(":")
        if not colon:
            sys.exit("--account takes EMAIL:PASSWORD")
        if hub.directory.get(email) is None:  # a stored account keeps its lists
            account = Account(email, password)
            hub.directory.sync_reverse(account)
            hub.directory.put(account)

    notification = Notification(hub)
    switchboard = Switchboard(hub, notification)
    passport = Passport(hub, cert, key)
    control = Control(hub, notification, switchboard)

    def line_server(role, handler, payload_commands):
        def accept(sock):
            Conn(sock, role, handler, hub.lock, payload_commands).start()
        return accept

    roles = [
        ("dispatch", args.dispatch, line_server("dispatch", notification, ())),
        ("ns", args.ns, line_server("ns", notification, ("QRY", "MSG"))),
        ("sb", args.sb, line_server("sb", switchboard, ("MSG",))),
        ("https", args.https, passport.accept),
        ("control", args.control, control.accept),
    ]
    sockets = []
    for role, port, accept in roles:
        sock = listen(args.host, port)
        hub.addresses[role] = sock.getsockname()[:2]
        sockets.append((sock, accept))
        print("listening %s %s" % (role, host_port(hub.addresses[role])), flush=True)
    print("ca %s" % ca, flush=True)
    for sock, accept in sockets:
        serve_forever(sock, accept)
    print("ready", flush=True)
    # Whoever started us may close our stdout now; nothing more goes there.
    sys.stdout = sys.stderr
    log("serving; certificates in", certs)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(3600):
        pass
    if own_certs:
        shutil.rmtree(certs, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
