// How long the AIM and MSN lists take to reach the main window's tree: a TOC configuration of
// 1,000 buddies in 20 groups, and an MSN list of 5,000 contacts in 20 groups as the
// notification server sends it ("LSG" and "LST" lines through the client's line dispatcher).
#include "aim/TocConfig.h"
#include "contacts/CContactStore.h"
#include "msn/CMsnClient.h"
#include "ui/BuddyTree.h"
#include "ui/CBuddyListDlg.h"


#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace corvid {
namespace {

constexpr int kGroups = 20;

class QuietFeedback : public UserFeedback {
  public:
    void ShowNotice(const Notice&) override {}
    void Ask(const std::string&, const std::string&, DefaultAnswer,
             std::function<void(bool)>) override {}
    void ShowMessage(const std::string&, const std::string&, MessageKind) override {}
    bool AskYesNo(const std::string&, const std::string&, DefaultAnswer) override {
        return false;
    }
    void PlaySound(Sound) override {}
};

// A signed-out main window in a folder of its own.
class Window {
  public:
    explicit Window(const char* tag)
        : folder_(std::filesystem::temp_directory_path() /
                  ("corvid-bench-" + std::string(tag) + "-" + std::to_string(::getpid()))),
          settings_((std::filesystem::create_directories(folder_), folder_ / "corvid.conf"), "1"),
          app_{dispatcher_, settings_, AppPaths{folder_, folder_, folder_}, CTextTable(), ""},
          window_(app_) {}
    ~Window() {
        Store().ResetTree();
        std::filesystem::remove_all(folder_);
    }

    CBuddyListDlg& Dialog() { return window_; }
    CContactStore& Store() { return window_.Messenger().Store(); }
    QtDispatcher& Dispatcher() { return dispatcher_; }
    const std::filesystem::path& Folder() const { return folder_; }
    bool TreeMatchesStore() { return window_.Tree().MirroredCount() == Store().Tree().Size(); }

  private:
    std::filesystem::path folder_;
    QtDispatcher dispatcher_;
    CSettingsStore settings_;
    AppContext app_;
    CBuddyListDlg window_;
};

std::string TocConfigOf(int buddies) {
    std::string text = "m 1\n";
    for (int g = 0; g < kGroups; ++g) {
        text += "g Group " + std::to_string(g) + "\n";
        for (int i = g; i < buddies; i += kGroups)
            text += "b Buddy " + std::to_string((i * 7919) % buddies) + "\n";
    }
    return text;
}

void BM_AimConfigIntoMainWindow(benchmark::State& state) {
    const int buddies = static_cast<int>(state.range(0));
    const std::string config = TocConfigOf(buddies);
    Window window("aim-config");
    for (auto _ : state) {
        state.PauseTiming();
        window.Store().ResetTree();
        TocConfigState applied;
        state.ResumeTiming();
        ApplyTocConfig(window.Store(), config, applied);
        if (applied.buddyNames.size() != static_cast<std::size_t>(buddies))
            state.SkipWithError("buddies were lost");
    }
    if (!window.TreeMatchesStore())
        state.SkipWithError("the tree lost nodes");
    state.SetItemsProcessed(state.iterations() * buddies);
}
BENCHMARK(BM_AimConfigIntoMainWindow)->Arg(1000)->Unit(benchmark::kMillisecond);

std::vector<std::string> MsnListLines(int contacts) {
    std::vector<std::string> lines;
    for (int g = 0; g < kGroups; ++g)
        lines.push_back("LSG " + std::to_string(g) + " Group%20" + std::to_string(g));
    // Forward and allow lists (bits 3), one group each, as after "SYN".
    for (int i = 0; i < contacts; ++i)
        lines.push_back("LST contact" + std::to_string(i) + "@example.com Contact%20" +
                        std::to_string((i * 7919) % contacts) + " 3 " +
                        std::to_string(i % kGroups));
    return lines;
}

void BM_MsnListIntoMainWindow(benchmark::State& state) {
    const int contacts = static_cast<int>(state.range(0));
    const std::vector<std::string> lines = MsnListLines(contacts);
    Window window("msn-list");
    QuietFeedback feedback;
    CTextTable texts;
    CMessenger& messenger = window.Dialog().Messenger();
    MsnClientContext context{
        window.Dispatcher(), 0,         window.Store(),  texts,        feedback,
        messenger,           messenger.Conversations(), window.Folder(), MsnSettings{}};
    CMsnClient client(context, "me@example.com", "");
    for (auto _ : state) {
        state.PauseTiming();
        window.Store().ResetTree();
        state.ResumeTiming();
        for (const std::string& line : lines)
            client.OnCommand(line);
    }
    if (window.Store().Tree().Size() < static_cast<std::size_t>(contacts))
        state.SkipWithError("contacts were lost");
    if (!window.TreeMatchesStore())
        state.SkipWithError("the tree lost nodes");
    state.SetItemsProcessed(state.iterations() * contacts);
}
BENCHMARK(BM_MsnListIntoMainWindow)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvid
