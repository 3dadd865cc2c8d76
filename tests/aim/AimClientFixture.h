// One AIM client over a recording connection, a real contact store and recording windows,
// all on the test's own thread.
#pragma once

#include "aim/CAimClient.h"
#include "contacts/CContactOperations.h"
#include "core/ItemKey.h"
#include "support/FakeAimChatWindows.h"
#include "support/FakeAimConnection.h"
#include "support/FakeAimMainWindow.h"
#include "support/FakeClock.h"
#include "support/FakeConversations.h"
#include "support/FakeStoreHost.h"
#include "support/FakeTimers.h"
#include "support/FakeUserFeedback.h"
#include "support/ImmediateDispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

// Message boxes that can run something while they are up, as a nested loop would let the
// user do (sign out, close a window); questions that run it before their answer comes.
class HookedFeedback : public test::FakeUserFeedback {
  public:
    std::function<void()> whileShown;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageKind kind) override {
        RunHook();
        FakeUserFeedback::ShowMessage(text, caption, kind);
    }
    bool AskYesNo(const std::string& text, const std::string& caption,
                  DefaultAnswer preferred = DefaultAnswer::Yes) override {
        RunHook();
        return FakeUserFeedback::AskYesNo(text, caption, preferred);
    }
    // A question's answer comes after whatever the hook does.
    void Ask(const std::string& text, const std::string& caption, DefaultAnswer preferred,
             std::function<void(bool)> answer) override {
        RunHook();
        FakeUserFeedback::Ask(text, caption, preferred, std::move(answer));
    }

  private:
    void RunHook() {
        if (auto hook = std::exchange(whileShown, nullptr))
            hook();
    }
};

// What reaches the main window's event handler.
struct MainWindowEvents : EventTarget {
    struct Loss {
        WParam quiet;
        LParam identity;
    };
    std::vector<Loss> losses;
    int releases = 0;
    void handleEvent(Event event, WParam wParam, LParam lParam) override {
        if (event == UM_AIM_DISCONNECTED)
            losses.push_back({wParam, lParam});
        else if (event == UM_RELEASE_CLIENTS)
            ++releases;
    }
};

class AimClientFixture : public ::testing::Test {
  protected:
    AimClientFixture()
        : folder_(MakeFolder()), store(host, links, folder_ / "data"), ops(store),
          conversations(dispatcher), book(dispatcher, conversations) {
        conversations.Attach(book);
        store.ResetTree();
        mainTarget = dispatcher.addTarget(events);
        client = NewClient("My Name");
    }
    ~AimClientFixture() override {
        links.aim = nullptr;
        client.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::unique_ptr<CAimClient> NewClient(const std::string& screenName) {
        logs_.push_back(std::make_unique<test::FakeAimConnection::Log>());
        log = logs_.back().get();
        seen_ = 0;
        AimClientContext context{dispatcher,       mainTarget, store, texts,
                                 feedback,         main,       book,  chats,
                                 folder_ / "data", settings,   timers};
        auto made = std::make_unique<CAimClient>(context, screenName, "abc",
                                                 std::make_unique<test::FakeAimConnection>(*log),
                                                 clock.Reader());
        links.aim = made.get();
        return made;
    }

    void Server(const std::string& text) { client->OnFlapData(text); }
    // The server's SIGN_ON came; what the client sent for it is forgotten.
    void SignedOn() {
        Server("SIGN_ON:TOC1.0");
        log->sent.clear();
        seen_ = 0;
    }
    std::vector<std::string> Commands() const { return log->Commands(); }
    // Commands sent since the last call.
    std::vector<std::string> NewCommands() {
        std::vector<std::string> all = Commands();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    ContactRecord* Aim(const std::string& name) {
        return store.Find(MakeItemKey(ServiceKind::Aim, name));
    }
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    static std::filesystem::path MakeFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvid-aim-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        return made ? std::filesystem::path(made) : std::filesystem::path(pattern);
    }

    std::filesystem::path folder_;
    std::size_t seen_ = 0;
    std::vector<std::unique_ptr<test::FakeAimConnection::Log>> logs_;

  protected:
    test::ImmediateDispatcher dispatcher;
    test::FakeTimers timers; // before the clients, which stop their timer when they go
    MainWindowEvents events;
    TargetId mainTarget = 0;
    FakeStoreHost host;
    ServiceLinks links;
    CContactStore store;
    CContactOperations ops;
    CTextTable texts;
    HookedFeedback feedback;
    test::FakeAimMainWindow main;
    test::FakeAimChatWindows chats;
    test::FakeConversations conversations;
    CConversations book;
    test::FakeClock clock;
    AimSettings settings; // of the next client
    test::FakeAimConnection::Log* log = nullptr;
    std::unique_ptr<CAimClient> client;
};

} // namespace corvid
