// What became of a message the user sent: the pieces that went out, the pieces that wait for
// the conversation's people, and what did not go out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvid {

enum class SendFailure {
    None,
    Empty,       // nothing but blanks: nothing to send
    NotSignedIn, // the contact's service is not signed in
    TooLong,     // not even one character fits a message to this contact
    Lost,        // the connection failed during the send
    Unreachable, // the conversation's people could not be reached
    NotDelivered, // it went out, and the server answered that it did not reach them
};

struct SendOutcome {
    std::vector<std::string> sent;   // in order, each one message
    std::vector<std::string> queued; // waiting for the people to join; told later
    std::string unsent;              // the rest of the text, from the first piece that failed
    SendFailure failure = SendFailure::None;
    std::string reason; // when set, what the user is told instead of the failure's own text

    bool AllSent() const { return failure == SendFailure::None && queued.empty(); }
    bool Waiting() const { return failure == SendFailure::None && !queued.empty(); }
};

// What the user is told about text that stays in the input box.
std::string_view SendFailureText(SendFailure failure);
// The outcome's reason, else its failure's text.
std::string SendFailureText(const SendOutcome& outcome);

} // namespace corvid
