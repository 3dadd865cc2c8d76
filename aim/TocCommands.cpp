#include "aim/TocCommands.h"

#include "aim/TocText.h"
#include "core/Text.h"

namespace corvid {

namespace {
void PutWord16(std::string& out, std::size_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}
} // namespace

std::size_t ReceivedImFrameSize(std::string_view sender, std::string_view html) {
    static constexpr std::string_view kHead = "IM_IN:";
    static constexpr std::string_view kFlag = ":T:";
    constexpr std::size_t kHeader = 6;
    return kHeader + kHead.size() + sender.size() + kFlag.size() + html.size() + 1;
}

std::string SignOnFramePayload(std::string_view screenName) {
    std::string payload("\0\0\0\x01\0\x01", 6);
    PutWord16(payload, screenName.size());
    payload.append(screenName);
    return payload;
}

std::string SignOnCommand(const AimSettings& settings, std::string_view screenName,
                          std::string_view password, int version) {
    std::string text = "toc_signon ";
    text += settings.authorizerHost;
    text += ' ';
    text += settings.authorizerPort;
    text += ' ';
    text += NormalizeScreenName(screenName);
    text += ' ';
    text += RoastPassword(password, settings.roastingString);
    text += " english ";
    text += TocQuote("AIM::" + std::to_string(version));
    return text;
}

std::vector<std::string> AddBuddyCommands(const std::vector<std::string>& names) {
    static constexpr std::string_view kWord = "toc_add_buddy ";
    std::vector<std::string> commands;
    std::string current;
    for (const std::string& typed : names) {
        const std::string name = NormalizeScreenName(typed);
        if (name.empty() || kWord.size() + name.size() > kMaxTocCommand)
            continue;
        if (!current.empty() && current.size() + 1 + name.size() > kMaxTocCommand) {
            commands.push_back(std::move(current));
            current.clear();
        }
        if (current.empty())
            current = kWord;
        else
            current += ' ';
        current += name;
    }
    if (!current.empty())
        commands.push_back(std::move(current));
    return commands;
}

std::string SendImCommand(std::string_view screenName, std::string_view html) {
    return "toc_send_im " + NormalizeScreenName(screenName) + " " + TocQuote(html);
}

std::string SendAutoReplyCommand(std::string_view screenName, std::string_view html) {
    return SendImCommand(screenName, html) + " auto";
}

std::string SetAwayCommand(std::string_view awayMessage) {
    return "toc_set_away " + TocQuote(awayMessage);
}

std::string SetConfigCommand(std::string_view config) {
    return "toc_set_config " + TocQuote(config);
}

std::string AutoReplyHtml(std::string_view heading, std::string_view awayMessage) {
    std::string html = "<HTML><BODY><FONT FACE=\"Times New Roman\" COLOR=\"000000\" SIZE=3>";
    html += "<HR><B>";
    html += heading;
    html += ":</B> ";
    html += awayMessage;
    html += "<HR>";
    html += "</FONT></BODY></HTML>";
    return html;
}

std::string ChatJoinCommand(std::string_view roomName) {
    return "toc_chat_join 4 " + TocQuote(roomName);
}

std::string ChatSendCommand(std::string_view roomId, std::string_view html) {
    return "toc_chat_send " + std::string(roomId) + " " + TocQuote(html);
}

std::string ChatLeaveCommand(std::string_view roomId) {
    return "toc_chat_leave " + std::string(roomId);
}

std::string ChatAcceptCommand(std::string_view roomId) {
    return "toc_chat_accept " + std::string(roomId);
}

std::string ChatInviteCommand(std::string_view roomId, std::string_view message,
                              std::string_view names) {
    std::string command = "toc_chat_invite " + std::string(roomId) + " " + TocQuote(message);
    for (const std::string& name : SplitFields(names, " "))
        if (!name.empty())
            command += " " + TocQuote(name);
    return command;
}

std::string InviteNameList(std::string_view typed) {
    // A line end of either kind separates names like a comma does.
    std::string separated(typed);
    for (std::string_view separator : {"\r\n", "\n", "\r", " "})
        separated = ReplaceAll(separated, separator, ",");
    std::string names;
    for (const std::string& piece : SplitFields(separated, ",")) {
        const std::string name = Trim(piece);
        if (name.empty())
            continue;
        if (!names.empty())
            names += ' ';
        names += name;
    }
    return names;
}

} // namespace corvid
