// What a conversation window's history costs as it grows: one received message (label,
// formatted text, address detection, scrolling) with 0 to 5,000 lines already shown, and
// address detection on its own.
#include "app/CMessenger.h"
#include "format/RichTextAppend.h"
#include "ui/CImWindow.h"
#include "ui/QtDispatcher.h"
#include "ui/QtRichTextSink.h"
#include "ui/UiContext.h"

#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <unistd.h>

namespace corvid {
namespace {

const char kMessage[] = "Are we still on for lunch? The menu is at https://corvid.example/menu "
                        "and the map at www.corvid.example/map, write to mailto:me@corvid.example";

class QuietViews : public MainView,
                   public ConversationWindows,
                   public UserFeedback,
                   public ProcessLauncher {
  public:
    void ShowState(UiState) override {}
    void ShowOwnStatus(const std::string&, MyStatus) override {}
    void Open(Conversation&) override {}
    void Close(ConversationId) override {}
    void ShowNotice(const Notice&) override {}
    void Ask(const std::string&, const std::string&, DefaultAnswer,
             std::function<void(bool)>) override {}
    void ShowMessage(const std::string&, const std::string&, MessageKind) override {}
    bool AskYesNo(const std::string&, const std::string&, DefaultAnswer) override {
        return false;
    }
    void PlaySound(Sound) override {}
    bool Start(const std::string&, const std::vector<std::string>&) override { return true; }
};

void BM_FindLinks(benchmark::State& state) {
    const QString text = QString::fromLatin1(kMessage);
    for (auto _ : state)
        benchmark::DoNotOptimize(QtRichTextSink::FindLinks(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_FindLinks);

void BM_AppendToHistoryBox(benchmark::State& state) {
    QTextEdit box;
    QtRichTextSink sink(box);
    CharFormat format;
    format.effects = CharFormat::kBold;
    for (auto _ : state) {
        sink.NewLine();
        AppendPlain(sink, kMessage, format);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendToHistoryBox);

// One incoming message through the window's event, with range(0) lines already shown.
void BM_WindowReceivesMessage(benchmark::State& state) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("corvid-bench-conversation-" + std::to_string(::getpid()));
    QtDispatcher dispatcher;
    QuietViews views;
    CSettingsStore settings(home / "corvid.conf", "1");
    CMessenger messenger(MessengerContext{dispatcher, dispatcher, views, views, views, views,
                                          home / "assets", home / "data"},
                         CTextTable());
    UiContext ui{messenger, dispatcher, settings, AppPaths{home / "assets", home, home}, nullptr};
    ContactRecord* record = messenger.Store().AddOrUpdateContact(
        ServiceKind::Home, StatusCode::Online, false, "carol", "carol@example.org");
    Conversation& conversation = messenger.Conversations().With(
        ServiceKind::Home, record->key, record->loginName, record->displayName);
    IncomingMessage message;
    message.senderKey = record->key;
    message.senderLabel = "carol";
    message.text = kMessage;
    const auto event = reinterpret_cast<WParam>(&message);
    auto window = std::make_unique<CImWindow>(ui, conversation);
    for (int64_t i = 0; i < state.range(0); ++i)
        window->handleEvent(UM_IM_ARRIVED, event, 0);
    for (auto _ : state)
        window->handleEvent(UM_IM_ARRIVED, event, 0);
    state.SetItemsProcessed(state.iterations());
    window.reset();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_WindowReceivesMessage)->Arg(0)->Arg(1000)->Arg(5000)->Iterations(200);

} // namespace
} // namespace corvid
