// The AIM client of one sign-in: FLAP sign-on, the TOC texts the server sends, and the
// commands the user's actions send. Lives on the user-interface thread; units from the
// connection reach it there.
#pragma once

#include "aim/AimClientContext.h"
#include "aim/AimConfigFile.h"
#include "aim/AimConnection.h"
#include "aim/CAimChatRooms.h"
#include "aim/TocConfig.h"
#include "aim/TocSession.h"
#include "contacts/AimCommands.h"
#include "core/CSendQueue.h"
#include "core/SendPacer.h"
#include "core/ServiceClient.h"
#include "net/AimSocketClient.h"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

class CAimClient : public AimSocketClient,
                   public AimCommands,
                   public ServiceClient,
                   private TocSession {
  public:
    // Runs from SIGN_ON to the end of the session (AimSettings::keepAlivePeriod).
    static constexpr int kKeepAliveTimer = 7;
    static constexpr int kSendTimer = 6;

    // connection: null for the real socket (tests hand in their own); now: the clock of the
    // message pace (tests pass their own).
    CAimClient(const AimClientContext& context, std::string screenName, std::string password,
               std::unique_ptr<AimConnection> connection = nullptr,
               SendPacer::Now now = SendPacer::Clock::now);
    ~CAimClient() override;
    CAimClient(const CAimClient&) = delete;
    CAimClient& operator=(const CAimClient&) = delete;

    // Sign-on. OpenConnection blocks: call it from a worker thread, never the user-interface
    // thread; the rest runs on the user-interface thread.
    bool OpenConnection();
    // "FLAPON"; the main window's sign-on timer starts with it.
    bool SendFlapOn();
    // The sign-on frame and "toc_signon" (when the server answered "FLAPON").
    void SendSignon();
    // One TOC command in one data frame; false when nothing went out. Nothing goes out
    // before the server's SIGN_ON (toc_signon excepted). A command longer than one frame
    // holds is refused with "Error, outgoing Aim Message Too Big" and ends the session (user
    // texts are checked before they come here and are never cut).
    bool SendCommand(const std::string& text) override;
    // After a framing error: the connection closes and the main window is told, quietly,
    // that this session is over.
    void Disconnect();
    // The main window ends the session: no loss is reported, chat windows close, nothing
    // more is sent.
    void CloseQuietly();

    // Configuration.
    void DispatchCommand(const std::string& text);
    // Applies the text to the contact store and sends "toc_add_buddy".
    void ApplyTocConfig(std::string_view text);
    // The local copy of the last CONFIG (empty when there is none), applied.
    void LoadLocalConfig();
    // Timer 3 fired: the local configuration, unless a CONFIG came.
    void OnSignOnTimer();
    std::string BuildTocConfig() const;
    // "toc_set_config". A configuration longer than one frame holds is not sent: the user is
    // told and the session goes on. Before the server's CONFIG came nothing is sent (it
    // would replace the stored list unseen); the configuration goes once CONFIG came.
    bool SendTocConfig();
    // AimCommands: the store changed AIM contacts or groups. Sends the configuration, and
    // "toc_add_buddy" for contacts the server does not watch yet.
    void SendConfig() override;

    // ServiceClient: Connect is OpenConnection (ended at once by SignOff), BeginSignIn is
    // SendFlapOn, SignOff is CloseQuietly, SetStatus is SendAway.
    ServiceKind Kind() const override { return ServiceKind::Aim; }
    bool Connect() override { return OpenConnection(); }
    void BeginSignIn() override { SendFlapOn(); }
    void SignOff() override { CloseQuietly(); }
    bool SignedOff() const override { return closing_; }
    void SetStatus(MyStatus status) override { SendAway(status); }

    // What the user sends; each returns whether it went out. It counts against the message
    // pace (settings.messagePace) but goes at once.
    // Nothing goes out for an empty text, and a text whose command would not fit one frame
    // is refused whole (see FitsOneMessage); it is never cut.
    bool SendInstantMessage(const std::string& screenName, const std::string& typedText,
                            const CharFormat& font);
    // Whether the text in that font makes one "toc_send_im" to that name, and the IM_IN that
    // the receiver gets for it fits the frame every Corvid takes (kPeerFrameLimit).
    bool FitsOneMessage(const std::string& screenName, const std::string& typedText,
                        const CharFormat& font) const;
    // The same to the conversation's contact, at the message pace: past it the text waits in
    // the conversation (Queued) and goes from the send timer, the window hearing when it went.
    // An "ERROR:901" (not online) or "ERROR:903" (dropped: too fast) that answers it gives the
    // text back to the conversation's window as not delivered (UM_SEND_RESULT).
    SendResult SendInstantMessage(Conversation& conversation, const std::string& typedText,
                                  const CharFormat& font) override;
    bool FitsOneMessage(const Conversation& conversation, const std::string& typedText,
                        const CharFormat& font) const override {
        return FitsOneMessage(conversation.contactName, typedText, font);
    }
    // The same in the user's message font (AimMainWindow::ChatFont).
    bool SendInstantMessage(const std::string& screenName, const std::string& typedText);
    bool FitsOneMessage(const std::string& screenName, const std::string& typedText) const;
    // Online: back; any other status: away with the away message. Before SIGN_ON nothing
    // goes out: the status of that moment is sent once signed on. Nothing goes out either
    // when the server already has that state and message (true then).
    bool SendAway(MyStatus status);
    bool JoinChatRoom(const std::string& roomName);
    // The connection was lost and AIM is tried again: the rooms' windows wait to be joined
    // again, saying `line`.
    void SuspendChatRooms(const std::string& line) { chatRooms_.SuspendAll(line); }
    // At the message pace: a line past it waits its turn (true), and is dropped if the room
    // was left meanwhile.
    bool SendChatLine(const ChatRoomKey& room, const std::string& typedText);
    bool LeaveChatRoom(const ChatRoomKey& room);
    bool InviteToChat(const ChatRoomKey& room, const std::string& message,
                      const std::string& names);

    // The server dropped a message for coming too fast ("ERROR:903"): the pace slows down for
    // a while.
    void SendingTooFast();

    // Why the last JoinChatRoom or InviteToChat sent nothing.
    enum class Refusal { None, Empty, TooLong, NotSignedOn, Ended, NotSent };
    Refusal LastRefusal() const { return lastRefusal_; }

    int SignOnState() const { return signOnState_; }
    // SIGN_ON came: commands go out from now on.
    bool SignedOn() const { return signedOn_; }
    bool ConfigReceived() const { return configReceived_; }
    const std::string& ScreenName() const { return screenName_; }
    // The server's form of the user's name (NICK); the screen name until it comes.
    const std::string& DisplayName() const { return displayName_; }
    const TocConfigState& Config() const { return config_; }
    const AimConfigFile& LocalConfig() const { return configFile_; }
    const CAimChatRooms& ChatRooms() const { return chatRooms_; }
    // True while one of this client's handlers runs (it must not be destroyed then).
    bool InHandler() const override { return handlerDepth_ > 0; }
    // Sent with UM_AIM_DISCONNECTED (lParam) and kept in chat room keys, so that what a
    // replaced session left behind is recognised.
    LParam Identity() const override { return identity_; }
    bool SessionEnded() const override { return closing_ || ended_; }

    // AimSocketClient
    bool OnSignOnFrame() override;
    void OnFlapData(const std::string& text) override;
    void OnIncomingTooBig() override;
    void OnConnectionLost() override;

  private:
    using Fields = std::vector<std::string>;
    class Scope;

    void OnConfig(const Fields& fields, std::string_view text);
    void OnNick(const Fields& fields);
    void OnSignOn();
    void OnUpdateBuddy(const Fields& fields);
    void OnInstantMessage(const Fields& fields, std::string_view text);
    void OnError(const Fields& fields);
    bool SendMessage(const std::string& screenName, const std::string& typedText,
                     const CharFormat& font, ConversationId conversation);
    // What went out lately, newest last, so that an ERROR answering one finds it.
    void Remember(std::string name, ConversationId conversation, std::string text);
    // 901 (name: its argument) and 903 (name: none): the message answered, taken from the
    // recent ones and given back to its window; false when there is no window to tell.
    bool GiveBackUndelivered(const std::string* name, bool tooFast);
    void AutoReply(const std::string& sender, bool toAutoResponse);
    bool SendAddBuddies(const std::vector<std::string>& names);
    std::string InstantMessageCommand(const std::string& screenName, const std::string& typedText,
                                      const CharFormat& font) const;
    // A notice beside the list: it never holds the connection.
    void ShowBox(const std::string& text, const std::string& caption);
    bool SendFrameText(const std::string& text);
    void KeepAliveTick();
    void StopKeepAlive();
    Refusal RefusalNow(std::size_t commandSize) const;
    // Whether a chat line would go to that room of this session.
    bool ChatLineFits(const ChatRoomKey& room, const std::string& typedText) const;
    // Timer 6: what the message pace allows now.
    void SendWaiting();

    AimClientContext context_;
    std::string screenName_;
    std::string password_;
    std::string displayName_;
    int signOnState_ = 0;
    bool signedOn_ = false;
    bool configReceived_ = false;
    // The server's CONFIG came (even an empty one): the configuration may be sent from now.
    bool serverConfigSeen_ = false;
    // A configuration send was asked for before that.
    bool configWanted_ = false;
    Refusal lastRefusal_ = Refusal::None;
    bool keepAliveRunning_ = false;
    // A data frame went out since the keep-alive timer last ticked.
    bool sentSinceTick_ = false;
    TocConfigState config_;
    AimConfigFile configFile_;
    // A message, an automatic reply (no text) or a chat line (no name) sent lately.
    struct SentMessage {
        std::string name; // normalised
        ConversationId conversation = 0;
        std::string text; // as typed
    };
    // The server answers at once: the last few sends are enough to find the one it means.
    static constexpr std::size_t kRecentSends = 32;
    std::deque<SentMessage> recentSends_;
    // Folded names answered with the away message since the away state last changed.
    std::set<std::string> autoReplied_;
    // The away message the server has for this session; none while back (as at sign-on).
    std::optional<std::string> awaySent_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> ended_{false};
    std::atomic<WParam> quietDisconnect_{kTellUser};
    int handlerDepth_ = 0;
    const LParam identity_;
    CAimChatRooms chatRooms_;
    SendPacer pacer_;
    CSendQueue queue_;
    std::unique_ptr<AimConnection> connection_; // last: it goes first
};

} // namespace corvid
