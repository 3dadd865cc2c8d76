"""The control socket: one JSON object per line in, one JSON object per line out. Every answer
has "ok"; a failed command also has "error". The commands are listed in MSN.md."""

import json
import threading

from msn_bots import BotError, BotManager
from msn_client import Closed, ServerError
from msn_hub import DEFAULT_PASSPORT, PRESENCE_WORDS
from msn_net import log
from msn_store import Account
from msn_wire import (colour_from_rgb, encode_name, initial_mail, is_email, md5hex, msg, new_mail,
                      system_message)

MAX_REQUEST = 1 << 20


class ControlError(Exception):
    pass


def _need(request, name):
    if name not in request:
        raise ControlError("missing %r" % name)
    return request[name]


def _session(request):
    value = request.get("session")
    return None if value is None else str(value)


def _address(request, name="email"):
    value = str(_need(request, name)).lower()
    if not is_email(value):
        raise ControlError("%r is not an address" % value)
    return value


class Control:
    def __init__(self, hub, notification, switchboard):
        self.hub = hub
        self.notification = notification
        self.switchboard = switchboard
        self.bots = BotManager(hub)

    def accept(self, sock):
        threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        buffer = b""
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    return
                buffer += chunk
                if len(buffer) > MAX_REQUEST:
                    sock.sendall(b'{"ok": false, "error": "request too long"}\n')
                    return
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    if line.strip():
                        answer = self.handle_line(line)
                        sock.sendall(json.dumps(answer).encode("utf-8") + b"\n")
        except OSError:
            pass
        finally:
            sock.close()

    def handle_line(self, line):
        try:
            request = json.loads(line)
            if not isinstance(request, dict):
                raise ControlError("a JSON object is expected")
            command = _need(request, "cmd")
            handler = getattr(self, "cmd_" + str(command), None)
            if handler is None:
                raise ControlError("unknown command %r" % command)
            answer = handler(request) or {}
            answer["ok"] = True
            return answer
        except (ControlError, BotError, ServerError, Closed, TimeoutError, OSError, ValueError,
                TypeError, KeyError) as error:
            return {"ok": False, "error": str(error)}
        except Exception as error:  # the control socket must survive any request
            log("control failed:", repr(error))
            return {"ok": False, "error": repr(error)}

    # --- accounts ---------------------------------------------------------------------------

    def cmd_ping(self, request):
        return {}

    def cmd_account(self, request):
        email = _address(request)
        account = Account(email, str(_need(request, "password")), request.get("name"))
        if "groups" in request:
            account.groups = {int(k): encode_name(v) for k, v in request["groups"].items()}
            account.groups.setdefault(0, encode_name("Other Contacts"))
        for entry in request.get("FL", []):
            if isinstance(entry, str):
                entry = {"email": entry}
            address = _address(entry)
            groups = [int(g) for g in entry.get("groups", [0])]
            if any(g not in account.groups for g in groups):
                raise ControlError("%s names an unknown group" % address)
            account.forward[address] = {"name": encode_name(entry.get("name", address)),
                                        "groups": groups}
        for which in ("AL", "BL", "RL"):
            for entry in request.get(which, []):
                if isinstance(entry, str):
                    entry = {"email": entry}
                address = _address(entry)
                account.list(which)[address] = encode_name(entry.get("name", address))
        account.privacy = request.get("privacy", "AL")
        if account.privacy not in ("AL", "BL"):
            raise ControlError("privacy is AL or BL")
        with self.hub.lock:
            self.hub.directory.sync_reverse(account)
            self.hub.directory.put(account)
            return {"account": account.describe()}

    def cmd_account_info(self, request):
        with self.hub.lock:
            account = self.hub.directory.get(_address(request))
            if account is None:
                raise ControlError("no account")
            return {"account": account.describe()}

    def cmd_set_name(self, request):
        with self.hub.lock:
            account = self.hub.directory.get(_address(request))
            if account is None:
                raise ControlError("no account")
            self.notification.rename(account, str(_need(request, "name")))
            return {"name": account.name}

    # --- what is going on -------------------------------------------------------------------

    def cmd_users(self, request):
        with self.hub.lock:
            users = []
            for address, conn in sorted(self.hub.online.items()):
                account = self.hub.directory.get(address)
                users.append({
                    "email": address, "name": account.name if account else address,
                    "status": conn.state.get("status"), "conn": conn.id,
                    "sessions": [s.id for s in self.hub.sessions.values()
                                 if address in s.members],
                })
            return {"users": users}

    def cmd_sessions(self, request):
        with self.hub.lock:
            return {"sessions": [s.describe() for s in self.hub.sessions.values()]}

    def cmd_lines(self, request):
        with self.hub.lock:
            lines = self.hub.lines(request.get("email"), request.get("role"),
                                   int(request.get("since", 0)))
            return {"lines": lines, "last": self.hub.next_seq() - 1}

    def cmd_passport_log(self, request):
        since = int(request.get("since", 0))
        with self.hub.lock:
            return {"requests": [e for e in self.hub.http_log if e["seq"] > since]}

    # --- acting on a user's connections -----------------------------------------------------

    def _conn(self, request):
        """The notification connection of a signed-in user, or one of their switchboard ones."""
        address = _address(request)
        role = request.get("role", "ns")
        if role == "ns":
            conn = self.hub.online.get(address)
        elif role == "sb":
            wanted = request.get("session")
            matches = [s.members[address] for s in self.hub.sessions.values()
                       if address in s.members and (wanted is None or s.id == str(wanted))]
            conn = matches[-1] if matches else None
        else:
            raise ControlError("role is ns or sb")
        if conn is None:
            raise ControlError("%s has no %s connection" % (address, role))
        return conn

    def cmd_send(self, request):
        with self.hub.lock:
            conn = self._conn(request)
            if "line" in request:
                conn.line(str(request["line"]))
            elif "data" in request:
                conn.send(str(request["data"]).encode("utf-8"))
            elif "hex" in request:
                conn.send(bytes.fromhex(request["hex"]))
            else:
                raise ControlError("give line, data or hex")
            return {"conn": conn.id}

    def cmd_challenge(self, request):
        with self.hub.lock:
            conn = self._conn(dict(request, role="ns"))
            value = self.notification.challenge(conn, request.get("challenge"))
            return {"challenge": value, "answer": md5hex(value + self.hub.qry_key)}

    def cmd_auto_challenge(self, request):
        with self.hub.lock:
            self.hub.auto_challenge = bool(_need(request, "on"))
        return {}

    def cmd_mail(self, request):
        with self.hub.lock:
            conn = self._conn(dict(request, role="ns"))
            account = self.hub.directory.get(conn.user)
            post = self.notification.mail_post_url(conn)
            if request.get("initial"):
                account.unread = int(request.get("unread", account.unread))
                payload = initial_mail(account.unread, post)
            else:
                account.unread += 1
                payload = new_mail(request.get("from", "Test Sender"),
                                   request.get("from_addr", "sender@example.com"),
                                   request.get("subject", "Hello"), post, self.hub.next_seq())
            conn.send(msg("Hotmail", "Hotmail", payload))
            return {"payload": payload}

    def cmd_system_message(self, request):
        with self.hub.lock:
            conn = self._conn(dict(request, role="ns"))
            payload = system_message(int(request.get("minutes", 5)))
            conn.send(msg("Hotmail", "Hotmail", payload))
            return {"payload": payload}

    def cmd_kick(self, request):
        with self.hub.lock:
            conn = self._conn(request)
            reason = request.get("reason", "OTH")
            if reason:
                conn.line("OUT " + str(reason))
                conn.close_after_sending()
            else:
                conn.close()
            self.notification.end_session(conn)
            return {"conn": conn.id}

    def cmd_silent(self, request):
        role = _need(request, "role")
        if role not in ("dispatch", "ns", "sb", "https", "all"):
            raise ControlError("role is dispatch, ns, sb, https or all")
        with self.hub.lock:
            if "email" in request:
                if role not in ("dispatch", "ns", "sb"):
                    raise ControlError("a user is silent on dispatch, ns or sb")
                entry = (role, _address(request))
                if request.get("on", True):
                    self.hub.silent_users.add(entry)
                else:
                    self.hub.silent_users.discard(entry)
            elif request.get("on", True):
                self.hub.silent.add(role)
            else:
                self.hub.silent.discard(role)
                if role == "all":
                    self.hub.silent_users.clear()
            return {"silent": sorted(self.hub.silent),
                    "silent_users": sorted("%s %s" % entry for entry in self.hub.silent_users)}

    def cmd_passport(self, request):
        with self.hub.lock:
            if request.get("reset"):
                self.hub.passport = dict(DEFAULT_PASSPORT)
            for key, value in request.items():
                if key in ("cmd", "reset"):
                    continue
                if key not in DEFAULT_PASSPORT:
                    raise ControlError("unknown Passport mode %r" % key)
                self.hub.passport[key] = value
            if self.hub.passport["final"] not in ("auto", "fail", "noheader", "noticket",
                                                  "nosuccess"):
                raise ControlError("final is auto, fail, noheader, noticket or nosuccess")
            if self.hub.passport["nexus"] not in ("ok", "nodalogin", "error"):
                raise ControlError("nexus is ok, nodalogin or error")
            return {"passport": dict(self.hub.passport)}

    def cmd_trids(self, request):
        role = request.get("role", "ns")
        with self.hub.lock:
            return self.hub.trid_report(_address(request), role)

    def cmd_refuse(self, request):
        role = request.get("role", "ns")
        if role not in ("ns", "sb"):
            raise ControlError("role is ns or sb")
        code = _need(request, "code")
        if code == "NAK":
            if role != "sb" or str(_need(request, "command")).upper() != "MSG":
                raise ControlError("NAK answers a switchboard MSG")
        elif code is not None:
            code = int(code)
            if not 100 <= code <= 999:
                raise ControlError("an error code has three digits")
        rule = {"email": _address(request), "role": role,
                "command": str(_need(request, "command")).upper(), "code": code,
                "times": int(request.get("times", 1))}
        with self.hub.lock:
            self.hub.refusals.append(rule)
            return {"refusals": list(self.hub.refusals)}

    def cmd_hold_acks(self, request):
        address = _address(request)
        with self.hub.lock:
            if request.get("on", True):
                self.hub.acks_held.add(address)
            else:
                self.hub.acks_held.discard(address)
                self.switchboard.release_acks(address)
            return {"held": sorted(self.hub.acks_held)}

    def cmd_sb_host(self, request):
        host = request.get("host")
        if host is not None and (not str(host) or any(c in str(host) for c in " :\r\n")):
            raise ControlError("a host name without blanks or colons, or null")
        with self.hub.lock:
            self.hub.sb_host = None if host is None else str(host)
            return {"host": self.hub.sb_host}

    def cmd_sb_idle(self, request):
        seconds = request.get("seconds")
        if seconds is not None and float(seconds) < 0:
            raise ControlError("seconds is a positive number, or 0 or null for never")
        with self.hub.lock:
            self.hub.sb_idle = float(seconds) if seconds else None
            return {"seconds": self.hub.sb_idle}

    # --- bots -------------------------------------------------------------------------------

    def cmd_bot_signin(self, request):
        status = request.get("status", "NLN")
        if status not in PRESENCE_WORDS:
            raise ControlError("unknown status %r" % status)
        bot = self.bots.sign_in(_address(request), request.get("name"), status,
                                request.get("answer", True), request.get("echo", False),
                                request.get("FL", []))
        return {"bot": bot.describe()}

    def cmd_bot_status(self, request):
        status = _need(request, "status")
        if status not in PRESENCE_WORDS:
            raise ControlError("unknown status %r" % status)
        self.bots.get(_address(request)).status(status)
        return {}

    def cmd_bot_name(self, request):
        self.bots.get(_address(request)).rename(str(_need(request, "name")))
        return {}

    def cmd_bot_signout(self, request):
        self.bots.sign_out(_address(request))
        return {}

    def cmd_bot_open(self, request):
        bot = self.bots.get(_address(request))
        to = _address(request, "to")
        session = bot.open(to)
        answer = {"session": session}
        if "wait" in request:
            answer["joined"] = bot.wait_member(session, to, float(request["wait"]))
        return answer

    def cmd_bot_invite(self, request):
        bot = self.bots.get(_address(request))
        who = _address(request, "who")
        session = bot.resolve(_session(request))
        bot.invite(session, who)
        answer = {}
        if "wait" in request:
            answer["joined"] = bot.wait_member(session, who, float(request["wait"]))
        return answer

    def cmd_bot_say(self, request):
        bot = self.bots.get(_address(request))
        style = {k: str(request[k]) for k in ("face", "effects", "colour", "charset", "pitch")
                 if k in request}
        if "rgb" in request:
            style["colour"] = colour_from_rgb(str(request["rgb"]))
        trid = bot.say(_session(request), str(_need(request, "text")),
                       request.get("ack", "N"), **style)
        return {"trid": trid}

    def cmd_bot_typing(self, request):
        return {"trid": self.bots.get(_address(request)).typing(_session(request))}

    def cmd_bot_send(self, request):
        bot = self.bots.get(_address(request))
        if "hex" in request:
            data = bytes.fromhex(request["hex"])
        else:
            data = str(_need(request, "data")).encode("utf-8")
        bot.send_raw(_session(request), data)
        return {}

    def cmd_bot_leave(self, request):
        self.bots.get(_address(request)).leave(_session(request))
        return {}

    def cmd_bot_received(self, request):
        bot = self.bots.get(_address(request))
        since = int(request.get("since", 0))
        return {"received": bot.received_since(since)}

    def cmd_bot_wait_member(self, request):
        bot = self.bots.get(_address(request))
        return {"present": bot.wait_member(str(_need(request, "session")),
                                           _address(request, "who"),
                                           float(request.get("wait", 5)))}

    def cmd_bots(self, request):
        return {"bots": [b.describe() for b in self.bots.bots.values()]}
