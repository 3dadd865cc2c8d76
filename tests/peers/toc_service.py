"""The TOC service of the test server: sessions, sign-on, presence, instant messages, stored
configurations and chat rooms, apart from any socket.

A session talks to its client through a transport with send_text(text) and close(); the real
one frames FLAP on a TCP connection (toc_server.py), a bot's records and drops.
"""

import os
import sys
import time

from toc_wire import (DEFAULT_ROAST, WireError, next_sequence, normalize, parse_config,
                      room_name, split_words, unroast)

SIGN_ON = "SIGN_ON:TOC1.0"
MAX_RECORDED = 20000  # texts, sequence numbers or violations kept per session
MAX_SESSIONS = 2000  # sessions remembered for the control socket, closed ones dropped first
MAX_NEW_NAME = 32  # normalised length of a screen name that may sign up

# AIM's rate limit for messages, in milliseconds: the average of the gaps between a user's
# last RATE_WINDOW messages, starting at (and never above) RATE_MAX. Under RATE_LIMIT the
# messages are dropped with ERROR:903, until the average is back at RATE_CLEAR.
RATE_WINDOW, RATE_CLEAR, RATE_LIMIT, RATE_MAX = 20, 5100, 4000, 6000
RATED_COMMANDS = {"toc_send_im", "toc_chat_send", "toc_chat_whisper"}


def log(text):
    sys.stderr.write("toc_server: %s\n" % text)
    sys.stderr.flush()


def _short(text, limit=300):
    text = text.replace("\n", "\\n").replace("\r", "\\r")
    return text if len(text) <= limit else text[:limit] + "..."


class Privacy:
    """Who may see a user and reach them, after the permit/deny modes of TOC."""

    PERMIT_ALL, DENY_ALL, PERMIT_SOME, DENY_SOME = 1, 2, 3, 4

    def __init__(self, mode=PERMIT_ALL, permit=(), deny=()):
        self.mode, self.permit, self.deny = mode, set(permit), set(deny)

    @classmethod
    def from_config(cls, text):
        # A configuration without a valid "m" line still blocks its "d" names.
        mode, permit, deny = parse_config(text or "")
        if mode not in (1, 2, 3, 4):
            mode = cls.DENY_SOME if deny else cls.PERMIT_ALL
        return cls(mode, permit, deny)

    def allows(self, name):
        if self.mode == self.DENY_ALL:
            return False
        if self.mode == self.PERMIT_SOME:
            return name in self.permit
        if self.mode == self.DENY_SOME:
            return name not in self.deny
        return True

    def add_permit(self, names):
        # From a deny mode this starts over at "permit none"; names then make it "permit some".
        if self.mode in (self.PERMIT_ALL, self.DENY_SOME):
            self.mode, self.permit = self.DENY_ALL, set()
        if names:
            self.mode = self.PERMIT_SOME
            self.permit |= set(names)

    def add_deny(self, names):
        if self.mode in (self.DENY_ALL, self.PERMIT_SOME):
            self.mode, self.deny = self.PERMIT_ALL, set()
        if names:
            self.mode = self.DENY_SOME
            self.deny |= set(names)


class Session:
    """One connection (or one bot) from its first byte to its end."""

    def __init__(self, number, transport, bot=False):
        self.number = number
        self.transport = transport
        self.bot = bot
        self.frame_name = None  # the screen name of the sign-on frame, as sent
        self.signon_words = None  # the arguments of toc_signon
        self.name = None  # normalised, once signed on
        self.display = None  # as registered, once signed on
        self.received, self.sent, self.sequences, self.violations = [], [], [], []
        self.keepalives = 0  # sent to the client
        self.keepalives_received = 0
        self.expected_sequence = None
        self.signed_on = self.init_done = self.visible = self.closed = False
        self.away = None
        self.idle_since = None
        self.signon_time = 0
        self.buddies = set()
        self.presence_sent = {}  # buddy -> the state last told to this session
        self.privacy = Privacy()
        self.rooms = set()
        self.invitations = set()
        self.rate_average = None  # ms, once a rated command came
        self.rate_last = None  # when it came (seconds, monotonic)
        self.rate_limited = False
        self.rate_dropped = 0

    def label(self):
        return self.display or self.frame_name or "#%d" % self.number

    def matches(self, name):
        typed = self.signon_words[2] if self.signon_words and len(self.signon_words) > 2 else ""
        key = normalize(name)
        return bool(key) and key in (self.name, normalize(self.frame_name or ""), normalize(typed))

    @staticmethod
    def _keep(items, item):
        if len(items) < MAX_RECORDED:
            items.append(item)

    def violation(self, what):
        self._keep(self.violations, what)
        log("%s: protocol violation: %s" % (self.label(), what))

    def note_sequence(self, sequence):
        self._keep(self.sequences, sequence)
        if self.expected_sequence is not None and sequence != self.expected_sequence:
            self.violation("sequence number %d, expected %d" % (sequence, self.expected_sequence))
        self.expected_sequence = next_sequence(sequence)

    def note_received(self, text):
        self._keep(self.received, text)

    def send(self, text, nul=None):
        """nul: end the frame with a NUL byte (None: as the server is set)."""
        if self.closed:
            return
        self._keep(self.sent, text)
        self.transport.send_text(text, nul)

    def send_together(self, texts, nul=None):
        """Several texts in frames written at once (bots record them one by one)."""
        if self.closed:
            return
        for text in texts:
            self._keep(self.sent, text)
        if hasattr(self.transport, "send_texts"):
            self.transport.send_texts(texts, nul)
        else:
            for text in texts:
                self.transport.send_text(text, nul)


