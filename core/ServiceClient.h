// One service's client (home, AIM, MSN) as the messenger sees it: sign in, sign off, send,
// status. The messenger loops over these; what is special to a service stays in its client.
#pragma once

#include "core/Conversation.h"
#include "core/Events.h"
#include "core/Status.h"
#include "format/CharFormat.h"

#include <string>

namespace corvid {

class ServiceClient {
  public:
    virtual ~ServiceClient() = default;

    virtual ServiceKind Kind() const = 0;
    // Worker thread: the blocking connect of the sign-in. SignOff() ends it at once.
    virtual bool Connect() = 0;
    // After a failed Connect: a reason worth telling the user beside the service's own
    // "server down" text (a refused certificate); empty when there is none.
    virtual std::string ConnectProblem() const { return {}; }
    // User-interface thread, once Connect succeeded: starts the service's sign-in exchange.
    virtual void BeginSignIn() = 0;
    // User-interface thread: closes the connection without a disconnect event and without a
    // farewell; also ends a Connect that is under way. Nothing is sent afterwards.
    virtual void SignOff() = 0;
    virtual bool SignedOff() const = 0;

    // One message of a conversation, in the user's chat font. Queued: it waits (for the people
    // of the conversation to join, or for the server's pace) and goes out then; the
    // conversation's window hears how it went (UM_SEND_RESULT).
    enum class SendResult { Sent, Queued, Failed };
    virtual SendResult SendInstantMessage(Conversation& conversation, const std::string& text,
                                          const CharFormat& font) = 0;
    // Whether the text goes out as one message (the wire's bounds and the receiver's).
    virtual bool FitsOneMessage(const Conversation& conversation, const std::string& text,
                                const CharFormat& font) const = 0;
    virtual void SetStatus(MyStatus status) = 0;

    // True while one of the client's handlers runs: it must not be destroyed then.
    virtual bool InHandler() const = 0;
    // Carried by the client's disconnect event, so that a loss reported by a client that has
    // been replaced since is recognised as stale.
    virtual LParam Identity() const = 0;
};

} // namespace corvid
