"""Bots: simulated MSN users that the control socket drives. Each bot is a real client of our own
notification and switchboard servers over loopback (msn_client), so everything a bot does reaches
the real client exactly as another user's client would send it. A bot answers every invitation
(RNG) by joining, and keeps what it receives for the control socket."""

import threading

from msn_client import MsnConn, ServerError, sign_in
from msn_store import Account
from msn_wire import (decode_name, encode_name, format_fields, parse_message, rgb_from_colour,
                      text_message, typing_message)


class BotError(Exception):
    pass


class Bot:
    def __init__(self, manager, email, answer=True, echo=False):
        self.manager = manager
        self.email = email
        self.answer = answer
        self.echo = echo
        self.ns = None
        self.links = {}          # session id -> MsnConn on the switchboard
        self.members = {}        # session id -> list of other addresses present
        self.received = []       # what arrived, in order
        self._lock = threading.Condition()

    # --- notification server ------------------------------------------------------------------

    def sign_in(self, status):
        hub = self.manager.hub
        with hub.lock:
            ticket = hub.issue_ticket(self.email)
        self.ns, _ = sign_in(self.manager.address("ns"), self.email, None, ticket=ticket,
                             on_unit=self._on_ns)
        self.ns.call("SYN", "0")
        self.ns.call("CHG", status, "0")

    def _on_ns(self, conn, unit):
        if unit.command == "RNG" and len(unit.words) >= 7 and self.answer:
            session_id, address, cookie = unit.words[1], unit.words[2], unit.words[4]
            threading.Thread(target=self._answer, args=(session_id, address, cookie),
                             daemon=True).start()

    def status(self, word):
        self.ns.call("CHG", word, "0")

    def rename(self, name):
        self.ns.call("REA", self.email, encode_name(name))

    def sign_out(self):
        for link in list(self.links.values()):
            link.close()
        if self.ns:
            try:
                self.ns.raw("OUT\r\n")
                self.ns.wait_closed(2)
            except OSError:
                pass  # already gone
            self.ns.close()

    # --- switchboard --------------------------------------------------------------------------

    def _connect(self, address):
        host, port = address.rsplit(":", 1)
        return MsnConn(host.strip("[]"), int(port), first_trid=1, on_unit=self._on_sb)

    def open(self, to):
        """Opens a session and invites `to`; returns the session id."""
        answer = self.ns.call("XFR", "SB")
        link = self._connect(answer.words[3])
        link.call("USR", self.email, answer.words[5])
        try:
            session_id = link.call("CAL", to).words[3]
        except Exception:
            link.close()
            raise
        link.session_id = session_id
        with self._lock:
            self.links[session_id] = link
            self.members.setdefault(session_id, [])
        return session_id

    def _answer(self, session_id, address, cookie):
        link = self._connect(address)
        link.session_id = session_id
        with self._lock:
            self.links[session_id] = link
            self.members[session_id] = []
        trid = link.command("ANS", self.email, cookie, session_id)
        try:
            link.reply(trid)
        except Exception as error:
            self._note(session_id, "refused", text=str(error))

    def _on_sb(self, link, unit):
        session_id = getattr(link, "session_id", None)
        words = unit.words
        if unit.command == "MSG" and len(words) >= 4:
            content_type, headers, body = parse_message(unit.payload or b"")
            if content_type == "text/plain":
                style = headers.get("x-mms-im-format", "")
                colour = format_fields(style).get("CO")
                self._note(session_id, "text", sender=words[1], name=decode_name(words[2]),
                           text=body, format=style,
                           rgb=rgb_from_colour(colour) if colour is not None else None)
                if self.echo:
                    threading.Thread(target=self.say, args=(session_id, body),
                                     daemon=True).start()
            elif content_type == "text/x-msmsgscontrol":
                self._note(session_id, "typing", sender=words[1],
                           typing_user=headers.get("typinguser", ""))
            else:
                self._note(session_id, "other", sender=words[1], content_type=content_type,
                           text=body)
        elif unit.command in ("JOI", "IRO"):
            address = words[1] if unit.command == "JOI" else words[4] if len(words) > 4 else ""
            with self._lock:
                self.members.setdefault(session_id, []).append(address)
            self._note(session_id, "join", sender=address)
        elif unit.command == "BYE" and len(words) >= 2:
            with self._lock:
                if words[1] in self.members.get(session_id, []):
                    self.members[session_id].remove(words[1])
            self._note(session_id, "leave", sender=words[1])
        elif unit.command == "CAL" and words[2:3] == ["RINGING"] and len(words) > 3:
            # Known here, in order, before any JOI of the invitee can be read.
            link.session_id = words[3]
            with self._lock:
                self.links[words[3]] = link
                self.members.setdefault(words[3], [])
        elif unit.command in ("ACK", "NAK"):
            self._note(session_id, unit.command.lower(), trid=words[1])

    def _note(self, session_id, kind, **fields):
        with self._lock:
            self.received.append(dict(fields, session=session_id, kind=kind,
                                      seq=self.manager.next_seq()))
            self._lock.notify_all()

    def _link(self, session_id):
        with self._lock:
            link = self.links.get(session_id) if session_id else (
                list(self.links.values())[-1] if self.links else None)
        if link is None or link.closed:
            raise BotError("no open session %s" % session_id)
        return link

    def resolve(self, session_id):
        """The id of the given session, or of the newest one when none is given."""
        return self._link(session_id).session_id

    def say(self, session_id, words, ack="N", **style):
        link = self._link(session_id)
        return link.payload_command("MSG", [ack], text_message(words, **style))

    def typing(self, session_id):
        link = self._link(session_id)
        return link.payload_command("MSG", ["U"], typing_message(self.email))

    def invite(self, session_id, address):
        self._link(session_id).call("CAL", address)

    def send_raw(self, session_id, data):
        self._link(session_id).raw(data)

    def leave(self, session_id):
        link = self._link(session_id)
        link.raw("OUT\r\n")
        link.wait_closed(2)
        link.close()
        with self._lock:
            self.links.pop(link.session_id, None)

    def wait_member(self, session_id, address, timeout):
        """Waits until address is present in the session; false after timeout."""
        with self._lock:
            return self._lock.wait_for(lambda: address in self.members.get(session_id, []),
                                       timeout)

    def received_since(self, since):
        with self._lock:
            return [e for e in self.received if e["seq"] > since]

    def describe(self):
        with self._lock:
            return {"email": self.email,
                    "signed_in": bool(self.ns and not self.ns.closed),
                    "sessions": {sid: {"members": list(self.members.get(sid, [])),
                                       "open": not link.closed}
                                 for sid, link in self.links.items()}}


