#include "core/SendOutcome.h"

namespace corvid {

std::string_view SendFailureText(SendFailure failure) {
    switch (failure) {
    case SendFailure::None:
    case SendFailure::Empty:
        break;
    case SendFailure::NotSignedIn:
        return "The message was not sent: you are not signed in to this contact's service.";
    case SendFailure::TooLong:
        return "The message was not sent: it does not fit a message to this contact.";
    case SendFailure::Lost:
        return "The message was not sent: the connection to the server failed.";
    case SendFailure::Unreachable:
        return "The message was not sent: the other side of the conversation could not be "
               "reached.";
    case SendFailure::NotDelivered:
        return "The message was not delivered: the server could not pass it on.";
    }
    return {};
}

std::string SendFailureText(const SendOutcome& outcome) {
    return outcome.reason.empty() ? std::string(SendFailureText(outcome.failure)) : outcome.reason;
}

} // namespace corvid
