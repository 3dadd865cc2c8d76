"""The switchboard server: sessions opened with the cookie of XFR SB or joined with the cookie of
RNG, invitations, the roster, message relay with acknowledgements, and departures."""

import threading
import time

from msn_net import log
from msn_wire import is_email, msg, text

ACK_MODES = ("U", "N", "A", "D")


class SbSession:
    def __init__(self, session_id):
        self.id = session_id
        self.members = {}   # address -> Conn, in the order of joining

    def describe(self):
        return {"id": self.id, "members": list(self.members)}


# How often idle connections are looked for.
IDLE_CHECK = 0.05


class Switchboard:
    def __init__(self, hub, notification):
        self.hub = hub
        self.notification = notification
        self.conns = set()      # connections that sent something and are not closed
        threading.Thread(target=self._watch_idle, daemon=True).start()

    def _watch_idle(self):
        """A user who sends nothing for hub.sb_idle seconds is disconnected without a word, as
        the real switchboards did; whoever remains gets "BYE EMAIL 1" (1: timed out)."""
        while True:
            time.sleep(IDLE_CHECK)
            with self.hub.lock:
                idle = self.hub.sb_idle
                if not idle:
                    continue
                now = time.monotonic()
                for conn in list(self.conns):
                    if not conn.open:
                        self.conns.discard(conn)
                    elif now - conn.state.get("last", now) >= idle:
                        log("conn", conn.id, "sb idle for", idle, "s: closed")
                        self.conns.discard(conn)
                        self._leave(conn, timed_out=True)
                        conn.close()

    def unit(self, conn, line, payload):
        conn.state["last"] = time.monotonic()
        self.conns.add(conn)
        # Recorded after handling, so that USR and ANS lines carry the session they open.
        before = conn.state.get("session")
        try:
            self._handle(conn, line, payload)
        finally:
            self.hub.record(conn, line, payload, session=before or conn.state.get("session"))

    def _handle(self, conn, line, payload):
        hub = self.hub
        if hub.is_silent(conn):
            return
        words = text(line).split(" ")
        command = words[0]
        if command == "OUT" and len(words) == 1:
            conn.line("OUT")
            conn.close_after_sending()
            self._leave(conn)
            return
        if len(words) < 2 or not words[1].isdigit() or "" in words:
            self._drop(conn, "malformed line %r" % text(line)[:80])
            return
        session = hub.sessions.get(conn.state.get("session"))
        if session is None:
            if command == "USR":
                self._usr(conn, words)
            elif command == "ANS":
                self._ans(conn, words)
            else:
                self._drop(conn, "%s before USR or ANS" % command)
            return
        answer = hub.refusal(conn, command)
        if answer is not None:
            if answer:
                conn.line("%s %s" % (answer, words[1]))
            return
        if command == "CAL":
            self._cal(conn, session, words)
        elif command == "MSG":
            self._msg(conn, session, words, payload)
        else:
            self._drop(conn, "unexpected %r" % command[:20])

    def closed(self, conn):
        self.conns.discard(conn)
        self._leave(conn)

    def _drop(self, conn, why):
        log("conn", conn.id, "sb dropped:", why)
        conn.close()

    def _refuse(self, conn, trid):
        conn.line("911 " + trid)
        conn.close_after_sending()

    def _name(self, address):
        account = self.hub.directory.get(address)
        return account.name if account else address

    def _usr(self, conn, words):
        hub = self.hub
        trid = words[1]
        if len(words) != 4:
            self._refuse(conn, trid)
            return
        address, cookie = words[2].lower(), words[3]
        if hub.sb_cookies.get(cookie) != address:
            self._refuse(conn, trid)
            return
        del hub.sb_cookies[cookie]
        hub.learn_user(conn, address)
        session = SbSession(hub.new_session_id())
        hub.sessions[session.id] = session
        session.members[address] = conn
        conn.state["session"] = session.id
        conn.line("USR %s OK %s %s" % (trid, address, self._name(address)))

    def _ans(self, conn, words):
        hub = self.hub
        trid = words[1]
        if len(words) != 5:
            self._refuse(conn, trid)
            return
        address, cookie, session_id = words[2].lower(), words[3], words[4]
        session = hub.sessions.get(session_id)
        if hub.rng_cookies.get(cookie) != (address, session_id) or session is None \
                or address in session.members:
            self._refuse(conn, trid)
            return
        del hub.rng_cookies[cookie]
        hub.learn_user(conn, address)
        total = len(session.members)
        for index, (member, _) in enumerate(session.members.items(), start=1):
            conn.line("IRO %s %d %d %s %s" % (trid, index, total, member, self._name(member)))
        conn.line("ANS %s OK" % trid)
        for other in session.members.values():
            other.line("JOI %s %s" % (address, self._name(address)))
        session.members[address] = conn
        conn.state["session"] = session.id

    def _cal(self, conn, session, words):
        hub = self.hub
        trid = words[1]
        if len(words) != 3:
            conn.line("201 " + trid)
            return
        address = words[2].lower()
        if not is_email(address):
            conn.line("208 " + trid)
            return
        if address in session.members:
            conn.line("215 " + trid)
            return
        if not self.notification.visible(address, conn.user):
            conn.line("217 " + trid)
            return
        conn.line("CAL %s RINGING %s" % (trid, session.id))
        self.notification.ring(address, session.id, conn.user, self._name(conn.user))

    def _msg(self, conn, session, words, payload):
        trid = words[1]
        if len(words) != 4 or words[2] not in ACK_MODES:
            self._drop(conn, "MSG with acknowledgement %r" % (words[2:3],))
            return
        others = [c for a, c in session.members.items() if a != conn.user]
        relayed = msg(conn.user, self._name(conn.user), payload)
        for other in others:
            other.send(relayed)
        mode = words[2]
        if not others and mode != "U":
            conn.line("NAK " + trid)
        elif others and mode in ("A", "D"):
            if conn.user in self.hub.acks_held:
                conn.state.setdefault("held_acks", []).append(trid)
            else:
                conn.line("ACK " + trid)

    def release_acks(self, address):
        """Sends the acknowledgements held back for that user, in order."""
        for session in self.hub.sessions.values():
            conn = session.members.get(address)
            if conn is not None:
                for trid in conn.state.pop("held_acks", []):
                    conn.line("ACK " + trid)

    def _leave(self, conn, timed_out=False):
        hub = self.hub
        session = hub.sessions.get(conn.state.get("session"))
        if session is None or session.members.get(conn.user) is not conn:
            return
        del session.members[conn.user]
        conn.state["session"] = None
        for other in session.members.values():
            other.line("BYE " + conn.user + (" 1" if timed_out else ""))
        if not session.members:
            del hub.sessions[session.id]
