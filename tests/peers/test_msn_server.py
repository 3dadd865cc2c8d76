"""Self-test of the MSN test servers (msn_server.py): started as a process, driven over real
loopback sockets with our own small client and over the control socket."""

import itertools
import json
import os
import random
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from msn_client import (MsnConn, ServerError, authorization, header,  # noqa: E402
                        https_get, passport_ticket, sign_in)
from msn_wire import (colour_from_rgb, md5hex, parse_message, rgb_from_colour,  # noqa: E402
                      text_message, typing_message)

QRY_ID = "YMDT7766MGBNR@4Y"
QRY_KEY = "KZP4R@WHNQET@B7V"
_names = itertools.count(1)


class MsnServer:
    """msn_server.py as a child process on free ports."""

    def __init__(self, *arguments, certs=None):
        self.folder = tempfile.TemporaryDirectory()
        self.errors = open(os.path.join(self.folder.name, "stderr.txt"), "w")
        self.process = subprocess.Popen(
            [sys.executable, "-u", os.path.join(HERE, "msn_server.py"),
             "--certs", certs or os.path.join(self.folder.name, "certs"), *arguments],
            stdout=subprocess.PIPE, stderr=self.errors, text=True)
        self.ports = {}
        self.ca = None
        for line in self.process.stdout:
            words = line.split()
            if words == ["ready"]:
                break
            if words[0] == "listening":
                self.ports[words[1]] = int(words[2].rsplit(":", 1)[1])
            elif words[0] == "ca":
                self.ca = words[1]
        self.process.stdout.close()

    def address(self, role):
        return ("127.0.0.1", self.ports[role])

    def control(self, **request):
        with socket.create_connection(self.address("control"), timeout=10) as sock:
            sock.sendall(json.dumps(request).encode() + b"\n")
            data = b""
            while not data.endswith(b"\n"):
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data)

    def ok(self, **request):
        answer = self.control(**request)
        if not answer.get("ok"):
            raise AssertionError("control %r failed: %r" % (request, answer))
        return answer

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.errors.close()
        self.folder.cleanup()


_server = None


def setUpModule():
    # One server for every test here (making the CA is the slow part); each test has its own
    # accounts, and tearDown puts the modes back.
    global _server
    _server = MsnServer()


def tearDownModule():
    _server.stop()


class ServerTestCase(unittest.TestCase):
    @property
    def server(self):
        return _server

    def tearDown(self):
        self.server.ok(cmd="passport", reset=True)
        self.server.ok(cmd="sb_host", host=None)
        self.server.ok(cmd="sb_idle", seconds=0)
        self.server.ok(cmd="silent", role="all", on=False)
        for role in ("dispatch", "ns", "sb", "https"):
            self.server.ok(cmd="silent", role=role, on=False)

    def account(self, stem, password="secret", **fields):
        email = "%s%d@example.com" % (stem, next(_names))
        self.server.ok(cmd="account", email=email, password=password, **fields)
        return email

    def connect(self, email, password="secret", via="dispatch"):
        conn, ok = sign_in(self.server.address(via), email, password,
                           self.server.address("https"), self.server.ca)
        self.addCleanup(conn.close)
        return conn, ok

    def online(self, email, status="NLN"):
        conn, _ = self.connect(email)
        conn.call("SYN", "0")
        conn.call("CHG", status, "0")
        return conn

    def challenge(self, email):
        """Starts a notification session up to the Passport challenge, as a client would."""
        conn = MsnConn(*self.server.address("ns"))
        self.addCleanup(conn.close)
        conn.call("VER", "MSNP9", "CVR0")
        return conn, conn.call("USR", "TWN", "I", email).words[4]


class DispatchTest(ServerTestCase):
    def test_dispatch_redirects_and_transaction_ids_start_again_on_the_notification_server(self):
        email = self.account("disp")
        conn = MsnConn(*self.server.address("dispatch"))
        self.addCleanup(conn.close)
        self.assertEqual(conn.call("VER", "MSNP9", "CVR0").line, "VER 0 MSNP9 CVR0")
        cvr = conn.call("CVR", "0x0409", "winnt", "5.1", "i386", "MSNMSGR", "6.0.0602", "MSMSGS",
                        email)
        self.assertEqual(cvr.words[:5], ["CVR", "1", "6.0.0602", "6.0.0602", "6.0.0268"])
        xfr = conn.call("USR", "TWN", "I", email)
        self.assertEqual(xfr.line, "XFR 2 NS 127.0.0.1:%d 0 127.0.0.1:%d"
                         % (self.server.ports["ns"], self.server.ports["dispatch"]))

        ns, _ = self.connect(email, via="ns")
        ns.call("SYN", "0")
        lines = self.server.ok(cmd="lines", email=email)["lines"]
        by_role = {role: [l["line"].split(" ")[:2] for l in lines if l["role"] == role]
                   for role in ("dispatch", "ns")}
        self.assertEqual(by_role["dispatch"], [["VER", "0"], ["CVR", "1"], ["USR", "2"]])
        self.assertEqual(by_role["ns"], [["VER", "0"], ["CVR", "1"], ["USR", "2"],
                                         ["USR", "3"], ["SYN", "4"]])

    def test_protocol_faults_close_the_connection(self):
        cases = [
            ("VER 0 MSNP8 CVR0\r\n", "VER 0 0"),          # no MSNP9: refused
            ("CVR 0 0x0409 winnt\r\n", None),             # anything before VER
            ("VER x MSNP9\r\n", None),                    # no transaction id
            ("SYN 0 0\r\n", None),                        # before sign-in
        ]
        for data, last in cases:
            with self.subTest(data=data):
                conn = MsnConn(*self.server.address("ns"))
                self.addCleanup(conn.close)
                conn.raw(data)
                self.assertTrue(conn.wait_closed())
                self.assertEqual([u.line for u in conn.units], [last] if last else [])

    def test_unknown_address_in_usr_is_refused(self):
        conn = MsnConn(*self.server.address("ns"))
        self.addCleanup(conn.close)
        conn.call("VER", "MSNP9", "CVR0")
        with self.assertRaises(ServerError) as refused:
            conn.call("USR", "TWN", "I", "not-an-address")
        self.assertEqual(refused.exception.code, 911)


