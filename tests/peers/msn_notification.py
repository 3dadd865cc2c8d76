"""The dispatch and notification servers (MSNP9): version and client exchange, the TWN sign-in
with the ticket from the Passport server, lists and groups, presence, challenges, mail notices
and the switchboard hand-over."""

import secrets

from msn_hub import PRESENCE_WORDS
from msn_net import log
from msn_store import LISTS, MAX_FORWARD, MAX_GROUPS
from msn_wire import (decode_name, encode_name, initial_mail, is_email, md5hex, msg, profile,
                      text)

CVR_REPLY = "6.0.0602 6.0.0602 6.0.0268 http://%s/download/SetupDl.exe http://%s/messenger"


def is_trid(word):
    return word.isdigit() and len(word) <= 10 and int(word) <= 0xFFFFFFFF


class Notification:
    """Handles the commands of one role: "dispatch" answers sign-in with a redirect to the
    notification server, "ns" is the notification server itself."""

    def __init__(self, hub):
        self.hub = hub

    # --- framing entry points (called under hub.lock) -------------------------------------

    def unit(self, conn, line, payload):
        hub = self.hub
        hub.record(conn, line, payload)
        if hub.is_silent(conn):
            return
        words = text(line).split(" ")
        command = words[0]
        if command == "OUT" and len(words) == 1:
            conn.line("OUT")
            conn.close_after_sending()
            return
        if command == "PNG" and len(words) == 1:
            conn.line("QNG 50")
            return
        if len(words) < 2 or not is_trid(words[1]):
            self._drop(conn, "no transaction id: %r" % text(line)[:80])
            return
        trid = words[1]
        if "" in words:
            conn.line("200 " + trid)  # two blanks in a row or a blank at the end
            return
        stage = conn.state.get("stage", "new")
        if stage == "new" and command != "VER":
            self._drop(conn, "%s before VER" % command)
            return
        early = {"VER": self._ver, "CVR": self._cvr, "USR": self._usr}
        if command in early:
            early[command](conn, words)
            return
        if conn.role == "dispatch" or stage != "online":
            self._drop(conn, "%s before sign-in" % command)
            return
        answer = hub.refusal(conn, command)
        if answer is not None:
            if answer:
                conn.line("%s %s" % (answer, trid))
            return
        handler = {
            "SYN": self._syn, "CHG": self._chg, "ADD": self._add, "REM": self._rem,
            "ADG": self._adg, "RMG": self._rmg, "REG": self._reg, "REA": self._rea,
            "BLP": self._blp, "GTC": self._gtc, "XFR": self._xfr, "URL": self._url,
            "QRY": self._qry,
        }.get(command)
        if handler is None:
            self._drop(conn, "unknown command %r" % command[:20])
            return
        if command == "QRY":
            handler(conn, words, payload)
        else:
            handler(conn, words)

    def closed(self, conn):
        self.end_session(conn)

    def end_session(self, conn):
        """The user of conn is offline from now on (the connection is ending)."""
        hub = self.hub
        if conn.role == "ns" and conn.user and hub.online.get(conn.user) is conn:
            self._go_offline(conn)

    # --- helpers ----------------------------------------------------------------------------

    def _drop(self, conn, why):
        """Ends a connection that broke the protocol, as the real servers did: without a word."""
        log("conn", conn.id, conn.role, "dropped:", why)
        conn.close()

    def _account(self, conn):
        return self.hub.directory.get(conn.user)

    def _changed(self, account):
        account.version += 1
        self.hub.directory.save()
        return account.version

    def _watchers(self, address):
        """Signed-in users past their first CHG who have address on their forward list."""
        out = []
        for other, conn in self.hub.online.items():
            if other == address or not conn.state.get("presence"):
                continue
            account = self.hub.directory.get(other)
            if account and address in account.forward:
                out.append(conn)
        return out

    def visible(self, address, watcher):
        """Whether watcher sees address online now."""
        conn = self.hub.online.get(address)
        if conn is None or not conn.state.get("presence"):
            return False
        if conn.state.get("status") in (None, "FLN", "HDN"):
            return False
        account = self.hub.directory.get(address)
        return account is not None and account.allows(watcher)

    def _snapshot(self, address):
        return {w.user: self.visible(address, w.user) for w in self._watchers(address)}

    def _tell_watchers(self, address, before, always=False):
        """Sends NLN to every watcher who sees address now (all of them when always, else only
        to those who did not see it before) and FLN to those who no longer see it."""
        conn = self.hub.online.get(address)
        for watcher in self._watchers(address):
            now = self.visible(address, watcher.user)
            if now and (always or not before.get(watcher.user)):
                account = self.hub.directory.get(address)
                watcher.line("NLN %s %s %s %s" % (conn.state["status"], address, account.name,
                                                   conn.state.get("client_id", "0")))
            elif not now and before.get(watcher.user):
                watcher.line("FLN " + address)

    def _go_offline(self, conn):
        address = conn.user
        before = self._snapshot(address)
        del self.hub.online[address]
        conn.state["stage"] = "gone"
        self._tell_watchers(address, before)

    # --- sign-in ----------------------------------------------------------------------------

    def _ver(self, conn, words):
        trid = words[1]
        if "MSNP9" not in words[2:]:
            conn.line("VER %s 0" % trid)
            conn.close_after_sending()
            return
        conn.line("VER %s MSNP9 CVR0" % trid)
        if conn.state.get("stage", "new") == "new":
            conn.state["stage"] = "version"

    def _cvr(self, conn, words):
        host = self.hub.address_of(conn, conn.role)
        conn.line(("CVR %s " + CVR_REPLY) % (words[1], host, host))
        if len(words) >= 10 and is_email(words[-1]) and conn.user is None:
            self.hub.learn_user(conn, words[-1])

    def _usr(self, conn, words):
        hub = self.hub
        trid = words[1]
        if conn.state.get("stage") == "online":
            conn.line("207 " + trid)
            return
        if len(words) == 5 and words[2] == "TWN" and words[3] == "I":
            address = words[4].lower()
            if not is_email(address):
                conn.line("911 " + trid)
                conn.close_after_sending()
                return
            hub.learn_user(conn, address)
            if conn.role == "dispatch":
                conn.line("XFR %s NS %s 0 %s" % (trid, hub.address_of(conn, "ns"),
                                                 hub.address_of(conn, "dispatch")))
                return
            conn.state["stage"] = "passport"
            conn.line("USR %s TWN S %s" % (trid, hub.issue_challenge(address)))
            return
        if (len(words) == 5 and words[2] == "TWN" and words[3] == "S"
                and conn.role == "ns" and conn.state.get("stage") == "passport"):
            account = hub.directory.get(conn.user)
            if account is None or hub.tickets.get(words[4]) != conn.user:
                conn.line("911 " + trid)
                conn.close_after_sending()
                return
            self._sign_in(conn, account, trid, words[4])
            return
        conn.line("911 " + trid)
        conn.close_after_sending()

    def _sign_in(self, conn, account, trid, ticket):
        hub = self.hub
        earlier = hub.online.get(account.email)
        if earlier is not None:
            earlier.line("OUT OTH")
            earlier.close_after_sending()
            self._go_offline(earlier)
        hub.online[account.email] = conn
        conn.state.update(stage="online", status="FLN", client_id="0", presence=False,
                          challenges=[], mail_sent=False)
        conn.line("USR %s OK %s %s 1 0" % (trid, account.email, account.name))
        ticket_t = ticket.split("&")[0][2:]
        member_id = int(md5hex(account.email)[:12], 16)
        conn.send(msg("Hotmail", "Hotmail",
                      profile(account.email, ticket_t, conn.peer[0], conn.peer[1], member_id)))

    # --- lists ------------------------------------------------------------------------------

    def _syn(self, conn, words):
        account = self._account(conn)
        trid = words[1]
        if len(words) != 3 or not words[2].isdigit():
            conn.line("201 " + trid)
            return
        if int(words[2]) == account.version:
            conn.line("SYN %s %d" % (trid, account.version))
            return
        addresses = list(account.forward)
        for which in ("AL", "BL", "RL"):
            addresses += [a for a in account.list(which) if a not in addresses]
        conn.line("SYN %s %d %d %d" % (trid, account.version, len(addresses),
                                       len(account.groups)))
        conn.line("GTC " + account.gtc)
        conn.line("BLP " + account.privacy)
        for gid, name in sorted(account.groups.items()):
            conn.line("LSG %d %s 0" % (gid, name))
        for address in addresses:
            bits = account.bits(address)
            if address in account.forward:
                entry = account.forward[address]
                conn.line("LST %s %s %d %s" % (address, entry["name"], bits,
                                               ",".join(str(g) for g in entry["groups"])))
            else:
                name = (account.allow.get(address) or account.block.get(address)
                        or account.reverse.get(address) or address)
                conn.line("LST %s %s %d" % (address, name, bits))

    def _add(self, conn, words):
        hub = self.hub
        account = self._account(conn)
        trid = words[1]
        if len(words) < 5 or words[2] not in LISTS:
            conn.line("201 " + trid)
            return
        which, address, name = words[2], words[3].lower(), words[4]
        if which == "RL":
            self._drop(conn, "ADD to the reverse list")
            return
        if not is_email(address):
            conn.line("201 " + trid)
            return
        if which == "FL":
            if len(words) > 6:
                conn.line("201 " + trid)
                return
            group = words[5] if len(words) == 6 else "0"
            if not group.isdigit() or int(group) not in account.groups:
                conn.line("224 " + trid)
                return
            gid = int(group)
            entry = account.forward.get(address)
            if entry is not None and gid in entry["groups"]:
                conn.line("215 " + trid)
                return
            if entry is None and len(account.forward) >= MAX_FORWARD:
                conn.line("210 " + trid)
                return
            if entry is None:
                account.forward[address] = {"name": name, "groups": [gid]}
            else:
                entry["groups"].append(gid)
            version = self._changed(account)
            conn.line("ADD %s FL %d %s %s %d" % (trid, version, address, name, gid))
            if entry is None:
                self._reverse_added(account, address)
            if conn.state["presence"] and self.visible(address, account.email):
                other = hub.online[address]
                conn.line("ILN %s %s %s %s %s" % (trid, other.state["status"], address,
                                                  hub.directory.get(address).name,
                                                  other.state.get("client_id", "0")))
            return
        if len(words) != 5:
            conn.line("201 " + trid)
            return
        members = account.list(which)
        opposite = account.list("BL" if which == "AL" else "AL")
        if address in members:
            conn.line("215 " + trid)
            return
        if address in opposite:
            conn.line("219 " + trid)
            return
        before = self._snapshot(account.email)
        members[address] = name
        version = self._changed(account)
        conn.line("ADD %s %s %d %s %s" % (trid, which, version, address, name))
        self._tell_watchers(account.email, before)

    def _reverse_added(self, account, address):
        other = self.hub.directory.get(address)
        if other is None:
            return
        other.reverse[account.email] = account.name
        version = self._changed(other)
        target = self.hub.online.get(address)
        if target is not None:
            target.line("ADD 0 RL %d %s %s" % (version, account.email, account.name))

    def _reverse_removed(self, account, address):
        other = self.hub.directory.get(address)
        if other is None or account.email not in other.reverse:
            return
        del other.reverse[account.email]
        version = self._changed(other)
        target = self.hub.online.get(address)
        if target is not None:
            target.line("REM 0 RL %d %s" % (version, account.email))

    def _rem(self, conn, words):
        account = self._account(conn)
        trid = words[1]
        if len(words) < 4 or words[2] not in LISTS:
            conn.line("201 " + trid)
            return
        which, address = words[2], words[3].lower()
        if which == "RL":
            self._drop(conn, "REM from the reverse list")
            return
        if which == "FL":
            entry = account.forward.get(address)
            if len(words) > 5:
                conn.line("201 " + trid)
                return
            if entry is None:
                conn.line("216 " + trid)
                return
            if len(words) == 5:
                group = words[4]
                if not group.isdigit() or int(group) not in account.groups:
                    conn.line("224 " + trid)
                    return
                if int(group) not in entry["groups"]:
                    conn.line("225 " + trid)
                    return
                entry["groups"].remove(int(group))
                gone = not entry["groups"]
            else:
                gone = True
            if gone:
                del account.forward[address]
            version = self._changed(account)
            tail = " " + words[4] if len(words) == 5 else ""
            conn.line("REM %s FL %d %s%s" % (trid, version, address, tail))
            if gone:
                self._reverse_removed(account, address)
            return
        if len(words) != 4:
            conn.line("201 " + trid)
            return
        members = account.list(which)
        if address not in members:
            conn.line("216 " + trid)
            return
        before = self._snapshot(account.email)
        del members[address]
        version = self._changed(account)
        conn.line("REM %s %s %d %s" % (trid, which, version, address))
        self._tell_watchers(account.email, before)

    def _adg(self, conn, words):
        account = self._account(conn)
        trid = words[1]
        if len(words) not in (3, 4):
            conn.line("201 " + trid)
            return
        name = words[2]
        if len(decode_name(name)) > 61:
            conn.line("229 " + trid)
            return
        if account.group_id_by_name(name) is not None:
            conn.line("228 " + trid)
            return
        if len(account.groups) >= MAX_GROUPS:
            conn.line("223 " + trid)
            return
        gid = max(account.groups) + 1 if account.groups else 0
        account.groups[gid] = name
        version = self._changed(account)
        conn.line("ADG %s %d %s %d 0" % (trid, version, name, gid))

    def _rmg(self, conn, words):
        account = self._account(conn)
        trid = words[1]
        if len(words) != 3 or not words[2].isdigit():
            conn.line("201 " + trid)
            return
        gid = int(words[2])
        if gid == 0:
            conn.line("230 " + trid)
            return
        if gid not in account.groups:
            conn.line("224 " + trid)
            return
        del account.groups[gid]
        for entry in account.forward.values():
            if gid in entry["groups"]:
                entry["groups"].remove(gid)
                if not entry["groups"]:
                    entry["groups"].append(0)  # kept in the first group rather than lost
        version = self._changed(account)
        conn.line("RMG %s %d %d" % (trid, version, gid))

    def _reg(self, conn, words):
        account = self._account(conn)
        trid = words[1]
        if len(words) not in (4, 5) or not words[2].isdigit():
            conn.line("201 " + trid)
            return
        gid, name = int(words[2]), words[3]
        if gid not in account.groups:
            conn.line("224 " + trid)
            return
        if len(decode_name(name)) > 61:
            conn.line("229 " + trid)
            return
        other = account.group_id_by_name(name)
        if other is not None and other != gid:
            conn.line("228 " + trid)
            return
        account.groups[gid] = name
        version = self._changed(account)
        conn.line("REG %s %d %d %s 0" % (trid, version, gid, name))

    def _rea(self, conn, words):
        account = self._account(conn)
        trid = words[1]
        if len(words) != 4:
            conn.line("201 " + trid)
            return
        address, name = words[2].lower(), words[3]
        if len(decode_name(name)) > 129:
            conn.line("209 " + trid)
            return
        if address == account.email:
            account.name = name
            version = self._changed(account)
            conn.line("REA %s %d %s %s" % (trid, version, address, name))
            self._tell_watchers(account.email, {}, always=True)
            return
        entry = account.forward.get(address)
        if entry is None:
            conn.line("216 " + trid)
            return
        entry["name"] = name
        version = self._changed(account)
        conn.line("REA %s %d %s %s" % (trid, version, address, name))

    def rename(self, account, name):
        """A rename by the control socket: the watchers hear of it as after REA."""
        account.name = encode_name(name)
        self._changed(account)
        if account.email in self.hub.online:
            self._tell_watchers(account.email, {}, always=True)

    def _blp(self, conn, words):
        account = self._account(conn)
        trid = words[1]
        if len(words) != 3 or words[2] not in ("AL", "BL"):
            conn.line("201 " + trid)
            return
        before = self._snapshot(account.email)
        account.privacy = words[2]
        version = self._changed(account)
        conn.line("BLP %s %d %s" % (trid, version, words[2]))
        self._tell_watchers(account.email, before)

    def _gtc(self, conn, words):
        account = self._account(conn)
        trid = words[1]
        if len(words) != 3 or words[2] not in ("A", "N"):
            conn.line("201 " + trid)
            return
        account.gtc = words[2]
        version = self._changed(account)
        conn.line("GTC %s %d %s" % (trid, version, words[2]))

    # --- presence ---------------------------------------------------------------------------

    def _chg(self, conn, words):
        hub = self.hub
        account = self._account(conn)
        trid = words[1]
        if len(words) < 3 or len(words) > 5 or words[2] not in PRESENCE_WORDS:
            conn.line("201 " + trid)
            return
        client_id = words[3] if len(words) >= 4 else "0"
        before = self._snapshot(account.email)
        first = not conn.state["presence"]
        conn.state.update(status=words[2], client_id=client_id, presence=True)
        conn.line("CHG %s %s %s" % (trid, words[2], client_id))
        if first:
            for address in account.forward:
                if self.visible(address, account.email):
                    other = hub.online[address]
                    conn.line("ILN %s %s %s %s %s" % (trid, other.state["status"], address,
                                                      hub.directory.get(address).name,
                                                      other.state.get("client_id", "0")))
        self._tell_watchers(account.email, before, always=True)
        if first and not conn.state["mail_sent"]:
            conn.state["mail_sent"] = True
            conn.send(msg("Hotmail", "Hotmail", initial_mail(account.unread,
                                                             self.mail_post_url(conn))))
        if first and hub.auto_challenge:
            self.challenge(conn)

    # --- challenges -------------------------------------------------------------------------

    def challenge(self, conn, value=None):
        value = value or "".join(secrets.choice("0123456789") for _ in range(20))
        conn.state.setdefault("challenges", []).append(value)
        conn.line("CHL 0 " + value)
        return value

    def _qry(self, conn, words, payload):
        hub = self.hub
        trid = words[1]
        pending = conn.state.get("challenges", [])
        answer = text(payload or b"")
        for value in pending:
            if (len(words) == 4 and words[2] == hub.qry_id and words[3] == "32"
                    and answer == md5hex(value + hub.qry_key)):
                pending.remove(value)
                conn.line("QRY " + trid)
                return
        log("conn", conn.id, "wrong challenge answer")
        conn.line("540 " + trid)
        conn.close_after_sending()

    # --- switchboard and mail ---------------------------------------------------------------

    def _xfr(self, conn, words):
        hub = self.hub
        trid = words[1]
        if len(words) != 3 or words[2] != "SB":
            conn.line("201 " + trid)
            return
        if conn.state.get("status") in ("FLN", "HDN"):
            conn.line("913 " + trid)
            return
        cookie = "%d.%d.%d" % (secrets.randbelow(10 ** 8), secrets.randbelow(10 ** 10),
                               secrets.randbelow(10 ** 5))
        hub.sb_cookies[cookie] = conn.user
        conn.line("XFR %s SB %s CKI %s" % (trid, hub.sb_address_of(conn), cookie))

    def ring(self, address, session_id, caller, caller_name):
        """Tells a signed-in user that caller invites them to a switchboard session."""
        hub = self.hub
        target = hub.online[address]
        cookie = "%d.%d.%d" % (secrets.randbelow(10 ** 8), secrets.randbelow(10 ** 10),
                               secrets.randbelow(10 ** 5))
        hub.rng_cookies[cookie] = (address, session_id)
        target.line("RNG %s %s CKI %s %s %s" % (session_id, hub.sb_address_of(target), cookie,
                                                caller, caller_name))

    def mail_post_url(self, conn):
        return "https://%s/ppsecure/md5auth.srf?lc=1033" % self.hub.address_of(conn, "https")

    def _url(self, conn, words):
        trid = words[1]
        if len(words) < 3:
            conn.line("201 " + trid)
            return
        if words[2] == "COMPOSE" and len(words) == 4:
            path = "/cgi-bin/compose?mailto=1&to=" + words[3]
        elif words[2] in ("INBOX", "FOLDERS", "PROFILE", "PERSON", "CHGMOB", "MOBILE"):
            path = "/cgi-bin/HoTMaiL" if words[2] == "INBOX" else "/cgi-bin/" + words[2].lower()
        else:
            conn.line("201 " + trid)
            return
        conn.line("URL %s %s %s 2" % (trid, path, self.mail_post_url(conn)))
