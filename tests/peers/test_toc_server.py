"""Self-test of the TOC test server, through a small FLAP client of its own over loopback."""

import sys

sys.dont_write_bytecode = True

import json  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import shutil  # noqa: E402
import socket  # noqa: E402
import struct  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402
import unittest  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import toc_service  # noqa: E402
import toc_wire  # noqa: E402

WAIT = 5.0  # seconds before a missing answer counts as a failure


def roasted(password, key="Pax/Vox"):
    data = password.encode("utf-8") if isinstance(password, str) else password
    return "0x" + "".join("%02x" % (b ^ ord(key[i % len(key)])) for i, b in enumerate(data))


def quoted(text):
    return '"' + re.sub(r'([\\"{}()\[\]$])', r"\\\1", text) + '"'


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.01)
    raise AssertionError("timed out waiting for " + what)


class Peer:
    """The server as a child process on ephemeral ports."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "toc_server.py"), "--listen", "127.0.0.1:0",
             *arguments],
            stdout=subprocess.PIPE, text=True,
            stderr=None if os.environ.get("TOC_TEST_LOG") else subprocess.DEVNULL)
        self.ports = {}
        for line in self.process.stdout:
            line = line.strip()
            if line == "ready":
                break
            word, role, where = line.split()
            self.assert_equal(word, "listening")
            self.ports[role] = int(where.rpartition(":")[2])
        self.port = self.ports["toc"]

    @staticmethod
    def assert_equal(a, b):
        if a != b:
            raise AssertionError("%r != %r" % (a, b))

    def control(self, **request):
        with socket.create_connection(("127.0.0.1", self.ports["control"]), timeout=WAIT) as s:
            s.sendall((json.dumps(request) + "\n").encode())
            line = s.makefile("rb").readline()
        return json.loads(line)

    def ok(self, **request):
        answer = self.control(**request)
        if not answer.get("ok"):
            raise AssertionError("control %r: %r" % (request, answer))
        return answer

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class Client:
    """A FLAP client written apart from the server's codecs."""

    def __init__(self, port, sequence=0x1234):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.sequence = sequence
        self.pending = b""
        self.texts = []  # every data text received, in order
        self.keepalives = []  # sequence numbers of the keep-alive frames received
        self.server_sequences = []

    def close(self):
        self.socket.close()

    def send_frame(self, kind, payload, sequence=None):
        sequence = self.sequence if sequence is None else sequence
        self.socket.sendall(struct.pack("!cBHH", b"*", kind, sequence, len(payload)) + payload)
        self.sequence = (sequence + 1) & 0xFFFF

    def command(self, text):
        self.send_frame(2, text.encode("utf-8") + b"\0")

    def read_frame(self):
        """(type, sequence, payload); None when the server closed the connection."""
        while True:
            if len(self.pending) >= 6:
                start, kind, sequence, length = struct.unpack("!cBHH", self.pending[:6])
                assert start == b"*", self.pending
                if len(self.pending) >= 6 + length:
                    payload = self.pending[6:6 + length]
                    self.pending = self.pending[6 + length:]
                    self.server_sequences.append(sequence)
                    return kind, sequence, payload
            chunk = self.socket.recv(4096)
            if not chunk:
                return None
            self.pending += chunk

    def next_text(self):
        while True:
            got = self.read_frame()
            if got is None:
                return None
            kind, sequence, payload = got
            if kind == 5:
                assert payload == b"", payload
                self.keepalives.append(sequence)
                continue
            assert kind == 2, kind
            text = payload.decode("utf-8")
            self.texts.append(text)
            return text

    def expect(self, prefix):
        """Reads texts up to the first one starting with prefix and returns it."""
        while True:
            text = self.next_text()
            if text is None:
                raise AssertionError("connection closed while waiting for %r" % prefix)
            if text.startswith(prefix):
                return text

    def expect_closed(self):
        """The texts the server sent before it closed the connection."""
        texts = []
        while True:
            text = self.next_text()
            if text is None:
                return texts
            texts.append(text)

    def greet(self, typed):
        self.socket.sendall(b"FLAPON\r\n\r\n")
        kind, _, payload = self.read_frame()
        assert (kind, payload) == (1, b"\0\0\0\1"), (kind, payload)
        name = typed.encode("utf-8")
        self.send_frame(1, struct.pack("!IHH", 1, 1, len(name)) + name)

    def signon(self, typed, password, key="Pax/Vox", authorizer="login.oscar.aol.com 5159"):
        self.greet(typed)
        normal = "".join(c for c in typed.lower() if c.isalnum())
        self.command('toc_signon %s %s %s english "AIM::4242"'
                     % (authorizer, normal, roasted(password, key)))