class PassportTest(ServerTestCase):
    def test_nexus_names_the_login_server_over_tls_verified_against_the_test_ca(self):
        host, port = self.server.address("https")
        status, headers, _ = https_get(host, port, "/rdr/pprdr.asp", cafile=self.server.ca)
        self.assertEqual(status, 200)
        urls = dict(p.split("=", 1) for p in header(headers, "PassportURLs").split(","))
        self.assertEqual(urls["DALogin"], "127.0.0.1:%d/login2.srf" % port)
        with self.assertRaises(ssl.SSLCertVerificationError):
            https_get(host, port, "/rdr/pprdr.asp", cafile=None)

        self.server.ok(cmd="passport", dalogin_scheme=True)
        _, headers, _ = https_get(host, port, "/rdr/pprdr.asp", cafile=self.server.ca)
        self.assertIn("DALogin=https://127.0.0.1:%d/login2.srf," % port,
                      header(headers, "PassportURLs"))
        self.server.ok(cmd="passport", nexus="nodalogin")
        _, headers, _ = https_get(host, port, "/rdr/pprdr.asp", cafile=self.server.ca)
        self.assertNotIn("DALogin", header(headers, "PassportURLs"))

    def login(self, email, password, challenge, escape=True, target="/login2.srf"):
        host, port = self.server.address("https")
        auth = {"Authorization": authorization(email, password, challenge, escape)}
        return https_get(host, port, target, auth, self.server.ca)

    def test_login_checks_the_password_in_either_form_and_the_challenge(self):
        password = "p,w=d%41"
        email = self.account("pp", password=password)
        _, challenge = self.challenge(email)
        cases = [  # (password sent, escaped, status, pwd_matched)
            (password, False, 200, "exact"),
            (password, True, 200, "url-decoded"),
            ("wrong", True, 401, None),
        ]
        for sent, escape, status, matched in cases:
            with self.subTest(sent=sent, escape=escape):
                since = self.server.ok(cmd="lines")["last"]
                got, headers, _ = self.login(email, sent, challenge, escape)
                self.assertEqual(got, status)
                entry = self.server.ok(cmd="passport_log", since=since)["requests"][-1]
                self.assertEqual(entry["pwd_matched"], matched)
                self.assertTrue(entry["challenge_known"])
                self.assertTrue(entry["org_url_escaped"])
                self.assertNotIn(sent, entry["authorization"])
                if status == 200:
                    info = header(headers, "Authentication-Info")
                    self.assertTrue(info.startswith("Passport1.4 da-status=success,"))
                    self.assertRegex(info, r",from-PP='t=[^',]+&p=[^',]+',")
                else:
                    refusal = header(headers, "WWW-Authenticate")
                    self.assertTrue(refusal.startswith("Passport1.4 da-status=failed,"))
                    self.assertNotIn("cbtxt", refusal)

        got, _, _ = self.login(email, password, "lc=1033,id=507,made=up")
        self.assertEqual(got, 401)

    def test_refusal_carries_the_reason_when_asked(self):
        email = self.account("why")
        _, challenge = self.challenge(email)
        self.server.ok(cmd="passport", reason="Wrong password, try again")
        status, headers, _ = self.login(email, "nope", challenge)
        self.assertEqual(status, 401)
        refusal = header(headers, "WWW-Authenticate")
        cbtxt = refusal.split("cbtxt=", 1)[1].split(",")[0]
        self.assertEqual(urllib.parse.unquote(cbtxt), "Wrong password, try again")

    def test_redirect_chain_then_ticket(self):
        email = self.account("hop")
        _, challenge = self.challenge(email)
        self.server.ok(cmd="passport", redirects=3)
        status, headers, _ = self.login(email, "secret", challenge)
        self.assertEqual(status, 302)
        self.assertEqual(header(headers, "Location"),
                         "https://127.0.0.1:%d/login2.srf?hop=1" % self.server.ports["https"])
        self.assertEqual(header(headers, "WWW-Authenticate"), "Passport1.4 da-status=redir")
        since = self.server.ok(cmd="lines")["last"]
        ticket, status, _ = passport_ticket(self.server.address("https"), email, "secret",
                                            challenge, self.server.ca)
        self.assertEqual(status, 200)
        self.assertTrue(ticket.startswith("t="))
        log = self.server.ok(cmd="passport_log", since=since)["requests"]
        self.assertEqual([(e["path"], e.get("hop"), e["outcome"]) for e in log],
                         [("/rdr/pprdr.asp", None, "nexus")] +
                         [("/login2.srf", h, "redirect") for h in range(3)] +
                         [("/login2.srf", 3, "success")])
        self.assertEqual({e["scheme"] for e in log}, {"https"})

    def test_plain_http_redirect_is_offered_and_recorded(self):
        email = self.account("plain")
        _, challenge = self.challenge(email)
        self.server.ok(cmd="passport", redirects=1, redirect_plain=True)
        status, headers, _ = self.login(email, "secret", challenge)
        self.assertEqual(status, 302)
        location = header(headers, "Location")
        self.assertTrue(location.startswith("http://127.0.0.1:%d/" % self.server.ports["https"]))
        since = self.server.ok(cmd="lines")["last"]
        host, port = self.server.address("https")
        auth = {"Authorization": authorization(email, "secret", challenge)}
        status, _, _ = https_get(host, port, "/login2.srf?hop=1", auth, plain=True)
        self.assertEqual(status, 200)
        entry = self.server.ok(cmd="passport_log", since=since)["requests"][-1]
        self.assertEqual((entry["scheme"], entry["outcome"]), ("http", "success"))

    def test_silent_passport_holds_the_request(self):
        self.server.ok(cmd="silent", role="https")
        host, port = self.server.address("https")
        with self.assertRaises(TimeoutError):
            https_get(host, port, "/rdr/pprdr.asp", cafile=self.server.ca, timeout=0.5)
        self.server.ok(cmd="silent", role="https", on=False)
        self.assertEqual(https_get(host, port, "/rdr/pprdr.asp", cafile=self.server.ca)[0], 200)

    def test_final_modes(self):
        email = self.account("final")
        _, challenge = self.challenge(email)
        cases = [  # mode, status, header present, text it holds
            ("fail", 401, "WWW-Authenticate", "da-status=failed"),
            ("noheader", 200, None, None),
            ("noticket", 200, "Authentication-Info", "da-status=success"),
            ("nosuccess", 200, "Authentication-Info", "da-status=failed"),
        ]
        for mode, status, name, holds in cases:
            with self.subTest(mode=mode):
                self.server.ok(cmd="passport", final=mode)
                got, headers, _ = self.login(email, "secret", challenge)
                self.assertEqual(got, status)
                names = {k.lower() for k, _ in headers}
                self.assertEqual({"www-authenticate", "authentication-info"} & names,
                                 {name.lower()} if name else set())
                if holds:
                    self.assertIn(holds, header(headers, name))
                if mode == "noticket":
                    self.assertNotIn("from-PP", header(headers, name))
        self.server.ok(cmd="passport", final="auto", redirects=7)
        ticket, status, headers = passport_ticket(self.server.address("https"), email, "secret",
                                                  challenge, self.server.ca)
        self.assertIsNone(ticket)
        self.assertEqual(status, 302)