class BotManager:
    def __init__(self, hub):
        self.hub = hub
        self.bots = {}

    def next_seq(self):
        with self.hub.lock:
            return self.hub.next_seq()

    def address(self, role):
        host, port = self.hub.addresses[role]
        if host in ("0.0.0.0", ""):
            host = "127.0.0.1"
        elif host == "::":
            host = "::1"
        return host, port

    def sign_in(self, email, name=None, status="NLN", answer=True, echo=False, forward=()):
        email = email.lower()
        with self.hub.lock:
            account = self.hub.directory.get(email)
            if account is None:
                account = Account(email, "", name)
                for other in forward:
                    account.forward[other.lower()] = {"name": other.lower(), "groups": [0]}
                self.hub.directory.sync_reverse(account)
                self.hub.directory.put(account)
        old = self.bots.get(email)
        if old is not None:
            old.sign_out()
        bot = Bot(self, email, answer, echo)
        try:
            bot.sign_in(status)
        except (ServerError, OSError, TimeoutError) as error:
            raise BotError("sign-in of %s failed: %s" % (email, error))
        self.bots[email] = bot
        return bot

    def get(self, email):
        bot = self.bots.get((email or "").lower())
        if bot is None:
            raise BotError("no bot %s" % email)
        return bot

    def sign_out(self, email):
        self.get(email).sign_out()
        del self.bots[email.lower()]
