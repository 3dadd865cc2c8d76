"""The control commands of the TOC test server: one JSON object in, one JSON object out.

Every answer has "ok"; a refused command has "ok": false and "error".
"""

from toc_wire import normalize, quote


class ControlError(Exception):
    pass


def _text(value, what):
    if not isinstance(value, str):
        raise ControlError("%s must be a string" % what)
    return value


def _session_view(session):
    return {"session": session.number, "user": session.display or session.frame_name,
            "screen_name": session.frame_name, "connected": not session.closed,
            "signed_on": session.signed_on, "bot": session.bot}


class Control:
    def __init__(self, service, server):
        self.service = service
        self.server = server  # the socket side: keepalive interval, silence, NUL endings

    def handle(self, request):
        if not isinstance(request, dict):
            raise ControlError("a JSON object is expected")
        command = request.get("cmd")
        handler = getattr(self, "_cmd_" + command, None) if isinstance(command, str) else None
        if handler is None:
            raise ControlError("unknown cmd %r" % (command,))
        answer = handler(request) or {}
        answer["ok"] = True
        return answer

    # Helpers

    def _session(self, request, live=True):
        name = _text(request.get("user"), "user")
        session = self.service.find(name, live=live)
        if session is None:
            raise ControlError(("no connected user %r" if live else "no session of %r") % name)
        return session

    def _bot(self, request, key="name"):
        name = _text(request.get(key), key)
        session = self.service.online.get(normalize(name))
        if session is None or not session.bot:
            raise ControlError("no bot %r is signed on" % name)
        return session

    def _room_id(self, request):
        if "room_id" in request:
            return _text(request["room_id"], "room_id")
        name = " ".join(_text(request.get("room"), "room").split()).lower()
        for room in self.service.rooms.values():
            if room.name.lower() == name:
                return room.id
        raise ControlError("no room %r" % request.get("room"))

    def _bot_says(self, bot, text):
        return {"replies": self.service.bot_command(bot.display, text)}

    @staticmethod
    def _flag(request):
        return bool(request.get("on", True))

    # Accounts and configurations

    def _cmd_ping(self, request):
        return {}

    def _cmd_account(self, request):
        name = _text(request.get("name"), "name").strip()
        if not normalize(name):
            raise ControlError("empty screen name")
        key = self.service.store.set_account(
            name, _text(request.get("password"), "password").encode("utf-8", "surrogateescape"))
        return {"user": key}

    def _cmd_config(self, request):
        return {"config": self.service.store.config(_text(request.get("user"), "user"))}

    def _cmd_set_config(self, request):
        text = request.get("text")
        if text is not None:
            _text(text, "text")
        self.service.set_config(normalize(_text(request.get("user"), "user")), text)

    def _cmd_push_config(self, request):
        session = self._session(request)
        if not session.signed_on:
            raise ControlError("%s is not signed on" % request.get("user"))
        self.service.push_config(session)

    def _cmd_hold_config(self, request):
        self.service.hold_config = self._flag(request)

    def _cmd_hold_signon(self, request):
        self.service.hold_signon = self._flag(request)

    def _cmd_enforce_deny(self, request):
        self.service.enforce_deny = self._flag(request)

    def _cmd_strict_away(self, request):
        self.service.strict_away = self._flag(request)

    # Looking at users

    def _cmd_users(self, request):
        return {"users": [{"name": s.display, "normal": s.name, "bot": s.bot,
                           "visible": s.visible, "away": s.away,
                           "buddies": sorted(s.buddies),
                           "rooms": sorted(s.rooms)} for s in self.service.online.values()]}

    def _cmd_sessions(self, request):
        return {"sessions": [_session_view(s) for s in self.service.sessions]}

    def _pick(self, request):
        number = request.get("session")
        if number is None:
            return self._session(request, live=False)
        found = next((s for s in self.service.sessions if s.number == number), None)
        if found is None:
            raise ControlError("no session %r" % number)
        return found

    def _cmd_received(self, request):
        session = self._pick(request)
        view = _session_view(session)
        view.update({"signon": session.signon_words, "texts": session.received,
                     "sequences": session.sequences, "violations": session.violations,
                     "keepalives": session.keepalives_received,
                     "too_fast": session.rate_dropped})
        return view

    def _cmd_sent(self, request):
        session = self._pick(request)
        view = _session_view(session)
        view.update({"texts": session.sent, "keepalives": session.keepalives})
        return view

    def _cmd_rooms(self, request):
        return {"rooms": [{"id": r.id, "name": r.name, "exchange": r.exchange,
                           "members": [m.display for m in r.members]}
                          for r in self.service.rooms.values()]}

    # Acting on connections

    def _connection(self, request):
        session = self._session(request)
        if session.bot:
            raise ControlError("%s is a bot without a connection" % session.display)
        return session

    def _cmd_send(self, request):
        session = self._session(request)
        nul = request.get("nul")
        nul = None if nul is None else bool(nul)
        if "texts" in request:
            texts = request.get("texts")
            if not isinstance(texts, list) or not texts:
                raise ControlError("texts: a list of texts expected")
            session.send_together([_text(t, "texts") for t in texts], nul)
            return None
        session.send(_text(request.get("text"), "text"), nul)

    def _cmd_raw(self, request):
        try:
            data = bytes.fromhex(_text(request.get("hex"), "hex"))
        except ValueError as error:
            raise ControlError("hex: %s" % error)
        self._connection(request).transport.send_raw(data)
        return {"bytes": len(data)}

    def _cmd_keepalive(self, request):
        if "seconds" in request:
            seconds = request["seconds"]
            if not isinstance(seconds, (int, float)) or seconds < 0:
                raise ControlError("seconds must be a number, 0 or more")
            self.server.set_keepalive(seconds)
        if "user" in request:
            self._connection(request).transport.send_keepalive()
        return {"seconds": self.server.keepalive}

    def _cmd_kick(self, request):
        self.service.kick(self._session(request))

    def _cmd_silent(self, request):
        self.server.silent = self._flag(request)

    def _cmd_nul(self, request):
        self.server.nul = self._flag(request)

    def _cmd_rate_limit(self, request):
        scale = request.get("scale", 1)
        if not isinstance(scale, (int, float)) or isinstance(scale, bool) or scale < 0:
            raise ControlError("scale must be a number, 0 or more")
        self.service.rate_scale = scale
        return {"scale": scale}

    def _cmd_chat_left(self, request):
        if not self.service.leave(self._session(request), self._room_id(request)):
            raise ControlError("%s is not in that room" % request.get("user"))

    # Simulated users

    def _cmd_bot_signon(self, request):
        buddies = request.get("buddies", [])
        if not isinstance(buddies, list) or not all(isinstance(b, str) for b in buddies):
            raise ControlError("buddies must be a list of names")
        away = request.get("away")
        try:
            bot = self.service.bot_signon(_text(request.get("name"), "name").strip(), buddies,
                                          None if away is None else _text(away, "away"))
        except ValueError as error:
            raise ControlError(str(error))
        return {"user": bot.display, "replies": bot.sent}

    def _cmd_bot_signoff(self, request):
        self.service.end_session(self._bot(request))

    def _cmd_bot_command(self, request):
        return self._bot_says(self._bot(request), _text(request.get("text"), "text"))

    def _cmd_bot_im(self, request):
        bot = self._bot(request, "from")
        text = "toc_send_im %s %s" % (normalize(_text(request.get("to"), "to")),
                                      quote(_text(request.get("text"), "text")))
        return self._bot_says(bot, text + (" auto" if request.get("auto") else ""))

    def _cmd_bot_away(self, request):
        message = request.get("message")
        text = "toc_set_away" + ("" if message is None else " " + quote(_text(message, "message")))
        return self._bot_says(self._bot(request), text)

    def _cmd_bot_chat_join(self, request):
        room = _text(request.get("room"), "room")
        answer = self._bot_says(self._bot(request), "toc_chat_join 4 " + quote(room))
        answer["room_id"] = self._room_id(request)
        return answer

    def _cmd_bot_chat_send(self, request):
        return self._bot_says(self._bot(request), "toc_chat_send %s %s" % (
            self._room_id(request), quote(_text(request.get("text"), "text"))))

    def _cmd_bot_chat_whisper(self, request):
        return self._bot_says(self._bot(request), "toc_chat_whisper %s %s %s" % (
            self._room_id(request), normalize(_text(request.get("to"), "to")),
            quote(_text(request.get("text"), "text"))))

    def _cmd_bot_chat_invite(self, request):
        names = request.get("to")
        names = [names] if isinstance(names, str) else names
        if not isinstance(names, list) or not names or not all(isinstance(n, str) for n in names):
            raise ControlError("to must be a name or a list of names")
        return self._bot_says(self._bot(request), "toc_chat_invite %s %s %s" % (
            self._room_id(request), quote(_text(request.get("text"), "text")),
            " ".join(normalize(n) for n in names)))

    def _cmd_bot_chat_leave(self, request):
        return self._bot_says(self._bot(request), "toc_chat_leave " + self._room_id(request))
