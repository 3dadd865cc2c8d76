"""State shared by every listener of the MSN test servers: accounts, who is signed in, switchboard
sessions, issued tickets and cookies, what each user sent, and the modes the control socket sets."""

import itertools
import secrets
import string
import threading
import time

from msn_wire import text

# Every line a user sent is kept for the control socket; a run far longer than a test keeps the
# newest ones.
MAX_RECORDS = 200000
MAX_HTTP_LOG = 10000

PRESENCE_WORDS = ("NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN")

DEFAULT_PASSPORT = {
    "redirects": 0,                 # 302 replies before the real answer
    "redirect_plain": False,        # redirect to http:// on the same listener instead of https://
    "redirect_header": "WWW-Authenticate",  # the header carrying da-status=redir
    "final": "auto",                # auto | fail | noheader | noticket | nosuccess
    "reason": None,                 # cbtxt of a refusal, none when None
    "dalogin_scheme": False,        # DALogin with "https://" in front, as revival servers send it
    "nexus": "ok",                  # ok | nodalogin | error
    "strict_challenge": True,       # refuse a challenge the notification server did not issue
}


def random_token(length, alphabet=string.ascii_letters + string.digits):
    return "".join(secrets.choice(alphabet) for _ in range(length))


class Hub:
    def __init__(self, directory, qry_id, qry_key):
        self.lock = threading.RLock()
        self.directory = directory
        self.qry_id = qry_id
        self.qry_key = qry_key
        self.addresses = {}         # role -> (host, port) as listened on
        self.online = {}            # address -> notification Conn
        self.sessions = {}          # switchboard session id -> SbSession
        self.tickets = {}           # Passport ticket -> address
        self.challenges = {}        # Passport challenge string -> address
        self.sb_cookies = {}        # XFR SB cookie -> address
        self.rng_cookies = {}       # RNG cookie -> (address, session id)
        self.silent = set()         # roles that read but never answer
        self.silent_users = set()   # (role, address): that user's connections of that role too
        self.acks_held = set()      # addresses whose switchboard messages are not acknowledged yet
        self.auto_challenge = False
        self.sign_up = False        # unknown addresses sign up at their first sign-in
        self.passport = dict(DEFAULT_PASSPORT)
        self.records = []
        self.http_log = []
        self.conn_users = {}        # conn id -> address, filled in as connections learn it
        self.refusals = []          # [{"email", "role", "command", "code", "times"}] to answer
        self.sb_host = None         # host named in XFR SB and RNG instead of the listener's
        self.sb_idle = None         # seconds without a command before a switchboard user goes
        self._seq = itertools.count(1)
        self._session_ids = itertools.count(11752013)

    def next_seq(self):
        return next(self._seq)

    def new_session_id(self):
        return str(next(self._session_ids))

    def record(self, conn, line, payload, session=None):
        entry = {"seq": self.next_seq(), "conn": conn.id, "role": conn.role, "line": text(line)}
        words = entry["line"].split(" ")
        if len(words) > 1 and words[1].isdigit() and len(words[1]) <= 10:
            entry["trid"] = int(words[1])
        if payload is not None:
            entry["payload"] = text(payload)
        if session is not None:
            entry["session"] = session
        self.records.append(entry)
        if len(self.records) > MAX_RECORDS:
            del self.records[:len(self.records) - MAX_RECORDS]

    def log_http(self, entry):
        entry["seq"] = self.next_seq()
        self.http_log.append(entry)
        if len(self.http_log) > MAX_HTTP_LOG:
            del self.http_log[:len(self.http_log) - MAX_HTTP_LOG]

    def learn_user(self, conn, address):
        conn.user = address.lower()
        self.conn_users[conn.id] = conn.user

    def lines(self, user=None, role=None, since=0):
        out = []
        for entry in self.records:
            if entry["seq"] <= since:
                continue
            owner = self.conn_users.get(entry["conn"])
            if user is not None and owner != user.lower():
                continue
            if role is not None and entry["role"] != role:
                continue
            out.append(dict(entry, user=owner))
        return out

    def trid_report(self, user, role):
        """The transaction ids a user's client sent on one role, connection by connection, and
        every place where one is not the one before plus one (the first of a connection may be
        anything)."""
        report = {"trids": {}, "gaps": []}
        last = {}
        for entry in self.lines(user, role):
            if "trid" not in entry:
                continue
            conn = entry["conn"]
            report["trids"].setdefault(str(conn), []).append(entry["trid"])
            if conn in last and entry["trid"] != last[conn] + 1:
                report["gaps"].append({"conn": conn, "line": entry["line"],
                                       "expected": last[conn] + 1, "seq": entry["seq"]})
            last[conn] = entry["trid"]
        return report

    def is_silent(self, conn):
        """Whether conn reads but never answers (its role, or its user on that role)."""
        return (conn.role in self.silent or "all" in self.silent
                or (conn.role, conn.user) in self.silent_users)

    def refusal(self, conn, command):
        """What control asked to answer this command of this user with instead of carrying it
        out, once per asking: the first word of the answer line ("217", "NAK"), "" for no
        answer at all; None when nothing was asked."""
        for rule in self.refusals:
            if (rule["email"] == conn.user and rule["role"] == conn.role
                    and rule["command"] == command):
                rule["times"] -= 1
                if rule["times"] <= 0:
                    self.refusals.remove(rule)
                return "" if rule["code"] is None else str(rule["code"])
        return None

    def sb_address_of(self, conn):
        """host:port of the switchboard as XFR SB and RNG name it."""
        if self.sb_host:
            return "%s:%d" % (self.sb_host, self.addresses["sb"][1])
        return self.address_of(conn, "sb")

    def issue_ticket(self, address):
        ticket = "t=%s$$&p=%s$" % (random_token(40, string.ascii_letters + string.digits + "*!"),
                                   random_token(40, string.ascii_letters + string.digits + "*!"))
        self.tickets[ticket] = address.lower()
        return ticket

    def issue_challenge(self, address):
        challenge = ("lc=1033,id=507,tw=40,fs=1,ru=http%%3A%%2F%%2Fmessenger%%2Emsn%%2Ecom,ct=%d,"
                     "kpp=1,kv=5,ver=2.1.0173.1,tpf=%s" % (int(time.time()), secrets.token_hex(16)))
        self.challenges[challenge] = address.lower()
        return challenge

    def address_of(self, conn, role):
        """host:port of a listener as the peer of conn reaches this machine."""
        host = conn.local[0]
        if ":" in host:
            host = "[%s]" % host
        return "%s:%d" % (host, self.addresses[role][1])