class ServerTest(unittest.TestCase):
    """One server for the whole class; every test uses names of its own."""

    @classmethod
    def setUpClass(cls):
        cls.peer = Peer("--account", "Ann Lee:secret:with colon")

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()

    def setUp(self):
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()

    def connect(self, sequence=0x1234):
        client = Client(self.peer.port, sequence)
        self.clients.append(client)
        return client

    def online(self, typed, password="pw", buddies=()):
        """A signed-on, visible user doing what the client does after SIGN_ON."""
        client = self.connect()
        client.signon(typed, password)
        client.expect("NICK:")
        normal = "".join(c for c in typed.lower() if c.isalnum())
        client.command("toc_add_buddy " + (" ".join(buddies) or normal))
        client.command("toc_init_done")
        wait_for(lambda: any(u["normal"] == normal and u["visible"]
                             for u in self.peer.ok(cmd="users")["users"]), typed + " online")
        return client

    def drain(self, client, name):
        """Every text the client has received, up to a marker sent through the control socket
        now: what the server sent before this moment is all there."""
        self.marks = getattr(self, "marks", 0) + 1
        self.peer.ok(cmd="send", user=name, text="MARK:%d" % self.marks)
        client.expect("MARK:%d" % self.marks)
        return client.texts[:-1]

    def test_signon_with_right_and_wrong_password(self):
        client = self.connect(sequence=0xFFFE)
        client.signon("Ann Lee", "secret:with colon")
        self.assertEqual([client.next_text() for _ in range(3)],
                         ["SIGN_ON:TOC1.0", "CONFIG:", "NICK:Ann Lee"])
        seen = self.peer.ok(cmd="received", user="annlee")
        self.assertEqual(seen["screen_name"], "Ann Lee")
        self.assertEqual(seen["signon"], ["login.oscar.aol.com", "5159", "annlee",
                                          roasted("secret:with colon"), "english", "AIM::4242"])
        self.assertEqual(seen["sequences"], [0xFFFE, 0xFFFF])
        self.assertEqual(seen["violations"], [])
        self.assertTrue(seen["signed_on"])
        server = client.server_sequences
        self.assertEqual(server[1:], [(server[0] + i) & 0xFFFF for i in range(1, len(server))])

        for password in ("secret", "secret:with colon" + "x", ""):
            refused = self.connect()
            refused.signon("annlee", password)
            self.assertEqual(refused.expect_closed(), ["ERROR:980"], password)
        last = self.peer.ok(cmd="sessions")["sessions"][-1]
        self.assertEqual((last["screen_name"], last["connected"], last["signed_on"]),
                         ("annlee", False, False))
        self.assertEqual(self.peer.ok(cmd="received", session=last["session"])["signon"][3], "0x")

    def test_an_unknown_name_signs_up_on_first_use(self):
        first = self.connect()
        first.signon("New Comer", "first")
        self.assertEqual(first.expect("NICK:"), "NICK:New Comer")
        first.close()
        refused = self.connect()
        refused.signon("newcomer", "other")
        self.assertEqual(refused.expect_closed(), ["ERROR:980"])
        again = self.connect()
        again.signon("NEWCOMER", "first")
        self.assertEqual(again.expect("NICK:"), "NICK:New Comer")

    def test_configuration_is_stored_and_returned(self):
        config = "m 1\ng Buddies\nb Ann Lee\nb ($weird) {name} [x]\\y\"z\"\np Friend\n"
        client = self.online("Cora Fig")
        client.command("toc_set_config " + quoted(config))
        wait_for(lambda: self.peer.ok(cmd="config", user="corafig")["config"] == config,
                 "the configuration stored")
        client.close()
        again = self.connect()
        again.signon("corafig", "pw")
        self.assertEqual(again.expect("CONFIG:"), "CONFIG:" + config)

        self.peer.ok(cmd="set_config", user="Cora Fig", text="g Other\nb Someone\n")
        self.peer.ok(cmd="hold_config", on=True)
        try:
            held = self.connect()
            held.signon("corafig", "pw")
            self.assertEqual([held.next_text(), held.next_text()],
                             ["SIGN_ON:TOC1.0", "NICK:Cora Fig"])
        finally:
            self.peer.ok(cmd="hold_config", on=False)
        self.peer.ok(cmd="push_config", user="corafig")
        self.assertEqual(held.next_text(), "CONFIG:g Other\nb Someone\n")

    def test_presence_away_idle_and_sign_off(self):
        watcher = self.online("Dee Watcher", buddies=["eddoer", "nobodyhere"])
        doer = self.online("Ed Doer", buddies=["deewatcher"])
        came = watcher.expect("UPDATE_BUDDY:Ed Doer:")
        self.assertRegex(came, r"^UPDATE_BUDDY:Ed Doer:T:0:\d+:0: O$")
        since = int(came.split(":")[4])
        self.assertLessEqual(abs(since - time.time()), 60)
        # A buddy already online is told at once when added.
        self.assertRegex(doer.expect("UPDATE_BUDDY:"), r"^UPDATE_BUDDY:Dee Watcher:T:0:")

        doer.command("toc_set_away " + quoted("Out <b>to</b> lunch: back at 2"))
        self.assertEqual(watcher.expect("UPDATE_BUDDY:Ed Doer:"),
                         "UPDATE_BUDDY:Ed Doer:T:0:%d:0: OU" % since)
        doer.command("toc_set_away")
        self.assertEqual(watcher.expect("UPDATE_BUDDY:Ed Doer:"),
                         "UPDATE_BUDDY:Ed Doer:T:0:%d:0: O" % since)
        doer.command("toc_set_idle 150")
        self.assertEqual(watcher.expect("UPDATE_BUDDY:Ed Doer:"),
                         "UPDATE_BUDDY:Ed Doer:T:0:%d:2: O" % since)
        doer.close()
        self.assertEqual(watcher.expect("UPDATE_BUDDY:Ed Doer:"), "UPDATE_BUDDY:Ed Doer:F:0:0:0: O")
        self.assertNotIn("UPDATE_BUDDY:nobodyhere", " ".join(self.drain(watcher, "deewatcher")))

    def test_instant_messages_are_relayed(self):
        sender = self.online("Fay Sender")
        receiver = self.online("Gil Receiver")
        html = '<HTML><BODY><FONT COLOR="#ff0000">at 10:30: $5 {ok} (really) [x] \\o/</FONT>' \
               "</BODY></HTML>"
        sender.command("toc_send_im gilreceiver " + quoted(html))
        self.assertEqual(receiver.expect("IM_IN:"), "IM_IN:Fay Sender:F:" + html)
        sender.command("toc_send_im gilreceiver " + quoted("I am away") + " auto")
        self.assertEqual(receiver.expect("IM_IN:"), "IM_IN:Fay Sender:T:I am away")
        receiver.command("toc_send_im faysender " + quoted("back:"))
        self.assertEqual(sender.expect("IM_IN:"), "IM_IN:Gil Receiver:F:back:")
        sender.command("toc_send_im nobodyhere " + quoted("hello?"))
        self.assertEqual(sender.expect("ERROR:"), "ERROR:901:nobodyhere")
        self.assertEqual(self.peer.ok(cmd="received", user="faysender")["violations"], [])

    def test_messages_past_the_rate_limit_are_dropped_with_903(self):
        sender = self.online("Rae Rapid")
        receiver = self.online("Sol Slow")
        self.assertEqual(self.peer.ok(cmd="rate_limit", scale=0.01)["scale"], 0.01)
        try:
            for i in range(12):
                sender.command("toc_send_im solslow " + quoted("quick %d" % i))
            wait_for(lambda: self.peer.ok(cmd="received", user="raerapid")["texts"][-1]
                     .endswith('"quick 11"'), "the quick messages")
            refused = self.drain(sender, "raerapid").count("ERROR:903")
            relayed = [t for t in self.drain(receiver, "solslow") if t.startswith("IM_IN:")]
            # The first ones go while the average is high; past the limit they are dropped.
            self.assertGreaterEqual(len(relayed), 5)
            self.assertEqual(relayed, ["IM_IN:Rae Rapid:F:quick %d" % i
                                       for i in range(len(relayed))])
            self.assertEqual(refused, 12 - len(relayed))
            self.assertGreater(refused, 0)
            self.assertEqual(self.peer.ok(cmd="received", user="raerapid")["too_fast"], refused)
            # A long pause (one gap counts a twentieth) brings the average back above the clear
            # level.
            time.sleep(0.6)
            sender.command("toc_send_im solslow " + quoted("after a pause"))
            self.assertEqual(receiver.expect("IM_IN:"), "IM_IN:Rae Rapid:F:after a pause")
        finally:
            self.peer.ok(cmd="rate_limit", scale=0)
        for i in range(12):
            sender.command("toc_send_im solslow " + quoted("free %d" % i))
        wait_for(lambda: self.peer.ok(cmd="received", user="raerapid")["texts"][-1]
                 .endswith('"free 11"'), "the free messages")
        self.assertEqual(len([t for t in self.drain(receiver, "solslow")
                              if t.startswith("IM_IN:Rae Rapid:F:free")]), 12)

    def test_a_repeated_away_message_is_a_violation_and_strictly_ends_the_connection(self):
        mild = self.online("Ola Mild")
        mild.command("toc_set_away " + quoted("out"))
        mild.command("toc_set_away " + quoted("out"))
        mild.command("toc_set_away " + quoted("lunch"))
        mild.command("toc_set_away")
        mild.command("toc_set_away")
        wait_for(lambda: len(self.peer.ok(cmd="received", user="olamild")["texts"]) >= 8,
                 "the away commands")
        self.assertEqual(self.peer.ok(cmd="received", user="olamild")["violations"],
                         ["toc_set_away repeats the away message"])
        self.peer.ok(cmd="strict_away", on=True)
        try:
            strict = self.online("Pia Strict")
            strict.command("toc_set_away " + quoted("out"))
            strict.command("toc_set_away")
            strict.command("toc_set_away " + quoted("out"))
            strict.command("toc_set_away " + quoted("out"))
            strict.expect_closed()
            seen = self.peer.ok(cmd="received", user="piastrict")
            self.assertFalse(seen["connected"])
            self.assertEqual(seen["violations"], ["toc_set_away repeats the away message"])
            self.assertEqual(seen["texts"].count('toc_set_away "out"'), 3)
        finally:
            self.peer.ok(cmd="strict_away", on=False)

    def test_deny_list_of_the_stored_configuration(self):
        self.peer.ok(cmd="set_config", user="hal", text="g Buddies\nb Ivy Pest\nd Ivy Pest\n")
        hal = self.online("Hal", buddies=["ivypest"])
        pest = self.online("Ivy Pest", buddies=["hal"])
        pest.command("toc_send_im hal " + quoted("let me in"))
        self.assertEqual(pest.expect("ERROR:"), "ERROR:901:hal")
        self.assertFalse([t for t in self.drain(pest, "ivypest") if "UPDATE_BUDDY:Hal" in t])
        seen = self.drain(hal, "hal")
        self.assertFalse([t for t in seen if t.startswith("IM_IN")])
        # Hal sees the denied user; lifting the block shows Hal to them at once.
        self.assertIn("UPDATE_BUDDY:Ivy Pest:T", " ".join(seen))
        hal.command("toc_set_config " + quoted("g Buddies\nb Ivy Pest\n"))
        self.assertRegex(pest.expect("UPDATE_BUDDY:Hal:"), r"^UPDATE_BUDDY:Hal:T:0:\d+:0: O$")
        hal.command("toc_add_deny ivypest")
        self.assertEqual(pest.expect("UPDATE_BUDDY:Hal:"), "UPDATE_BUDDY:Hal:F:0:0:0: O")

    def test_chat_room_with_two_users(self):
        jo = self.online("Jo Chat")
        kim = self.online("Kim Chat")
        jo.command("toc_chat_join 4 Corvid  Test Room")
        joined = jo.expect("CHAT_JOIN:")
        room = joined.split(":")[1]
        self.assertEqual(joined, "CHAT_JOIN:%s:Corvid Test Room" % room)
        self.assertEqual(jo.next_text(), "CHAT_UPDATE_BUDDY:%s:T:Jo Chat" % room)

        jo.command("toc_chat_invite %s %s kimchat" % (room, quoted("Join me: now")))
        self.assertEqual(kim.expect("CHAT_INVITE:"),
                         "CHAT_INVITE:Corvid Test Room:%s:Jo Chat:Join me: now" % room)
        kim.command("toc_chat_accept " + room)
        self.assertEqual(kim.expect("CHAT_JOIN:"), "CHAT_JOIN:%s:Corvid Test Room" % room)
        self.assertEqual(kim.next_text(), "CHAT_UPDATE_BUDDY:%s:T:Jo Chat:Kim Chat" % room)
        self.assertEqual(jo.expect("CHAT_"), "CHAT_UPDATE_BUDDY:%s:T:Kim Chat" % room)

        jo.command("toc_chat_send %s %s" % (room, quoted("<B>it is 10:30</B>")))
        for client in (jo, kim):
            self.assertEqual(client.expect("CHAT_IN:"),
                             "CHAT_IN:%s:Jo Chat:F:<B>it is 10:30</B>" % room)
        kim.command("toc_chat_whisper %s jochat %s" % (room, quoted("psst: here")))
        self.assertEqual(jo.expect("CHAT_IN:"), "CHAT_IN:%s:Kim Chat:T:psst: here" % room)
        self.assertEqual(self.peer.ok(cmd="rooms")["rooms"],
                         [{"id": room, "name": "Corvid Test Room", "exchange": 4,
                           "members": ["Jo Chat", "Kim Chat"]}])
        kim.command("toc_chat_leave " + room)
        self.assertEqual(kim.expect("CHAT_"), "CHAT_LEFT:" + room)
        self.assertEqual(jo.expect("CHAT_"), "CHAT_UPDATE_BUDDY:%s:F:Kim Chat" % room)
        self.assertNotIn("psst", " ".join(self.drain(kim, "kimchat")))
        kim.command("toc_chat_send %s %s" % (room, quoted("still here?")))
        self.assertEqual(kim.expect("ERROR:"), "ERROR:950:" + room)
        # The same name, in another case and spacing, is the same room.
        kim.command("toc_chat_join 4 " + quoted("corvid test   ROOM"))
        self.assertEqual(kim.expect("CHAT_JOIN:"), "CHAT_JOIN:%s:Corvid Test Room" % room)
        jo.close()
        self.assertEqual(kim.expect("CHAT_UPDATE_BUDDY:%s:F:" % room),
                         "CHAT_UPDATE_BUDDY:%s:F:Jo Chat" % room)

    def test_control_send_raw_nul_kick_and_users(self):
        lee = self.online("Lee Ctl")
        self.peer.ok(cmd="send", user="Lee Ctl", text="ERROR:901:someone")
        self.assertEqual(lee.expect("ERROR:"), "ERROR:901:someone")
        self.peer.ok(cmd="send", user="leectl", text="IM_IN:X:F:nul", nul=True)
        kind, _, payload = lee.read_frame()
        self.assertEqual((kind, payload), (2, b"IM_IN:X:F:nul\0"))
        self.assertEqual(self.peer.ok(cmd="raw", user="leectl", hex="2a02000000026869")["bytes"], 8)
        self.assertEqual(lee.read_frame(), (2, 0, b"hi"))
        self.assertEqual(self.peer.ok(cmd="sent", user="leectl")["texts"][:3],
                         ["SIGN_ON:TOC1.0", "CONFIG:", "NICK:Lee Ctl"])
        user = [u for u in self.peer.ok(cmd="users")["users"] if u["normal"] == "leectl"]
        self.assertEqual(user, [{"name": "Lee Ctl", "normal": "leectl", "bot": False,
                                 "visible": True, "away": None, "buddies": ["leectl"],
                                 "rooms": []}])
        self.peer.ok(cmd="kick", user="leectl")
        lee.expect_closed()
        self.assertFalse(self.peer.control(cmd="send", user="leectl", text="x")["ok"])
        for bad in ({"cmd": "nothing"}, {"cmd": "raw", "user": "leectl", "hex": "zz"},
                    {"cmd": "account", "name": "", "password": "p"}, {"no": "cmd"}):
            self.assertFalse(self.peer.control(**bad)["ok"], bad)

    def test_control_send_several_frames_at_once_and_a_large_configuration(self):
        kim = self.online("Kim Big")
        self.drain(kim, "kimbig")
        self.assertEqual(kim.pending, b"")
        big = ["IM_IN:X:F:" + c * 2000 for c in "ab"]
        self.peer.ok(cmd="send", user="kimbig", texts=big)
        # Both frames arrive back to back: one read of the pair holds them whole.
        wanted = 2 * (6 + len(big[0]))
        while len(kim.pending) < wanted:
            chunk = kim.socket.recv(65536)
            self.assertTrue(chunk)
            kim.pending += chunk
        self.assertEqual([kim.next_text(), kim.next_text()], big)
        self.assertEqual(self.peer.ok(cmd="sent", user="kimbig")["texts"][-2:], big)
        for bad in ([], "x", [1]):
            self.assertFalse(self.peer.control(cmd="send", user="kimbig", texts=bad)["ok"], bad)

        config = "g Buddies\n" + "".join("b buddy %04d\n" % i for i in range(150))
        config += "x" * (2048 - len(config) - 1) + "\n"
        self.assertEqual(len(config), 2048)
        self.peer.ok(cmd="set_config", user="kimbig", text=config)
        self.peer.ok(cmd="push_config", user="kimbig")
        self.assertEqual(kim.expect("CONFIG:"), "CONFIG:" + config)

    def test_bots_talk_invite_and_chat(self):
        mo = self.online("Mo Human", buddies=["niabot"])
        answer = self.peer.ok(cmd="bot_signon", name="Nia Bot", buddies=["mohuman"])
        self.assertEqual(answer["replies"][0], "SIGN_ON:TOC1.0")
        self.assertRegex(mo.expect("UPDATE_BUDDY:Nia Bot:"), r"^UPDATE_BUDDY:Nia Bot:T:0:\d+:0: O$")
        self.peer.ok(cmd="bot_im", **{"from": "Nia Bot", "to": "Mo Human", "text": "a:b \"c\""})
        self.assertEqual(mo.expect("IM_IN:"), 'IM_IN:Nia Bot:F:a:b "c"')
        self.peer.ok(cmd="bot_away", name="niabot", message="gone")
        self.assertRegex(mo.expect("UPDATE_BUDDY:Nia Bot:"), r" OU$")
        mo.command("toc_send_im niabot " + quoted("hi bot"))
        wait_for(lambda: "IM_IN:Mo Human:F:hi bot" in self.peer.ok(cmd="sent", user="niabot")
                 ["texts"], "the bot's IM")
        self.assertEqual(self.peer.ok(cmd="bot_im", **{"from": "niabot", "to": "ghost",
                                                       "text": "x"})["replies"],
                         ["ERROR:901:ghost"])

        joined = self.peer.ok(cmd="bot_chat_join", name="niabot", room="Bot Room")
        room = joined["room_id"]
        self.assertEqual(joined["replies"][0], "CHAT_JOIN:%s:Bot Room" % room)
        self.peer.ok(cmd="bot_chat_invite", name="niabot", room="bot room", to="mohuman",
                     text="come")
        self.assertEqual(mo.expect("CHAT_INVITE:"), "CHAT_INVITE:Bot Room:%s:Nia Bot:come" % room)
        mo.command("toc_chat_accept " + room)
        self.assertEqual(mo.expect("CHAT_UPDATE_BUDDY:"),
                         "CHAT_UPDATE_BUDDY:%s:T:Nia Bot:Mo Human" % room)
        self.peer.ok(cmd="bot_chat_send", name="niabot", room_id=room, text="hello: all")
        self.assertEqual(mo.expect("CHAT_IN:"), "CHAT_IN:%s:Nia Bot:F:hello: all" % room)
        self.peer.ok(cmd="bot_chat_whisper", name="niabot", room_id=room, to="Mo Human",
                     text="secret")
        self.assertEqual(mo.expect("CHAT_IN:"), "CHAT_IN:%s:Nia Bot:T:secret" % room)
        self.peer.ok(cmd="bot_chat_leave", name="niabot", room_id=room)
        self.assertEqual(mo.expect("CHAT_UPDATE_BUDDY:"), "CHAT_UPDATE_BUDDY:%s:F:Nia Bot" % room)
        self.peer.ok(cmd="chat_left", user="mohuman", room_id=room)
        self.assertEqual(mo.expect("CHAT_"), "CHAT_LEFT:" + room)
        self.peer.ok(cmd="bot_signoff", name="niabot")
        self.assertEqual(mo.expect("UPDATE_BUDDY:Nia Bot:"), "UPDATE_BUDDY:Nia Bot:F:0:0:0: O")

    def test_sequence_numbers_are_checked(self):
        client = self.connect(sequence=0xFFFF)
        client.signon("Oz Seq", "pw")
        client.expect("NICK:")
        client.command("toc_init_done")
        client.send_frame(5, b"")  # a keep-alive of the client counts too
        client.send_frame(2, b"toc_set_away\0", sequence=7)
        client.command("toc_set_away")
        wait_for(lambda: len(self.peer.ok(cmd="received", user="ozseq")["sequences"]) == 6,
                 "six frames")
        seen = self.peer.ok(cmd="received", user="ozseq")
        self.assertEqual(seen["sequences"], [0xFFFF, 0, 1, 2, 7, 8])
        self.assertEqual(seen["violations"], ["sequence number 7, expected 3"])
        self.assertEqual(seen["keepalives"], 1)

    def test_misbehaving_clients_leave_the_others_alone(self):
        pat = self.online("Pat Stays")
        cases = [
            ("garbage greeting", b"GET / HTTP/1.0\r\n\r\n", True),
            ("bad frame start", b"FLAPON\r\n\r\n#\x01\x00\x01\x00\x00", True),
            ("oversized frame", b"FLAPON\r\n\r\n*\x02\x00\x01\xff\xff" + b"x" * 70000, True),
            ("data before sign-on", b"FLAPON\r\n\r\n*\x02\x00\x01\x00\x02a\0", True),
            ("short sign-on frame", b"FLAPON\r\n\r\n*\x01\x00\x01\x00\x03abc", True),
            ("cut in a frame", b"FLAPON\r\n\r\n*\x01\x00\x01\x00\x20abc", False),
            ("cut in the greeting", b"FLAP", False),
        ]
        for what, data, closed_by_server in cases:
            with self.subTest(what):
                client = self.connect()
                try:
                    client.socket.sendall(data)
                    if not closed_by_server:
                        client.socket.shutdown(socket.SHUT_WR)
                    while client.socket.recv(65536):
                        pass
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the server closed with bytes unread
        odd = self.connect()
        odd.signon("Quin Odd", "pw")
        odd.expect("NICK:")
        odd.command('toc_send_im patstays "unterminated')
        odd.command("toc_bogus_command 1 2")
        odd.send_frame(2, b"toc_init_done")  # no NUL
        odd.send_frame(9, b"")
        odd.command("toc_set_idle soon")
        odd.command("toc_send_im patstays")
        odd.command("toc_send_im patstays " + quoted("still fine"))
        self.assertEqual(pat.expect("IM_IN:"), "IM_IN:Quin Odd:F:still fine")
        self.assertEqual(self.peer.ok(cmd="received", user="quinodd")["violations"], [
            "toc_send_im: unterminated quote", "unknown command 'toc_bogus_command'",
            "a data frame without its NUL", "frame type 9", "toc_set_idle 'soon'",
            "toc_send_im with 1 arguments"])
        before = self.connect()
        before.greet("Rae Early")
        before.command("toc_send_im patstays " + quoted("too early"))
        before.command("toc_init_done")
        before.close()
        wait_for(lambda: len(self.peer.ok(cmd="received", user="raeearly")["violations"]) == 2,
                 "two violations")
        self.assertFalse([t for t in self.drain(pat, "patstays") if "early" in t])

    def test_second_signon_ends_the_first_and_silence(self):
        first = self.online("Sam Twice")
        second = self.connect()
        second.signon("Sam Twice", "pw")
        second.expect("NICK:")
        first.expect_closed()
        self.peer.ok(cmd="silent", on=True)
        try:
            mute = self.connect()
            mute.socket.sendall(b"FLAPON\r\n\r\n")
            mute.socket.shutdown(socket.SHUT_WR)
            self.assertEqual(mute.socket.recv(100), b"")
        finally:
            self.peer.ok(cmd="silent", on=False)
        self.assertEqual(self.peer.ok(cmd="sessions")["sessions"][-1]["signed_on"], False)


