// The TOC commands the client sends, as text (a data frame carries one, ended by a zero).
#pragma once

#include "aim/AimSettings.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// Longest command text one data frame may carry (without its terminating zero).
inline constexpr std::size_t kMaxTocCommand = 1664;

// The longest frame every Corvid takes whole, header and closing zero included: older
// versions hold no more than 1664 bytes of input at once. What we send must reach them in
// frames no longer than this.
inline constexpr std::size_t kPeerFrameLimit = 1664;

// The frame in which a receiver gets an instant message with this HTML from this sender
// ("IM_IN:<sender>:T:<html>", the header and a closing zero included).
std::size_t ReceivedImFrameSize(std::string_view sender, std::string_view html);

// The greeting that opens every connection, sent without a frame.
inline constexpr std::string_view kFlapOn = "FLAPON\r\n\r\n";

// Payload of the sign-on frame: FLAP version 1, TLV 1 with the screen name as typed.
std::string SignOnFramePayload(std::string_view screenName);

// "toc_signon" with the authorizer, the normalised name, the roasted password, "english"
// and the quoted version "AIM::<version>".
std::string SignOnCommand(const AimSettings& settings, std::string_view screenName,
                          std::string_view password, int version);

// "toc_add_buddy" with the names normalised (the server splits its words at blanks) and
// separated by single blanks, in as many commands as the frame limit needs. A name that
// normalises to nothing, or cannot fit a command on its own, is left out.
std::vector<std::string> AddBuddyCommands(const std::vector<std::string>& names);

std::string SendImCommand(std::string_view screenName, std::string_view html);
// The same marked "auto": the receiver shows it as an automatic reply and never answers it.
std::string SendAutoReplyCommand(std::string_view screenName, std::string_view html);
// Away with the quoted message (an empty message is still away); back is the bare word.
std::string SetAwayCommand(std::string_view awayMessage);
inline constexpr std::string_view kSetBackCommand = "toc_set_away";
inline constexpr std::string_view kInitDoneCommand = "toc_init_done";
std::string SetConfigCommand(std::string_view config);

// The automatic reply while away: the heading and the message in a fixed envelope
// (neither escaped).
std::string AutoReplyHtml(std::string_view heading, std::string_view awayMessage);

// Rooms are always joined in exchange 4; the name goes as typed, quoted (a blank or a quote
// in it stays part of the name).
std::string ChatJoinCommand(std::string_view roomName);
std::string ChatSendCommand(std::string_view roomId, std::string_view html);
std::string ChatLeaveCommand(std::string_view roomId);
std::string ChatAcceptCommand(std::string_view roomId);
// names: separated by single blanks (see InviteNameList); each goes quoted.
std::string ChatInviteCommand(std::string_view roomId, std::string_view message,
                              std::string_view names);

// The invite dialog's buddy field as one list: line ends, commas and blanks all separate
// names; the names joined by single blanks (empty when there is none).
std::string InviteNameList(std::string_view typed);

} // namespace corvid
