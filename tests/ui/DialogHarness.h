// A real messenger on the Qt user-interface thread with recording views, a
// settings file in a folder of its own, and the UiContext the dialogs take.
#pragma once

#include "contacts/CSettingsStore.h"
#include "app/CMessenger.h"
#include "support/FakeConversations.h"
#include "support/FakeMainView.h"
#include "support/FakeUserFeedback.h"
#include "ui/QtDispatcher.h"
#include "ui/UiContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

namespace corvid::test {

class DialogHarness {
  public:
    explicit DialogHarness(CTextTable texts = {}, ServerOverrides runServers = {})
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-dialogs-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          conversations_(dispatcher_) {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "app");
        paths_ = AppPaths{home_ / "app", home_, home_};
        settingsStore_ = std::make_unique<CSettingsStore>(paths_.SettingsFile(), "1234");
        messenger_ = std::make_unique<CMessenger>(
            MessengerContext{dispatcher_, dispatcher_, view_, conversations_, feedback_, launcher_,
                             paths_.assetRoot, paths_.DataFolder(), {}, nullptr, runServers},
            std::move(texts));
        messenger_->SetSettings(settingsStore_->LoadSettings(messenger_->Texts()));
        ui_ = std::make_unique<UiContext>(
            UiContext{*messenger_, dispatcher_, *settingsStore_, paths_, nullptr});
    }
    ~DialogHarness() {
        ui_.reset();
        messenger_.reset();
        std::filesystem::remove_all(home_);
    }
    DialogHarness(const DialogHarness&) = delete;
    DialogHarness& operator=(const DialogHarness&) = delete;

    UiContext& Ui() { return *ui_; }
    CMessenger& Messenger() { return *messenger_; }
    CSettingsStore& Store() { return *settingsStore_; }
    // What another reader of the settings file finds there.
    CSettingsStore Reread() const { return CSettingsStore(paths_.SettingsFile(), "1234"); }
    const std::filesystem::path& Folder() const { return home_; }
    FakeUserFeedback& Feedback() { return feedback_; }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const ShownMessage& message : feedback_.Messages())
            texts.push_back(message.text);
        return texts;
    }
    // Runs the Qt event loop until the condition holds or ten seconds pass.
    static bool WaitFor(const std::function<bool()>& condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    void WriteAsset(const std::string& relative, const std::string& content) {
        std::filesystem::path file = paths_.assetRoot / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

  private:
    std::filesystem::path home_;
    AppPaths paths_;
    QtDispatcher dispatcher_;
    FakeUserFeedback feedback_;
    FakeMainView view_;
    FakeProcessLauncher launcher_;
    FakeConversations conversations_;
    std::unique_ptr<CSettingsStore> settingsStore_;
    std::unique_ptr<CMessenger> messenger_;
    std::unique_ptr<UiContext> ui_;
};

} // namespace corvid::test
