// Arbitrary bytes as home-service reply units: the decoder and every reply handler of the
// home client, with the messenger's contact store and conversations behind it. Each input is
// split at newlines into units. Checked: the store stays consistent, and a message reaches its
// conversation's window whole (all of the text after the fourth ":", less a final ":", which
// the split drops), from the sender it names, once.
#include "FuzzSupport.h"
#include "app/CMessenger.h"
#include "core/Text.h"
#include "home/CHomeClient.h"
#include "home/HomeCodec.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace corvid;

class InlineDispatcher : public Dispatcher {
  public:
    bool isUiThread() const override { return true; }

  protected:
    void post(std::function<void()> task) override { task(); }
};

struct Quiet : UserFeedback, MainView, ProcessLauncher, Timers {
    void ShowMessage(const std::string&, const std::string&, MessageKind) override {}
    bool AskYesNo(const std::string&, const std::string&, DefaultAnswer) override { return true; }
    void PlaySound(Sound) override {}
    void ShowState(UiState) override {}
    void ShowOwnStatus(const std::string&, MyStatus) override {}
    bool Start(const std::string&, const std::vector<std::string>&) override { return true; }
    void startTimer(int, std::chrono::milliseconds, std::function<void()>) override {}
    void stopTimer(int) override {}
};

// What an "IM_IN" line says arrives, worked out from the line itself: the sender's key and the
// text after the fourth ":". None for any other line, or one with too few fields.
struct Expected {
    std::string senderKey;
    std::string text;
};

std::optional<Expected> ExpectedMessage(const std::string& line) {
    if (line.rfind("IM_IN:", 0) != 0)
        return std::nullopt;
    std::size_t colons[4] = {};
    std::size_t pos = 0;
    for (std::size_t& colon : colons) {
        colon = line.find(':', pos);
        if (colon == std::string::npos)
            return std::nullopt;
        pos = colon + 1;
    }
    std::string text = line.substr(pos);
    if (text.empty())
        return std::nullopt; // four fields: ignored
    if (text.back() == ':')
        text.pop_back();
    return Expected{MakeItemKey(ServiceKind::Home,
                                line.substr(colons[0] + 1, colons[1] - colons[0] - 1)),
                    text};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "corvid-fuzz-home";
    static InlineDispatcher dispatcher;
    static Quiet quiet;
    FuzzWindows windows(dispatcher);
    CMessenger messenger(
        MessengerContext{dispatcher, quiet, quiet, windows, quiet, quiet, folder, folder / "data"},
        CTextTable());
    windows.Attach(messenger.Conversations());
    HomeClientContext context{dispatcher, messenger.Target(), messenger.Store(),
                              messenger.Texts(), quiet, messenger, messenger.Conversations(),
                              quiet};
    CHomeClient client(context, "fuzz", "pw");
    messenger.Store().SetContactFileUser("fuzz");

    std::optional<Expected> expected;
    int arrived = 0;
    windows.onEvent = [&](const Conversation& conversation, Event event, WParam wParam) {
        if (event != UM_IM_ARRIVED)
            return;
        const auto& message = *reinterpret_cast<const IncomingMessage*>(wParam);
        Require(expected && ++arrived == 1);
        Require(message.text == expected->text && message.senderKey == expected->senderKey);
        Require(conversation.service == ServiceKind::Home &&
                conversation.contactKey == message.senderKey);
    };

    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, end - start);
        // Half the units arrive as plain lines in Base64, the rest raw, so both the decoder
        // and the reply handlers see arbitrary text.
        const std::string unit = line.size() % 2 ? Base64Encode(line) + "=" : line;
        expected = ExpectedMessage(HomeDecode(unit));
        arrived = 0;
        client.OnFrame(unit);
        CheckStore(messenger.Store());
        start = end + 1;
    }
    windows.onEvent = nullptr;
    return 0;
}