class OptionsTest(unittest.TestCase):
    def setUp(self):
        self.peer = Peer("--keepalive", "0.05", "--no-config", "--roast", "Tic/Toc",
                         "--authorizer", "Auth.Example:5159", "--account", "tess:pass")
        self.addCleanup(self.peer.stop)

    def client(self):
        client = Client(self.peer.port)
        self.addCleanup(client.close)
        return client

    def test_keepalive_no_config_authorizer_and_roast(self):
        client = self.client()
        client.signon("Tess", "pass", key="Tic/Toc", authorizer="auth.example 5159")
        self.assertEqual([client.next_text(), client.next_text()],
                         ["SIGN_ON:TOC1.0", "NICK:tess"])
        while len(client.keepalives) < 3:
            kind, sequence, payload = client.read_frame()
            if kind == 5:
                client.keepalives.append(sequence)
            self.assertEqual(payload, b"")
        server = client.server_sequences
        self.assertEqual(server, [(server[0] + i) & 0xFFFF for i in range(len(server))])
        self.assertGreaterEqual(self.peer.ok(cmd="sent", user="tess")["keepalives"], 3)
        self.assertEqual(self.peer.ok(cmd="keepalive", seconds=0)["seconds"], 0)

        other = self.client()
        other.signon("tess", "pass", key="Pax/Vox", authorizer="auth.example 5159")
        self.assertEqual(other.expect_closed(), ["ERROR:980"])
        elsewhere = self.client()
        elsewhere.signon("tess", "pass", key="Tic/Toc", authorizer="login.oscar.aol.com 5159")
        self.assertEqual(elsewhere.expect_closed(),
                         ["ERROR:989:unknown authorizer login.oscar.aol.com 5159"])


