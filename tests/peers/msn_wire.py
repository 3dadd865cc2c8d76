"""MSN wire helpers for the test servers: cutting a byte stream into commands, URL escaping
of friendly names, and the MIME texts the notification server sends itself."""

import hashlib
import time
import urllib.parse

# A longer line without CR LF is garbage: the biggest real command is far below this.
MAX_LINE = 16384
# The switchboard closes the connection on a longer message, as the real one did.
MAX_PAYLOAD = 1664


class FrameError(Exception):
    """The peer sent something that cannot be cut into commands; the connection must end."""


class Framer:
    """Cuts received bytes into (line, payload) units.

    A line ends with CR LF. Commands named in payload_commands carry a payload whose length
    in bytes is their fourth field; the payload follows the line's CR LF directly."""

    def __init__(self, payload_commands=("MSG",), max_payload=MAX_PAYLOAD):
        self._buffer = b""
        self._payload_commands = {c.encode() for c in payload_commands}
        self._max_payload = max_payload

    def feed(self, data):
        self._buffer += data
        units = []
        while True:
            end = self._buffer.find(b"\r\n")
            if end < 0:
                if len(self._buffer) > MAX_LINE:
                    raise FrameError("line longer than %d bytes" % MAX_LINE)
                return units
            if end > MAX_LINE:
                raise FrameError("line longer than %d bytes" % MAX_LINE)
            line = self._buffer[:end]
            words = line.split(b" ")
            if words[0].upper() in self._payload_commands:
                if len(words) < 4 or not words[3].isdigit():
                    raise FrameError("payload command without a length")
                length = int(words[3])
                if length > self._max_payload:
                    raise FrameError("payload of %d bytes" % length)
                if len(self._buffer) < end + 2 + length:
                    return units
                units.append((line, self._buffer[end + 2:end + 2 + length]))
                self._buffer = self._buffer[end + 2 + length:]
            else:
                units.append((line, None))
                self._buffer = self._buffer[end + 2:]


def text(data):
    """Bytes from the wire as text for records and parsing; bad UTF-8 stays visible."""
    return data.decode("utf-8", errors="backslashreplace")


# Friendly names travel URL-escaped: everything but letters, digits and a few marks.
_NAME_SAFE = "@._-~!*'()"


def encode_name(name):
    return urllib.parse.quote(name, safe=_NAME_SAFE)


def decode_name(name):
    return urllib.parse.unquote(name, errors="replace")


def md5hex(value):
    return hashlib.md5(value.encode("utf-8")).hexdigest()


def is_email(value):
    user, at, domain = value.partition("@")
    return (bool(at) and bool(user) and "." in domain and len(value) <= 129
            and all(32 < ord(c) < 127 and c not in ",;:%" for c in value))


def msg(sender, name, payload):
    """A MSG command with its payload (bytes or text)."""
    if isinstance(payload, str):
        payload = payload.encode("utf-8")
    return b"MSG %s %s %d\r\n" % (sender.encode(), name.encode(), len(payload)) + payload


def mime(content_type, headers=(), body_lines=None):
    """A MIME text: the type line, header lines, and for notifications a second block."""
    lines = ["MIME-Version: 1.0", "Content-Type: " + content_type]
    lines += ["%s: %s" % pair for pair in headers]
    out = "\r\n".join(lines) + "\r\n\r\n"
    if body_lines is not None:
        out += "".join("%s: %s\r\n" % pair for pair in body_lines) + "\r\n"
    return out


def profile(email, ticket_t, client_ip, client_port, member_id):
    return mime("text/x-msmsgsprofile; charset=UTF-8", [
        ("LoginTime", str(int(time.time()))),
        ("EmailEnabled", "1"),
        ("MemberIdHigh", str(member_id >> 32)),
        ("MemberIdLow", str(member_id & 0xFFFFFFFF)),
        ("lang_preference", "1033"),
        ("preferredEmail", email),
        ("country", "US"),
        ("PostalCode", ""),
        ("Gender", ""),
        ("Kid", "0"),
        ("Age", ""),
        ("BDayPre", ""),
        ("Birthday", ""),
        ("Wallet", ""),
        ("Flags", "1027"),
        ("sid", "507"),
        ("kv", "5"),
        ("MSPAuth", ticket_t),
        ("ClientIP", client_ip),
        ("ClientPort", str(client_port)),
    ])


def initial_mail(unread, post_url):
    return mime("text/x-msmsgsinitialemailnotification; charset=UTF-8", body_lines=[
        ("Inbox-Unread", str(unread)),
        ("Folders-Unread", "0"),
        ("Inbox-URL", "/cgi-bin/HoTMaiL"),
        ("Folders-URL", "/cgi-bin/folders"),
        ("Post-URL", post_url),
    ])


def new_mail(sender, sender_address, subject, post_url, number):
    return mime("text/x-msmsgsemailnotification; charset=UTF-8", body_lines=[
        ("From", sender),
        ("Message-URL", "/cgi-bin/getmsg?msg=MSG%d.1&start=1&len=100&curmbox=ACTIVE" % number),
        ("Post-URL", post_url),
        ("Subject", subject),
        ("Dest-Folder", "ACTIVE"),
        ("From-Addr", sender_address),
        ("id", "2"),
    ])


def system_message(minutes):
    return mime("application/x-msmsgssystemmessage", body_lines=[
        ("Type", "1"),
        ("Arg1", str(minutes)),
    ])


def colour_from_rgb(rgb):
    """The CO value of a colour given as "#rrggbb": the hex digits of blue, green and red in that
    order, lower case, without leading zeros, as the real clients wrote it ("ff" is red)."""
    value = rgb.lstrip("#")
    if len(value) != 6:
        raise ValueError("a colour is #rrggbb")
    red, green, blue = (int(value[i:i + 2], 16) for i in (0, 2, 4))
    return "%x" % (blue << 16 | green << 8 | red)


def rgb_from_colour(value):
    """"#rrggbb" of a CO value (one to six hex digits, blue first); None when it is not one."""
    if not 1 <= len(value) <= 6 or any(c not in "0123456789abcdefABCDEF" for c in value):
        return None
    number = int(value, 16)
    return "#%02x%02x%02x" % (number & 0xFF, number >> 8 & 0xFF, number >> 16 & 0xFF)


def format_fields(value):
    """The fields of an X-MMS-IM-Format value by key: {"FN": ..., "CO": ...}."""
    fields = {}
    for word in value.split(" "):
        key, equals, data = word.rstrip(";").partition("=")
        if equals:
            fields[key.upper()] = data
    return fields


def text_message(body, face="Arial", effects="", colour="0", charset="0", pitch="22"):
    return mime("text/plain; charset=UTF-8", [
        ("X-MMS-IM-Format", "FN=%s; EF=%s; CO=%s; CS=%s; PF=%s"
         % (urllib.parse.quote(face), effects, colour, charset, pitch)),
    ]) + body


def typing_message(email):
    return mime("text/x-msmsgscontrol", [("TypingUser", email)])


def parse_message(payload):
    """Reads a MIME message: (content type in lower case, headers by lower-case name, body)."""
    head, _, body = text(payload).partition("\r\n\r\n")
    headers = {}
    for line in head.split("\r\n"):
        name, colon, value = line.partition(":")
        if colon:
            headers[name.strip().lower()] = value.strip()
    content_type = headers.get("content-type", "").split(";")[0].strip().lower()
    return content_type, headers, body
