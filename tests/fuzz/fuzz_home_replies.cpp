// Arbitrary bytes as home-service reply units: the decoder and every reply handler of the
// home client, with the contact store behind it. Each input is split at newlines into units.
#include "app/CMessenger.h"
#include "home/CHomeClient.h"
#include "home/HomeCodec.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using namespace corvid;

class InlineDispatcher : public Dispatcher {
  public:
    bool isUiThread() const override { return true; }

  protected:
    void post(std::function<void()> task) override { task(); }
};

struct Quiet : UserFeedback, MainView, ConversationWindows, ProcessLauncher, Timers {
    void ShowMessage(const std::string&, const std::string&, MessageKind) override {}
    bool AskYesNo(const std::string&, const std::string&, DefaultAnswer) override { return true; }
    void PlaySound(Sound) override {}
    void ShowState(UiState) override {}
    void ShowOwnStatus(const std::string&, MyStatus) override {}
    void Open(ContactRecord& record) override { record.conversationReady = true; }
    void Close(const ContactRecord&) override {}
    bool Start(const std::string&, const std::vector<std::string>&) override { return true; }
    void startTimer(int, std::chrono::milliseconds, std::function<void()>) override {}
    void stopTimer(int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "corvid-fuzz-home";
    static InlineDispatcher dispatcher;
    static Quiet quiet;
    CMessenger messenger(
        MessengerContext{dispatcher, quiet, quiet, quiet, quiet, quiet, folder, folder / "data"},
        CTextTable());
    HomeClientContext context{dispatcher, messenger.Target(), messenger.Store(), messenger.Texts(),
                              quiet,      messenger,          messenger,         quiet};
    CHomeClient client(context, "fuzz", "pw");
    messenger.Store().SetContactFileUser("fuzz");

    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, end - start);
        // Half the units arrive as plain lines in Base64, the rest raw, so both the decoder
        // and the reply handlers see arbitrary text.
        client.OnFrame(line.size() % 2 ? Base64Encode(line) + "=" : line);
        start = end + 1;
    }
    return 0;
}