class StoreTest(unittest.TestCase):
    def test_accounts_and_configurations_survive_a_restart(self):
        folder = tempfile.mkdtemp(prefix="toc-store-")
        self.addCleanup(shutil.rmtree, folder)
        peer = Peer("--store", folder)
        try:
            client = Client(peer.port)
            client.signon("Uma Kept", "keep me")
            client.expect("NICK:")
            client.command("toc_set_config " + quoted("g Friends\nb Vic\n"))
            wait_for(lambda: peer.ok(cmd="config", user="umakept")["config"], "stored")
            client.close()
        finally:
            peer.stop()
        with open(os.path.join(folder, "toc_store.json"), encoding="utf-8") as f:
            self.assertNotIn("keep me", f.read())
        peer = Peer("--store", folder)
        try:
            refused = Client(peer.port)
            refused.signon("umakept", "other")
            self.assertEqual(refused.expect_closed(), ["ERROR:980"])
            again = Client(peer.port)
            again.signon("umakept", "keep me")
            self.assertEqual([again.next_text() for _ in range(3)],
                             ["SIGN_ON:TOC1.0", "CONFIG:g Friends\nb Vic\n", "NICK:Uma Kept"])
            refused.close()
            again.close()
        finally:
            peer.stop()


class WireTest(unittest.TestCase):
    def test_roasting(self):
        # The example of the public protocol description.
        self.assertEqual(toc_wire.roast(b"password", "Tic/Toc"), "0x2408105c23001130")
        for password in (b"", b"abc", b"eight ch", b"\x80\xff\x00", "pässwörd".encode()):
            text = toc_wire.roast(password)
            self.assertEqual(text, roasted(password))
            self.assertRegex(text, "^0x[0-9a-f]{%d}$" % (2 * len(password)))
            self.assertEqual(toc_wire.unroast(text), password)
        self.assertEqual(toc_wire.roast(b"PPPPPPPP")[-2:], toc_wire.roast(b"P")[-2:])
        for bad in ("", "2408", "0x1", "0xzz", "0x 12", "0X12", "0x1 "):
            self.assertIsNone(toc_wire.unroast(bad), bad)

    def test_words(self):
        cases = [
            ("a b  c", ["a", "b", "c"]),
            ('"a b" c', ["a b", "c"]),
            ('x "" y', ["x", "", "y"]),
            (r'"say \"hi\" \\ \$ \{ \}"', ['say "hi" \\ $ { }']),
            ('"line\none"', ["line\none"]),
            (r"un\ quoted", ["un quoted"]),
            ("  ", []),
        ]
        for text, words in cases:
            self.assertEqual(toc_wire.split_words(text), words, text)
        self.assertEqual(toc_wire.split_words("4 my  room ", limit=1), ["4", "my  room"])
        self.assertRaises(toc_wire.WireError, toc_wire.split_words, '"open')
        special = 'all \\ " { } ( ) [ ] $ : < > here'
        self.assertEqual(toc_wire.split_words(toc_wire.quote(special)), [special])
        self.assertEqual(toc_wire.quote(special), quoted(special))

    def test_names_rooms_and_configurations(self):
        self.assertEqual(toc_wire.normalize("My Name_1!"), "myname1")
        self.assertEqual(toc_wire.normalize("\u212a\u00e9x"), "x")  # no Unicode folding
        self.assertEqual(toc_wire.room_name(' "Big   Room" '), "Big Room")
        self.assertEqual(toc_wire.room_name("big  room"), "big room")
        self.assertEqual(toc_wire.parse_config("m 4\nd Mal Lory\np Pal\nb Bud\nd\nm x\n"),
                         (4, {"pal"}, {"mallory"}))
        self.assertEqual(toc_wire.parse_config(""), (None, set(), set()))