class NotificationTest(ServerTestCase):
    def test_sign_in_with_the_ticket_gives_name_and_profile(self):
        email = self.account("alice", name="Alice Smith+1")
        conn, ok = self.connect(email)
        self.assertEqual(ok.words[2:], ["OK", email, "Alice%20Smith%2B1", "1", "0"])
        profile = conn.expect("MSG")
        self.assertEqual(profile.words[1:3], ["Hotmail", "Hotmail"])
        self.assertEqual(int(profile.words[3]), len(profile.payload))
        kind, headers, _ = parse_message(profile.payload)
        self.assertEqual(kind, "text/x-msmsgsprofile")
        self.assertEqual(headers["sid"], "507")
        self.assertTrue(headers["mspauth"])

    def test_a_ticket_not_issued_for_the_account_is_refused(self):
        email, other = self.account("tick"), self.account("tock")
        ticket, _, _ = passport_ticket(self.server.address("https"), other, "secret",
                                       self.challenge(other)[1], self.server.ca)
        for forged in ("t=forged&p=forged", ticket):
            with self.subTest(ticket=forged):
                conn, _ = self.challenge(email)
                with self.assertRaises(ServerError) as refused:
                    conn.call("USR", "TWN", "S", forged)
                self.assertEqual(refused.exception.code, 911)
                self.assertTrue(conn.wait_closed())

    def test_syn_sends_groups_and_lists_with_bits(self):
        watcher = self.account("rl")
        email = self.account("syn", groups={"1": "Work Mates"},
                             FL=[{"email": "bob@example.com", "name": "Bob B", "groups": [0, 1]},
                                 "carol@example.com"],
                             AL=["bob@example.com"], BL=["dave@example.com"])
        self.server.ok(cmd="account", email=watcher, password="secret", FL=[email])
        conn, _ = self.connect(email)
        syn = conn.call("SYN", "0")
        version = self.server.ok(cmd="account_info", email=email)["account"]["version"]
        self.assertEqual(syn.words, ["SYN", "4", str(version), "4", "2"])
        rest = [conn.take(lambda u: u.command in ("GTC", "BLP", "LSG", "LST")).line
                for _ in range(8)]
        self.assertEqual(rest, [
            "GTC A", "BLP AL",
            "LSG 0 Other%20Contacts 0", "LSG 1 Work%20Mates 0",
            "LST bob@example.com Bob%20B 3 0,1",
            "LST carol@example.com carol@example.com 1 0",
            "LST dave@example.com dave@example.com 4",
            "LST %s %s 8" % (watcher, watcher),
        ])

    def test_list_and_group_changes(self):
        email = self.account("lists")
        conn = self.online(email)
        cases = [  # command words, expected reply (trid replaced by T, version by V) or error
            (("ADG", "Close%20Friends", "0"), "ADG T V Close%20Friends 1 0"),
            (("ADG", "close%20friends", "0"), 228),
            (("ADD", "FL", "x@example.com", "Xavier", "1"), "ADD T FL V x@example.com Xavier 1"),
            (("ADD", "FL", "x@example.com", "Xavier", "1"), 215),
            (("ADD", "FL", "y@example.com", "Y", "9"), 224),
            (("ADD", "AL", "x@example.com", "Xavier"), "ADD T AL V x@example.com Xavier"),
            (("ADD", "BL", "x@example.com", "Xavier"), 219),
            (("REM", "AL", "x@example.com"), "REM T AL V x@example.com"),
            (("ADD", "BL", "x@example.com", "Xavier"), "ADD T BL V x@example.com Xavier"),
            (("REM", "FL", "x@example.com", "1"), "REM T FL V x@example.com 1"),
            (("REM", "FL", "x@example.com"), 216),
            (("REG", "1", "Old%20Friends", "0"), "REG T V 1 Old%20Friends 0"),
            (("RMG", "0"), 230),
            (("RMG", "1"), "RMG T V 1"),
            (("REA", email, "New%20Me"), "REA T V %s New%%20Me" % email),
            (("BLP", "BL"), "BLP T V BL"),
        ]
        version = self.server.ok(cmd="account_info", email=email)["account"]["version"]
        for words, expected in cases:
            with self.subTest(command=words):
                trid = conn.command(*words)
                if isinstance(expected, int):
                    with self.assertRaises(ServerError) as error:
                        conn.reply(trid)
                    self.assertEqual(error.exception.code, expected)
                else:
                    version += 1
                    self.assertEqual(conn.reply(trid).line,
                                     expected.replace("T", str(trid), 1)
                                     .replace(" V ", " %d " % version, 1))
        account = self.server.ok(cmd="account_info", email=email)["account"]
        self.assertEqual((account["name"], account["privacy"], account["groups"]),
                         ("New Me", "BL", {"0": "Other Contacts"}))
        self.assertEqual((account["FL"], list(account["BL"])), ({}, ["x@example.com"]))

    def test_changes_to_the_reverse_list_reach_the_other_user(self):
        a, b = self.account("ra"), self.account("rb")
        conn_a, conn_b = self.online(a), self.online(b)
        trid = conn_a.command("ADD", "FL", b, "Bee", "0")
        conn_a.reply(trid)
        notice = conn_b.expect("ADD")
        self.assertEqual(notice.words[:3] + notice.words[4:], ["ADD", "0", "RL", a, a])
        self.assertEqual(conn_a.expect("ILN").words, ["ILN", str(trid), "NLN", b, b, "0"])
        conn_a.call("REM", "FL", b)
        self.assertEqual(conn_b.expect("REM").words[4:], [a])

    def test_presence_between_two_users(self):
        a, b = self.account("pa"), self.account("pb")
        for me, other in ((a, b), (b, a)):
            self.server.ok(cmd="account", email=me, password="secret", name=me[:2].upper(),
                           FL=[other])
        conn_a = self.online(a)
        conn_b, _ = self.connect(b)
        conn_b.call("SYN", "0")
        trid = conn_b.command("CHG", "NLN", "0")
        self.assertEqual(conn_b.reply(trid).line, "CHG %d NLN 0" % trid)
        self.assertEqual(conn_b.expect("ILN").line, "ILN %d NLN %s PA 0" % (trid, a))
        steps = [  # who acts, command, what the other one receives
            (conn_b, None, "NLN NLN %s PB 0" % b),
            (conn_b, ("CHG", "AWY", "0"), "NLN AWY %s PB 0" % b),
            (conn_b, ("CHG", "HDN", "0"), "FLN %s" % b),
            (conn_b, ("CHG", "BSY", "0"), "NLN BSY %s PB 0" % b),
            (conn_b, ("REA", b, "Bee"), "NLN BSY %s Bee 0" % b),
            (conn_a, ("ADD", "BL", b, b), "FLN %s" % a),
            (conn_a, ("REM", "BL", b), "NLN NLN %s PA 0" % a),
        ]
        for actor, command, seen in steps:
            with self.subTest(command=command):
                watcher = conn_a if actor is conn_b else conn_b
                if command:
                    actor.call(*command)
                self.assertEqual(watcher.take(lambda u: u.command in ("NLN", "FLN")).line, seen)
        conn_b.raw("OUT\r\n")
        self.assertEqual(conn_b.expect("OUT").line, "OUT")
        self.assertTrue(conn_b.wait_closed())
        self.assertEqual(conn_a.expect("FLN").line, "FLN " + b)

    def test_challenge_answered_right_then_wrong(self):
        email = self.account("chl")
        conn = self.online(email)
        cases = [(QRY_ID, lambda c: md5hex(c + QRY_KEY), "QRY"),
                 (QRY_ID, lambda c: md5hex(c + "wrong-key"), "540")]
        for product, answer, reply in cases:
            with self.subTest(reply=reply):
                sent = self.server.ok(cmd="challenge", email=email)
                self.assertEqual(sent["answer"], md5hex(sent["challenge"] + QRY_KEY))
                self.assertEqual(conn.expect("CHL").line, "CHL 0 " + sent["challenge"])
                trid = conn.payload_command("QRY", [product], answer(sent["challenge"]))
                got = conn.take(lambda u: u.words[1:2] == [str(trid)])
                self.assertEqual(got.line, "%s %d" % (reply, trid))
        self.assertTrue(conn.wait_closed())
        recorded = self.server.ok(cmd="lines", email=email, role="ns")["lines"][-1]
        self.assertEqual(recorded["payload"], md5hex(sent["challenge"] + "wrong-key"))

    def test_mail_notices(self):
        email = self.account("mail")
        conn = self.online(email)
        initial = conn.take(lambda u: u.command == "MSG" and b"initialemail" in u.payload)
        kind, _, body = parse_message(initial.payload)
        self.assertEqual(kind, "text/x-msmsgsinitialemailnotification")
        self.assertIn("Post-URL: https://127.0.0.1:%d/" % self.server.ports["https"], body)
        self.server.ok(cmd="mail", email=email, **{"from": "Zed", "from_addr": "z@example.com"})
        notice = conn.take(lambda u: u.command == "MSG" and b"x-msmsgsemailnotification"
                           in u.payload)
        kind, _, body = parse_message(notice.payload)
        self.assertEqual(kind, "text/x-msmsgsemailnotification")
        self.assertIn("From: Zed\r\n", body)
        self.assertIn("From-Addr: z@example.com\r\n", body)
        self.assertEqual(conn.call("URL", "INBOX").words[2], "/cgi-bin/HoTMaiL")
        self.server.ok(cmd="system_message", email=email, minutes=7)
        notice = conn.take(lambda u: u.command == "MSG" and b"systemmessage" in u.payload)
        self.assertIn("Arg1: 7\r\n", parse_message(notice.payload)[2])

    def test_second_sign_in_ends_the_first_and_hidden_users_get_no_switchboard(self):
        email = self.account("twice")
        first = self.online(email)
        second = self.online(email, status="HDN")
        self.assertEqual(first.expect("OUT").line, "OUT OTH")
        self.assertTrue(first.wait_closed())
        with self.assertRaises(ServerError) as refused:
            second.call("XFR", "SB")
        self.assertEqual(refused.exception.code, 913)