class Room:
    def __init__(self, room_id, name, exchange):
        self.id, self.name, self.exchange = room_id, name, exchange
        self.members = []


class BotTransport:
    """A simulated user's connection: what the service sends stays in the session's record."""

    def send_text(self, text, nul=None):
        pass

    def close(self):
        pass


class TocService:
    def __init__(self, store, roast_key=DEFAULT_ROAST, authorizer=None, send_config=True):
        self.store = store
        self.roast_key = roast_key
        self.authorizer = authorizer  # (host lower-cased, port text) or None
        self.send_config = send_config
        self.hold_config = False
        self.hold_signon = False
        self.enforce_deny = True
        self.strict_away = False  # a repeated away message ends the connection
        self.sessions = []
        self.online = {}  # normalised name -> signed-on session
        self.rooms = {}  # room id -> Room
        self.room_ids = {}  # (exchange, lower-cased name) -> room id
        self.next_room = 1001
        self.next_session = 1
        self.clock = time.time
        self.rate_clock = time.monotonic
        self.rate_scale = 0  # the rate levels are multiplied by this; 0: no rate limit
        self.commands = {
            "toc_signon": self._signon,
            "toc_init_done": self._init_done,
            "toc_add_buddy": self._add_buddy,
            "toc_remove_buddy": self._remove_buddy,
            "toc_send_im": self._send_im,
            "toc_set_config": self._set_config,
            "toc_set_away": self._set_away,
            "toc_set_idle": self._set_idle,
            "toc_add_permit": self._add_permit,
            "toc_add_deny": self._add_deny,
            "toc_chat_join": self._chat_join,
            "toc_chat_send": self._chat_send,
            "toc_chat_whisper": self._chat_whisper,
            "toc_chat_invite": self._chat_invite,
            "toc_chat_accept": self._chat_accept,
            "toc_chat_leave": self._chat_leave,
        }
        self.ignored = {"toc_evil", "toc_get_info", "toc_set_info", "toc_get_dir", "toc_set_dir",
                        "toc_dir_search", "toc_set_caps", "toc_format_nickname",
                        "toc_change_passwd", "toc_chat_evil", "toc_rvous_accept",
                        "toc_rvous_cancel"}

    # Sessions

    def open_session(self, transport, bot=False):
        session = Session(self.next_session, transport, bot)
        self.next_session += 1
        self.sessions.append(session)
        if len(self.sessions) > MAX_SESSIONS:
            gone = next((s for s in self.sessions if s.closed), self.sessions[0])
            self.sessions.remove(gone)
        return session

    def signon_frame(self, session, version, tag, name):
        if session.frame_name is not None:
            session.violation("second sign-on frame")
            return
        session.frame_name = name
        if version != 1:
            session.violation("FLAP version %d in the sign-on frame" % version)
        if tag != 1:
            session.violation("TLV tag %d in the sign-on frame" % tag)
        log("%s: sign-on frame" % session.label())

    def end_session(self, session):
        if session.closed:
            return
        session.closed = True
        session.transport.close()
        log("%s: connection ended" % session.label())
        for room_id in list(session.rooms):
            self._leave(session, self.rooms[room_id], tell=False)
        session.visible = False
        if session.name and self.online.get(session.name) is session:
            del self.online[session.name]
            self._announce(session.name)

    def kick(self, session):
        self.end_session(session)

    def find(self, name, live=False):
        """The newest session of a user: signed on, else any (only open ones when live)."""
        found = self.online.get(normalize(name))
        if found:
            return found
        for session in reversed(self.sessions):
            if session.matches(name) and not (live and session.closed):
                return session
        return None

    # Received texts

    def handle_text(self, session, text):
        session.note_received(text)
        if session.closed:
            return
        word, _, rest = text.lstrip(" ").partition(" ")
        shown = word + " <password hidden>" if word in ("toc_signon", "toc_change_passwd") \
            else text
        log("%s> %s" % (session.label(), _short(shown)))
        handler = self.commands.get(word)
        if handler is None:
            if word not in self.ignored:
                session.violation("unknown command %r" % _short(word, 40))
            return
        if word != "toc_signon" and not session.signed_on:
            session.violation("%s before SIGN_ON" % word)
            return
        if word in RATED_COMMANDS and not self._within_rate(session):
            session.rate_dropped += 1
            log("%s: too fast, dropped" % session.label())
            session.send("ERROR:903")
            return
        try:
            handler(session, rest)
        except WireError as error:
            session.violation("%s: %s" % (word, error))

    def _within_rate(self, s):
        """Counts one message against the session's rate; False when it is to be dropped.
        Dropped messages count too, as AIM's did."""
        if self.rate_scale <= 0:
            return True
        now = self.rate_clock()
        top = RATE_MAX * self.rate_scale
        if s.rate_last is None:
            s.rate_average = top
        else:
            gap = (now - s.rate_last) * 1000
            s.rate_average = min(top, (s.rate_average * (RATE_WINDOW - 1) + gap) / RATE_WINDOW)
        s.rate_last = now
        if s.rate_limited:
            s.rate_limited = s.rate_average < RATE_CLEAR * self.rate_scale
        else:
            s.rate_limited = s.rate_average < RATE_LIMIT * self.rate_scale
        return not s.rate_limited

    def _words(self, session, rest, command, least, limit=None):
        words = split_words(rest, limit)
        if len(words) < least:
            session.violation("%s with %d arguments" % (command, len(words)))
            return None
        return words

    def _refuse(self, session, text, why):
        log("%s: sign-on refused: %s" % (session.label(), why))
        session.send(text)
        self.end_session(session)

    def _signon(self, s, rest):
        if s.signon_words is not None:
            s.violation("second toc_signon")
            return
        words = split_words(rest)
        s.signon_words = words
        if s.frame_name is None:
            s.violation("toc_signon before the sign-on frame")
        if self.hold_signon:
            log("%s: toc_signon held without answer" % s.label())
            return
        if len(words) < 4:
            s.violation("toc_signon with %d arguments" % len(words))
            self._refuse(s, "ERROR:989:malformed toc_signon", "malformed")
            return
        host, port, name, roasted = words[:4]
        if self.authorizer and (host.lower(), port) != self.authorizer:
            self._refuse(s, "ERROR:989:unknown authorizer %s %s" % (host, port),
                         "authorizer %s %s" % (host, port))
            return
        key = normalize(name)
        if name != key:
            s.violation("toc_signon screen name %r is not normalised" % name)
        if s.frame_name is not None and normalize(s.frame_name) != key:
            s.violation("sign-on frame names %r, toc_signon %r" % (s.frame_name, name))
        password = unroast(roasted, self.roast_key)
        if password is None:
            s.violation("password %r is not roasted" % _short(roasted, 20))
            self._refuse(s, "ERROR:980", "password not roasted")
            return
        if not key:
            self._refuse(s, "ERROR:980", "empty screen name")
            return
        if self.store.account(key) is None:
            if not password or len(key) > MAX_NEW_NAME:
                self._refuse(s, "ERROR:980", "no such account")
                return
            typed = (s.frame_name or "").strip()
            self.store.set_account(typed if normalize(typed) == key else key, password)
            log("%s: new account" % key)
        elif not self.store.check_password(key, password):
            self._refuse(s, "ERROR:980", "wrong password")
            return
        self.complete_signon(s, key)

    def complete_signon(self, s, key):
        old = self.online.get(key)
        if old is not None:
            log("%s signs on again: the older session ends" % key)
            self.end_session(old)
        s.name, s.display = key, self.store.display(key)
        s.signed_on = True
        s.signon_time = int(self.clock())
        s.privacy = Privacy.from_config(self.store.config(key))
        self.online[key] = s
        s.send(SIGN_ON)
        if self.send_config and not self.hold_config:
            self.push_config(s)
        s.send("NICK:" + s.display)

    def push_config(self, s):
        # A user without a stored configuration gets an empty one, as TOC sent.
        s.send("CONFIG:" + (self.store.config(s.name) or ""))

    # Presence

    def _presence(self, key, viewer):
        target = self.online.get(key)
        if target is None or not target.visible or not self.allows(target, viewer.name):
            return None
        return (target.display, " OU" if target.away is not None else " O", target.signon_time,
                target.idle_since)

    def allows(self, target, viewer_name):
        return (not self.enforce_deny or viewer_name == target.name
                or target.privacy.allows(viewer_name))

    def _sync(self, viewer, key, force=False):
        if key not in viewer.buddies:
            return
        state = self._presence(key, viewer)
        last = viewer.presence_sent.get(key)
        if state is None:
            if last is not None:
                viewer.send("UPDATE_BUDDY:%s:F:0:0:0: O" % self.store.display(key))
            viewer.presence_sent.pop(key, None)
        elif force or state != last:
            display, user_class, signon, idle_since = state
            idle = int(self.clock() - idle_since) // 60 if idle_since is not None else 0
            viewer.send("UPDATE_BUDDY:%s:T:0:%d:%d:%s" % (display, signon, idle, user_class))
            viewer.presence_sent[key] = state

    def _announce(self, key):
        for viewer in list(self.online.values()):
            self._sync(viewer, key)

    def _init_done(self, s, rest):
        if s.init_done:
            s.violation("second toc_init_done")
            return
        s.init_done = s.visible = True
        self._announce(s.name)

    def _add_buddy(self, s, rest):
        for word in split_words(rest):
            key = normalize(word)
            if key:
                s.buddies.add(key)
                self._sync(s, key, force=True)

    def _remove_buddy(self, s, rest):
        for word in split_words(rest):
            s.buddies.discard(normalize(word))
            s.presence_sent.pop(normalize(word), None)

    def _set_away(self, s, rest):
        words = split_words(rest)
        away = words[0] if words else None
        if away is not None and away == s.away:
            s.violation("toc_set_away repeats the away message")
            if self.strict_away:
                self.end_session(s)
                return
        s.away = away
        self._announce(s.name)

    def _set_idle(self, s, rest):
        words = self._words(s, rest, "toc_set_idle", 1)
        if words is None:
            return
        try:
            seconds = int(words[0])
        except ValueError:
            s.violation("toc_set_idle %r" % _short(words[0], 20))
            return
        s.idle_since = self.clock() - seconds if seconds > 0 else None
        self._announce(s.name)

    def _set_config(self, s, rest):
        words = self._words(s, rest, "toc_set_config", 1)
        if words is None:
            return
        if len(words) > 1:
            s.violation("toc_set_config with %d arguments (unquoted configuration?)" % len(words))
        self.set_config(s.name, words[0])

    def set_config(self, key, text):
        """Stores a configuration; its permit and deny lists apply at once."""
        self.store.set_config(key, text)
        session = self.online.get(normalize(key))
        if session is not None:
            session.privacy = Privacy.from_config(text)
            self._announce(session.name)

    def _add_permit(self, s, rest):
        s.privacy.add_permit([normalize(w) for w in split_words(rest) if normalize(w)])
        self._announce(s.name)

    def _add_deny(self, s, rest):
        s.privacy.add_deny([normalize(w) for w in split_words(rest) if normalize(w)])
        self._announce(s.name)

    # Instant messages

    def _reachable(self, name, sender):
        target = self.online.get(normalize(name))
        if target is None or not target.visible or not self.allows(target, sender.name):
            return None
        return target

    def _send_im(self, s, rest):
        words = self._words(s, rest, "toc_send_im", 2)
        if words is None:
            return
        destination, message = words[0], words[1]
        auto = len(words) > 2 and words[2] == "auto"
        if len(words) > 3 or (len(words) == 3 and not auto):
            s.violation("toc_send_im with the extra arguments %r" % words[2:])
        if destination != normalize(destination):
            s.violation("toc_send_im screen name %r is not normalised" % destination)
        target = self._reachable(destination, s)
        if target is None:
            s.send("ERROR:901:" + destination)
            return
        target.send("IM_IN:%s:%s:%s" % (s.display, "T" if auto else "F", message))

    # Chat rooms

    def _chat_join(self, s, rest):
        words = self._words(s, rest, "toc_chat_join", 2, limit=1)
        if words is None:
            return
        name = room_name(words[1])
        if not words[0].isdigit() or not name:
            s.violation("toc_chat_join %r %r" % (words[0], words[1]))
            s.send("ERROR:950:" + (name or words[1]))
            return
        self.join(s, int(words[0]), name)

    def join(self, s, exchange, name):
        key = (exchange, name.lower())
        room = self.rooms.get(self.room_ids.get(key))
        if room is None:
            room = Room(str(self.next_room), name, exchange)
            self.next_room += 1
            self.rooms[room.id] = room
            self.room_ids[key] = room.id
        self._enter(s, room)
        return room

    def _enter(self, s, room):
        s.invitations.discard(room.id)
        if s in room.members:
            s.send("CHAT_JOIN:%s:%s" % (room.id, room.name))
            return
        room.members.append(s)
        s.rooms.add(room.id)
        s.send("CHAT_JOIN:%s:%s" % (room.id, room.name))
        s.send("CHAT_UPDATE_BUDDY:%s:T:%s" % (room.id, ":".join(m.display for m in room.members)))
        for member in room.members:
            if member is not s:
                member.send("CHAT_UPDATE_BUDDY:%s:T:%s" % (room.id, s.display))

    def _leave(self, s, room, tell=True):
        room.members.remove(s)
        s.rooms.discard(room.id)
        if tell:
            s.send("CHAT_LEFT:" + room.id)
        for member in room.members:
            member.send("CHAT_UPDATE_BUDDY:%s:F:%s" % (room.id, s.display))
        if not room.members:
            del self.rooms[room.id]
            del self.room_ids[(room.exchange, room.name.lower())]

    def leave(self, s, room_id):
        room = self.rooms.get(room_id)
        if room is None or s not in room.members:
            return False
        self._leave(s, room)
        return True

    def _member_room(self, s, room_id):
        room = self.rooms.get(room_id)
        if room is None or s not in room.members:
            log("%s: not in room %r" % (s.label(), room_id))
            s.send("ERROR:950:" + room_id)
            return None
        return room

    def _chat_send(self, s, rest):
        words = self._words(s, rest, "toc_chat_send", 2)
        room = words and self._member_room(s, words[0])
        if room:
            for member in list(room.members):
                member.send("CHAT_IN:%s:%s:F:%s" % (room.id, s.display, words[1]))

    def _chat_whisper(self, s, rest):
        words = self._words(s, rest, "toc_chat_whisper", 3)
        room = words and self._member_room(s, words[0])
        if room:
            target = next((m for m in room.members if m.name == normalize(words[1])), None)
            if target is None:
                s.send("ERROR:901:" + words[1])
            else:
                target.send("CHAT_IN:%s:%s:T:%s" % (room.id, s.display, words[2]))

    def _chat_invite(self, s, rest):
        words = self._words(s, rest, "toc_chat_invite", 3)
        room = words and self._member_room(s, words[0])
        if not room:
            return
        for name in words[2:]:
            target = self._reachable(name, s)
            if target is None:
                log("%s: invitation to %s, who is not available" % (s.label(), name))
                continue
            target.invitations.add(room.id)
            target.send("CHAT_INVITE:%s:%s:%s:%s" % (room.name, room.id, s.display, words[1]))

    def _chat_accept(self, s, rest):
        words = self._words(s, rest, "toc_chat_accept", 1)
        if words is None:
            return
        room = self.rooms.get(words[0])
        if room is None:
            s.send("ERROR:950:" + words[0])
            return
        if room.id not in s.invitations:
            log("%s: accepts room %s without an invitation" % (s.label(), room.id))
        self._enter(s, room)

    def _chat_leave(self, s, rest):
        words = self._words(s, rest, "toc_chat_leave", 1)
        if words is not None and not self.leave(s, words[0]):
            log("%s: leaves room %r, not being in it" % (s.label(), words[0]))

    # Simulated users

    def bot_signon(self, display, buddies=(), away=None):
        key = normalize(display)
        if not key:
            raise ValueError("empty screen name")
        if self.store.account(key) is None:
            self.store.set_account(display, os.urandom(12))
        s = self.open_session(BotTransport(), bot=True)
        s.frame_name = display
        self.complete_signon(s, key)
        s.buddies.update(normalize(b) for b in buddies if normalize(b))
        for buddy in list(s.buddies):
            self._sync(s, buddy, force=True)
        s.away = away
        s.init_done = s.visible = True
        self._announce(key)
        return s

    def bot_command(self, display, text):
        """Handles a TOC text as if the bot had sent it; returns the texts sent to the bot."""
        s = self.online.get(normalize(display))
        if s is None or not s.bot:
            raise ValueError("no bot %r is signed on" % display)
        before = len(s.sent)
        self.handle_text(s, text)
        return s.sent[before:]