class PrivacyTest(unittest.TestCase):
    def test_modes_from_configuration_and_commands(self):
        Privacy = toc_service.Privacy
        cases = [  # configuration, allowed names, denied names
            ("", ["mal", "pal"], []),
            ("d Mal\n", ["pal"], ["mal"]),
            ("m 1\nd Mal\n", ["mal", "pal"], []),
            ("m 2\np Pal\n", [], ["mal", "pal"]),
            ("m 3\np Pal\n", ["pal"], ["mal"]),
            ("m 4\nd Mal\np Pal\n", ["pal"], ["mal"]),
            ("m 9\nd Mal\n", ["pal"], ["mal"]),
        ]
        for config, allowed, denied in cases:
            privacy = Privacy.from_config(config)
            self.assertEqual([n for n in allowed + denied if privacy.allows(n)], allowed, config)
        privacy = Privacy.from_config("d Mal\n")
        privacy.add_permit([])  # from a deny mode: permit none
        self.assertEqual((privacy.mode, privacy.allows("pal")), (Privacy.DENY_ALL, False))
        privacy.add_permit(["pal"])
        self.assertEqual([privacy.allows(n) for n in ("pal", "mal")], [True, False])
        privacy.add_deny(["mal"])  # from a permit mode: deny some, the permit list forgotten
        self.assertEqual([privacy.allows(n) for n in ("pal", "mal", "x")], [True, False, True])
        privacy.add_deny([])
        self.assertEqual(privacy.mode, Privacy.DENY_SOME)


if __name__ == "__main__":
    unittest.main()