class StoreTest(ServerTestCase):
    def run_stored(self, store, action):
        server = MsnServer("--store", store, "--account", "keep@example.com:pw:1",
                           certs=os.path.dirname(self.server.ca))
        try:
            conn, _ = sign_in(server.address("dispatch"), "keep@example.com", "pw:1",
                              server.address("https"), server.ca)
            try:
                return action(conn)
            finally:
                conn.close()
        finally:
            server.stop()

    def test_accounts_lists_and_groups_outlive_the_server(self):
        store = tempfile.TemporaryDirectory()
        self.addCleanup(store.cleanup)
        self.run_stored(store.name, lambda conn: conn.call("ADG", "Kept", "0"))

        def groups(conn):
            syn = conn.call("SYN", "0")
            return [conn.expect("LSG").line for _ in range(int(syn.words[4]))]
        self.assertEqual(self.run_stored(store.name, groups),
                         ["LSG 0 Other%20Contacts 0", "LSG 1 Kept 0"])
        with open(os.path.join(store.name, "msn_accounts.json")) as f:
            self.assertNotIn("pw:1", f.read())


class SwitchboardTest(ServerTestCase):
    def open_switchboard(self, ns, email):
        xfr = ns.call("XFR", "SB")
        self.assertEqual(xfr.words[2:5:2], ["SB", "CKI"])
        self.assertEqual(xfr.words[3], "127.0.0.1:%d" % self.server.ports["sb"])
        sb = MsnConn(*self.server.address("sb"), first_trid=1)
        self.addCleanup(sb.close)
        self.assertEqual(sb.call("USR", email, xfr.words[5]).words[2:4], ["OK", email])
        return sb

    def answer(self, ns, email):
        rng = ns.expect("RNG")
        sb = MsnConn(*self.server.address("sb"), first_trid=1)
        self.addCleanup(sb.close)
        trid = sb.command("ANS", email, rng.words[4], rng.words[1])
        roster = []
        while True:
            unit = sb.reply(trid)
            if unit.command == "ANS":
                self.assertEqual(unit.words[2], "OK")
                return sb, rng, roster
            roster.append(unit.words[2:])

    def test_conversation_with_typing_and_a_third_user(self):
        a = self.account("sa", name="Ann A")
        b = self.account("sb", name="Ben")
        c = self.account("sc", name="Cy")
        ns_a, ns_b, ns_c = self.online(a), self.online(b), self.online(c)
        sb_a = self.open_switchboard(ns_a, a)
        ringing = sb_a.call("CAL", b)
        session = ringing.words[3]
        self.assertEqual(ringing.words[2], "RINGING")
        sb_b, rng, roster = self.answer(ns_b, b)
        self.assertEqual(rng.words[1], session)
        self.assertEqual(rng.words[3:] [:1] + rng.words[5:], ["CKI", a, "Ann%20A"])
        self.assertEqual(roster, [["1", "1", a, "Ann%20A"]])
        self.assertEqual(sb_a.expect("JOI").line, "JOI %s Ben" % b)

        message = text_message("Hello there", face="Comic Sans MS", effects="B")
        sb_a.payload_command("MSG", ["N"], message)
        got = sb_b.expect("MSG")
        self.assertEqual(got.words[:4], ["MSG", a, "Ann%20A", str(len(message.encode()))])
        self.assertEqual(got.payload, message.encode())
        sb_b.payload_command("MSG", ["U"], typing_message(b))
        typing = sb_a.expect("MSG")
        self.assertEqual(parse_message(typing.payload)[1]["typinguser"], b)
        trid = sb_b.payload_command("MSG", ["A"], text_message("ok"))
        self.assertEqual(sb_b.reply(trid).line, "ACK %d" % trid)

        sb_b.call("CAL", c)
        sb_c, _, roster = self.answer(ns_c, c)
        self.assertEqual(roster, [["1", "2", a, "Ann%20A"], ["2", "2", b, "Ben"]])
        for sb in (sb_a, sb_b):
            self.assertEqual(sb.expect("JOI").line, "JOI %s Cy" % c)
        sb_c.raw("OUT\r\n")
        for sb in (sb_a, sb_b):
            self.assertEqual(sb.expect("BYE").line, "BYE " + c)
        sessions = self.server.ok(cmd="sessions")["sessions"]
        self.assertIn({"id": session, "members": [a, b]}, sessions)
        recorded = self.server.ok(cmd="lines", email=b, role="sb")["lines"]
        self.assertEqual([l["line"].split(" ")[0] for l in recorded],
                         ["ANS", "MSG", "MSG", "CAL"])
        self.assertEqual({l["session"] for l in recorded}, {session})

    def test_refusals(self):
        a, b = self.account("ra"), self.account("rb")
        ns_a = self.online(a)
        self.online(b, status="HDN")
        sb_a = self.open_switchboard(ns_a, a)
        for target, code in ((b, 217), ("nobody@example.com", 217), ("bad", 208), (a, 215)):
            with self.subTest(target=target):
                with self.assertRaises(ServerError) as refused:
                    sb_a.call("CAL", target)
                self.assertEqual(refused.exception.code, code)
        trid = sb_a.payload_command("MSG", ["A"], text_message("alone"))
        self.assertEqual(sb_a.reply(trid).line, "NAK %d" % trid)
        for line in ("USR 1 %s 123.456.789\r\n" % a, "ANS 1 %s 1.2.3 999\r\n" % a):
            with self.subTest(line=line):
                sb = MsnConn(*self.server.address("sb"))
                self.addCleanup(sb.close)
                sb.raw(line)
                self.assertEqual(sb.expect("911").line, "911 1")
                self.assertTrue(sb.wait_closed())

    def test_bad_messages_end_only_that_connection(self):
        a, b = self.account("ma"), self.account("mb")
        ns_a, ns_b = self.online(a), self.online(b)
        cases = [b"MSG 2 X 2\r\nhi", b"MSG 2 N 1665\r\n" + b"x" * 1665, b"MSG 2 N 2\r\nhi" + b"x"
                 * 20000]
        for data in cases:
            with self.subTest(data=data[:20]):
                sb_a = self.open_switchboard(ns_a, a)
                sb_a.call("CAL", b)
                sb_b, _, _ = self.answer(ns_b, b)
                sb_a.raw(data)
                self.assertTrue(sb_a.wait_closed())
                self.assertEqual(sb_b.expect("BYE").line, "BYE " + a)
        self.assertEqual(ns_b.call("CHG", "AWY", "0").words[2], "AWY")


