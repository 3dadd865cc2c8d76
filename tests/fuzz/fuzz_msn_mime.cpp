// MSG units and MIME payloads (header blocks built from known and random names, or raw bytes)
// through SplitMsnMessage, ParseMsnMime, MsnMimeEntries, ParseMsnImFormat, CleanMessageText
// and the mailbox's notices. Checked: the payload and body are the unit's and payload's tails,
// header names and values are trimmed pieces of the header block and the first of each name
// counts, the content type is a piece of its header, a format survives being written and read
// back, a text payload reads back as sent, and mailbox texts are clean and a page is built only
// for https addresses.
#include "FuzzSupport.h"
#include "core/Text.h"
#include "msn/MsnMailbox.h"
#include "msn/MsnMime.h"
#include "msn/MsnWire.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>

namespace corvid {
namespace {

const char* const kNames[] = {"Content-Type",
                              "content-TYPE ",
                              "X-MMS-IM-Format",
                              "TypingUser",
                              "LoginTime",
                              "MSPAuth",
                              "Post-URL",
                              "Inbox-URL",
                              "Message-URL",
                              "From",
                              "Subject",
                              "Arg1",
                              " ",
                              "x"};
const char* const kTypes[] = {"text/plain; charset=UTF-8",
                              "TEXT/X-MSMSGSCONTROL",
                              "text/x-msmsgsprofile",
                              "text/x-msmsgsinitialemailnotification",
                              "text/x-msmsgsemailnotification ;",
                              "application/x-msmsgssystemmessage"};

bool Clean(const std::string& text) {
    return WithoutControls(text) == text;
}

void CheckFormat(std::string_view value) {
    CharFormat base;
    base.height = 300;
    const CharFormat format = ParseMsnImFormat(value, CharFormat{});
    const CharFormat again = ParseMsnImFormat(FormatMsnImFormat(format), base);
    Require(again.effects == format.effects && again.color == format.color &&
            again.charSet == format.charSet && again.pitchAndFamily == format.pitchAndFamily &&
            again.height == 300 && again.mask == CharFormat::kMaskWithCharset);
    // A face cut to its width may end in a blank, which reading trims, or be nothing at all
    // (bytes that are no UTF-8 character), which reading ignores.
    if (!format.faceName.empty() && format.faceName.str() == Trim(format.faceName.str()))
        Require(again.faceName.str() == format.faceName.str());
}

void CheckMailbox(std::string_view payload) {
    MsnMailbox mailbox("me@hotmail.com", "@hotmail.com", "https://mail.example");
    const MsnMailbox::Notice notice = mailbox.OnServerMessage(payload);
    Require(Clean(notice.from) && notice.from == Trim(notice.from));
    Require(Clean(notice.subject) && notice.subject == Trim(notice.subject));
    Require(notice.minutes == (notice.kind == MsnMailbox::Notice::Kind::Maintenance
                                   ? std::to_string(DecimalValue(notice.minutes))
                                   : ""));
    mailbox.OnUrlReply(SplitMsnFields(payload.substr(0, payload.find("\r\n"))));
    Require(Clean(mailbox.MailPath()) && Clean(mailbox.PagePostAddress()) &&
            Clean(mailbox.PageId()));
    for (const auto& values : {mailbox.InboxPage("pw", 1000), mailbox.NewMailPage("pw", 1000)})
        if (values && BuildMsnInboxPage(*values))
            Require(ToLower(values->postAddress).rfind("https://", 0) == 0 &&
                    ToLower(values->refreshAddress).rfind("https://", 0) == 0);
}

} // namespace
} // namespace corvid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvid;
    FuzzedDataProvider input(data, size);
    std::string payload;
    std::map<std::string, std::string> first; // what each name must read as
    std::string body;
    const bool built = input.ConsumeBool();
    if (built) {
        for (int n = input.ConsumeIntegralInRange(0, 8); n > 0; --n) {
            std::string name = input.ConsumeBool() ? input.PickValueInArray(kNames)
                                                   : input.ConsumeRandomLengthString(12);
            std::string value = input.ConsumeIntegralInRange(0, 3) == 0
                                    ? input.PickValueInArray(kTypes)
                                    : input.ConsumeRandomLengthString(60);
            std::erase_if(name, [](char c) { return c == '\r' || c == '\n' || c == ':'; });
            std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
            payload += name + ":" + value + "\r\n";
            if (!Trim(name).empty())
                first.emplace(ToLower(Trim(name)), Trim(value));
        }
        body = input.ConsumeRandomLengthString(400);
        payload += (payload.empty() ? "\r\n\r\n" : "\r\n") + body;
    } else {
        payload = input.ConsumeRemainingBytesAsString();
    }

    const MsnMime mime = ParseMsnMime(payload);
    const std::size_t blank = payload.find("\r\n\r\n");
    Require(mime.body == (blank == std::string::npos ? "" : payload.substr(blank + 4)));
    const std::string head = payload.substr(0, blank);
    for (const auto& [name, value] : mime.headers) {
        Require(!name.empty() && name == ToLower(name) && name == Trim(name));
        Require(value == Trim(value) && head.find(value) != std::string::npos);
        Require(ToLower(head).find(name) != std::string::npos);
        Require(name.find("\r\n") == std::string::npos && value.find("\r\n") == std::string::npos);
    }
    if (built)
        Require(mime.headers == first && mime.body == body);
    if (!mime.contentType.empty()) {
        const std::string* type = mime.Header("content-type");
        Require(type && mime.contentType.find(';') == std::string::npos &&
                ToLower(*type).find(mime.contentType) != std::string::npos);
    }
    for (const auto& [name, value] : MsnMimeEntries(payload))
        Require(!name.empty() && name == ToUpper(name) && payload.find(value) != std::string::npos);
    if (const std::string* format = mime.Header("x-mms-im-format"))
        CheckFormat(*format);
    const std::string text = CleanMessageText(mime.body);
    Require(text.size() <= mime.body.size());
    for (char c : text)
        Require(static_cast<unsigned char>(c) >= 0x20 ? c != 0x7F
                                                      : c == '\r' || c == '\n' || c == '\t');
    CheckMailbox(payload);

    // A unit around the payload, as the servers frame it, and a text payload read back.
    const std::string header = payload.substr(0, payload.find("\r\n"));
    MsnMessageUnit unit;
    const bool split = SplitMsnMessage("MSG " + header + "\r\n" + body, unit);
    Require(split == (SplitMsnFields("MSG " + header).size() >= 4));
    if (split)
        Require(unit.payload == body && unit.sender == NormalizeMsnAddress(unit.sender) &&
                Clean(unit.displayName));
    CharFormat font = ParseMsnImFormat(head, CharFormat{});
    if (font.faceName.empty() || font.faceName.str() != Trim(font.faceName.str()))
        font.faceName = "Arial";
    const MsnMime sent = ParseMsnMime(MsnTextPayload(text, font));
    Require(sent.contentType == "text/plain" && sent.body == text &&
            sent.Header("x-mms-im-format"));
    CharFormat expected = font;
    expected.mask = CharFormat::kMaskWithCharset; // the character set is always written
    Require(ParseMsnImFormat(*sent.Header("x-mms-im-format"), CharFormat{}) == expected);
    return 0;
}