class RealServerBehaviourTest(ServerTestCase):
    """What the real servers did that a client must live with: switchboards that time out,
    invitations refused, messages nobody was there to take, and numeric errors."""

    def pair(self):
        a, b = self.account("ia"), self.account("ib")
        ns_a, ns_b = self.online(a), self.online(b)
        sb_a = SwitchboardTest.open_switchboard(self, ns_a, a)
        sb_a.call("CAL", b)
        sb_b, _, _ = SwitchboardTest.answer(self, ns_b, b)
        self.assertEqual(sb_a.expect("JOI").words[1], b)
        return a, b, sb_a, sb_b

    def test_idle_user_is_disconnected_without_a_word_and_the_others_hear_bye_1(self):
        a, b, sb_a, sb_b = self.pair()
        self.server.ok(cmd="sb_idle", seconds=0.6)
        # b keeps talking, a says nothing: a goes, b is told that a timed out.
        deadline = time.monotonic() + 10
        while not sb_a.closed and time.monotonic() < deadline:
            sb_b.payload_command("MSG", ["U"], typing_message(b))
            time.sleep(0.1)
        self.assertTrue(sb_a.wait_closed())
        # Nothing but b's notices came before the close.
        self.assertEqual([u.command for u in sb_a.units if u.command != "MSG"],
                         ["USR", "CAL", "JOI"])
        self.assertEqual(sb_b.expect("BYE").line, "BYE %s 1" % a)
        # b, alone and quiet now, goes the same way.
        self.assertTrue(sb_b.wait_closed(10))
        self.assertNotIn(b, [m for s in self.server.ok(cmd="sessions")["sessions"]
                             for m in s["members"]])

    def test_idle_timeout_is_off_unless_asked_for(self):
        _, _, sb_a, _ = self.pair()
        self.assertTrue(sb_a.nothing(lambda u: True, wait=1.0))
        self.assertFalse(sb_a.closed)

    def test_invitation_refused_with_217(self):
        a, b = self.account("ca"), self.account("cb")
        ns_a = self.online(a)
        sb_a = SwitchboardTest.open_switchboard(self, ns_a, a)
        # Offline (never signed in) is refused by itself.
        with self.assertRaises(ServerError) as refused:
            sb_a.call("CAL", b)
        self.assertEqual(refused.exception.code, 217)
        # Online, but control says no to this one call; the next one rings.
        ns_b = self.online(b)
        self.server.ok(cmd="refuse", email=a, role="sb", command="CAL", code=217)
        with self.assertRaises(ServerError) as refused:
            sb_a.call("CAL", b)
        self.assertEqual(refused.exception.code, 217)
        self.assertTrue(ns_b.nothing(lambda u: u.command == "RNG"))
        self.assertEqual(sb_a.call("CAL", b).words[2], "RINGING")
        self.assertEqual(ns_b.expect("RNG").words[5], a)

    def test_message_to_nobody_is_answered_with_nak_unless_unacknowledged(self):
        a, b, sb_a, sb_b = self.pair()
        sb_b.raw("OUT\r\n")
        self.assertEqual(sb_a.expect("BYE").line, "BYE " + b)
        for mode in ("N", "A"):
            with self.subTest(mode=mode):
                trid = sb_a.payload_command("MSG", [mode], text_message("anyone?"))
                self.assertEqual(sb_a.reply(trid).line, "NAK %d" % trid)
        trid = sb_a.payload_command("MSG", ["U"], typing_message(a))
        self.assertTrue(sb_a.nothing(lambda u: u.words[1:2] == [str(trid)]))

    def test_refusals_with_nak_or_without_an_answer(self):
        a, b, sb_a, sb_b = self.pair()
        # A message the server will not carry although someone is there.
        self.server.ok(cmd="refuse", email=a, role="sb", command="MSG", code="NAK")
        trid = sb_a.payload_command("MSG", ["A"], text_message("lost"))
        self.assertEqual(sb_a.reply(trid).line, "NAK %d" % trid)
        self.assertTrue(sb_b.nothing(lambda u: u.command == "MSG"))
        trid = sb_a.payload_command("MSG", ["A"], text_message("kept"))
        self.assertEqual(sb_a.reply(trid).line, "ACK %d" % trid)
        self.assertEqual(parse_message(sb_b.expect("MSG").payload)[2], "kept")
        # A request left without any answer, once.
        email = self.account("xfr")
        ns = self.online(email)
        self.server.ok(cmd="refuse", email=email, command="XFR", code=None)
        trid = ns.command("XFR", "SB")
        self.assertTrue(ns.nothing(lambda u: u.words[1:2] == [str(trid)]))
        self.assertEqual(ns.call("XFR", "SB").words[2], "SB")
        self.assertFalse(self.server.control(cmd="refuse", email=email, role="ns",
                                             command="ADD", code="NAK")["ok"])

    def test_acknowledgements_held_back_come_in_order_once_released(self):
        a, b, sb_a, sb_b = self.pair()
        self.server.ok(cmd="hold_acks", email=a)
        first = sb_a.payload_command("MSG", ["A"], text_message("one"))
        second = sb_a.payload_command("MSG", ["A"], text_message("two"))
        self.assertEqual([parse_message(sb_b.expect("MSG").payload)[2] for _ in range(2)],
                         ["one", "two"])
        self.assertTrue(sb_a.nothing(lambda u: u.command == "ACK"))
        self.server.ok(cmd="hold_acks", email=a, on=False)
        self.assertEqual(sb_a.expect("ACK").line, "ACK %d" % first)
        self.assertEqual(sb_a.expect("ACK").line, "ACK %d" % second)
        third = sb_a.payload_command("MSG", ["A"], text_message("three"))
        self.assertEqual(sb_a.reply(third).line, "ACK %d" % third)

    def test_numeric_errors_on_request_and_transaction_ids_checked(self):
        email = self.account("err")
        conn = self.online(email)
        self.server.ok(cmd="refuse", email=email, command="ADD", code=205)
        with self.assertRaises(ServerError) as refused:
            conn.call("ADD", "FL", "ghost@example.com", "ghost@example.com", "0")
        self.assertEqual(refused.exception.code, 205)
        # Once only: the same command goes through now.
        self.assertEqual(conn.call("ADD", "FL", "ghost@example.com", "ghost@example.com",
                                   "0").words[2], "FL")
        report = self.server.ok(cmd="trids", email=email)
        self.assertEqual(report["gaps"], [])
        conn.trid += 1  # a client that skips one
        conn.call("CHG", "AWY", "0")
        gaps = self.server.ok(cmd="trids", email=email)["gaps"]
        self.assertEqual(len(gaps), 1)
        self.assertTrue(gaps[0]["line"].startswith("CHG "))

    def test_unreachable_switchboard_host_on_request(self):
        a = self.account("host")
        ns = self.online(a)
        self.server.ok(cmd="sb_host", host="no-such-host.invalid")
        self.assertEqual(ns.call("XFR", "SB").words[3],
                         "no-such-host.invalid:%d" % self.server.ports["sb"])
        self.assertFalse(self.server.control(cmd="sb_host", host="a b")["ok"])


class ColourTest(unittest.TestCase):
    def test_colours_go_blue_green_red_without_leading_zeros(self):
        for rgb, wire in (("#ff0000", "ff"), ("#0000ff", "ff0000"), ("#000000", "0"),
                          ("#ff8000", "80ff"), ("#123456", "563412")):
            with self.subTest(rgb=rgb):
                self.assertEqual(colour_from_rgb(rgb), wire)
                self.assertEqual(rgb_from_colour(wire), rgb)
        self.assertEqual(rgb_from_colour("FF"), "#ff0000")
        for bad in ("", "1234567", "xyz"):
            self.assertIsNone(rgb_from_colour(bad))


class ControlTest(ServerTestCase):
    def test_bot_talks_to_a_user_and_brings_a_third(self):
        user = self.account("real")
        bot, third = "bot%d@example.com" % next(_names), "bot%d@example.com" % next(_names)
        self.server.ok(cmd="account", email=user, password="secret", FL=[bot])
        ns = self.online(user)
        self.server.ok(cmd="bot_signin", email=bot, name="Robo Bot", FL=[user])
        self.assertEqual(ns.expect("NLN").line, "NLN NLN %s Robo%%20Bot 0" % bot)
        self.server.ok(cmd="bot_signin", email=third, name="Third")

        opened = self.server.ok(cmd="bot_open", email=bot, to=user)
        rng = ns.expect("RNG")
        self.assertEqual(rng.words[1], opened["session"])
        self.assertEqual(rng.words[5:], [bot, "Robo%20Bot"])
        sb = MsnConn(*self.server.address("sb"), first_trid=1)
        self.addCleanup(sb.close)
        trid = sb.command("ANS", user, rng.words[4], rng.words[1])
        self.assertEqual(sb.reply(trid).words[2:], ["1", "1", bot, "Robo%20Bot"])
        self.assertEqual(sb.reply(trid).line, "ANS %d OK" % trid)

        self.server.ok(cmd="bot_say", email=bot, session=opened["session"], text="hi there",
                       effects="BI", colour="ff")
        kind, headers, body = parse_message(sb.expect("MSG").payload)
        self.assertEqual((kind, body), ("text/plain", "hi there"))
        self.assertIn("EF=BI; CO=ff;", headers["x-mms-im-format"])
        self.server.ok(cmd="bot_say", email=bot, text="blue", rgb="#0000ff")
        self.assertIn("CO=ff0000;", parse_message(sb.expect("MSG").payload)[1]["x-mms-im-format"])
        self.server.ok(cmd="bot_typing", email=bot)
        self.assertEqual(parse_message(sb.expect("MSG").payload)[1]["typinguser"], bot)
        joined = self.server.ok(cmd="bot_invite", email=bot, who=third, wait=5)
        self.assertTrue(joined["joined"])
        self.assertEqual(sb.expect("JOI").line, "JOI %s Third" % third)

        sb.payload_command("MSG", ["N"], text_message("hello robots"))
        sb.payload_command("MSG", ["U"], typing_message(user))
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            got = self.server.ok(cmd="bot_received", email=third)["received"]
            if [e["kind"] for e in got if e["kind"] in ("text", "typing")] == ["text", "typing"]:
                break
            time.sleep(0.05)
        text = [e for e in got if e["kind"] == "text"][0]
        self.assertEqual((text["sender"], text["text"]), (user, "hello robots"))
        self.assertEqual(text["rgb"], "#000000")  # text_message's colour 0
        self.server.ok(cmd="bot_leave", email=third, session=opened["session"])
        self.assertEqual(sb.expect("BYE").line, "BYE " + third)

    def test_bot_answers_an_invitation_from_the_user(self):
        user = self.account("inviter")
        bot = "bot%d@example.com" % next(_names)
        self.server.ok(cmd="bot_signin", email=bot, echo=True)
        ns = self.online(user)
        sb = SwitchboardTest.open_switchboard(self, ns, user)
        sb.call("CAL", bot)
        self.assertEqual(sb.expect("JOI").words[1], bot)
        sb.payload_command("MSG", ["N"], text_message("ping?"))
        echo = sb.expect("MSG")
        self.assertEqual((echo.words[1], parse_message(echo.payload)[2]), (bot, "ping?"))

    def test_send_kick_and_silence(self):
        email = self.account("ctl")
        conn = self.online(email)
        self.server.ok(cmd="send", email=email, line="XYZ odd reply")
        self.server.ok(cmd="send", email=email, data="MSG Hotmail Hotmail 2\r\nhi")
        self.assertEqual(conn.expect("XYZ").line, "XYZ odd reply")
        self.assertTrue(conn.take(lambda u: u.command == "MSG" and u.payload == b"hi"))
        self.server.ok(cmd="silent", role="ns")
        trid = conn.command("CHG", "BRB", "0")
        self.assertTrue(conn.nothing(lambda u: u.words[1:2] == [str(trid)]))
        self.server.ok(cmd="silent", role="ns", on=False)
        self.assertEqual(conn.call("CHG", "AWY", "0").words[2], "AWY")
        users = self.server.ok(cmd="users")["users"]
        self.assertIn({"email": email, "status": "AWY"},
                      [{"email": u["email"], "status": u["status"]} for u in users])
        self.server.ok(cmd="kick", email=email, reason="SSD")
        self.assertEqual(conn.expect("OUT").line, "OUT SSD")
        self.assertTrue(conn.wait_closed())
        self.assertFalse(self.server.control(cmd="send", email=email, line="X")["ok"])

    def test_ping_is_answered_until_that_user_is_silenced(self):
        quiet, other = self.account("quiet"), self.account("other")
        conn, bystander = self.online(quiet), self.online(other)
        conn.raw(b"PNG\r\n")
        self.assertEqual(conn.expect("QNG").line, "QNG 50")
        self.server.ok(cmd="silent", role="ns", email=quiet)
        conn.raw(b"PNG\r\n")
        self.assertTrue(conn.nothing(lambda u: u.command == "QNG"))
        # Only that user: the others are answered, and the silent one's lines are recorded.
        bystander.raw(b"PNG\r\n")
        self.assertEqual(bystander.expect("QNG").line, "QNG 50")
        lines = self.server.ok(cmd="lines", email=quiet, role="ns")["lines"]
        self.assertEqual([l["line"] for l in lines].count("PNG"), 2)
        self.server.ok(cmd="silent", role="ns", email=quiet, on=False)
        conn.raw(b"PNG\r\n")
        self.assertEqual(conn.expect("QNG").line, "QNG 50")

    def test_garbage_and_huge_input_harm_nobody_else(self):
        email = self.account("calm")
        conn = self.online(email)
        noise = random.Random(7).randbytes(20000)  # longer than a line or a TLS record
        cases = [(role, data) for role in ("dispatch", "ns", "sb")
                 for data in (b"\x00\xff garbage\r\n", b"A" * 70000, noise,
                              b"VER 0 MSNP9 CVR0\r\nUSR 1 TWN S x\r\n", b"MSG 1 N 99999\r\n")]
        cases += [("https", b"\x16\x03\x01" + noise), ("https", b"GET / HTTP/1.1\r\n" + b"A" * 70000)]
        for role, data in cases:
            with self.subTest(role=role, data=data[:12]):
                bad = socket.create_connection(self.server.address(role))
                self.addCleanup(bad.close)
                bad.settimeout(5)
                try:
                    bad.sendall(data)
                    while bad.recv(65536):  # until the server ends the connection
                        pass
                except ConnectionResetError:
                    pass  # ended while data was still unread: just as good
        with socket.create_connection(self.server.address("control")) as sock:
            sock.sendall(b"not json\n[1]\n")
            replies = sock.makefile()
            answers = [json.loads(replies.readline()) for _ in range(2)]
        self.assertEqual([a["ok"] for a in answers], [False, False])
        self.assertEqual(conn.call("CHG", "NLN", "0").words[2], "NLN")
        self.assertTrue(self.server.ok(cmd="ping")["ok"])


if __name__ == "__main__":
    unittest.main()
