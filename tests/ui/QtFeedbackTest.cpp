// The message boxes of the core: what Enter answers to a Yes/No question.
#include "ui/QtFeedback.h"

#include "ui/CSoundPlayer.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace corvid {
namespace {

// Asks the question and presses Enter in the box; returns the answer.
bool EnterAnswers(QtFeedback& feedback, std::optional<DefaultAnswer> preferred) {
    bool pressed = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        pressed = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    const bool yes = preferred ? feedback.AskYesNo("Join?", "AIM", *preferred)
                               : feedback.AskYesNo("Join?", "AIM");
    EXPECT_TRUE(pressed) << "the box came up";
    return yes;
}

TEST(QtFeedbackTest, EnterAnswersTheQuestionsDefault) {
    CSoundPlayer sounds(QString{});
    QtFeedback feedback(nullptr, sounds);
    EXPECT_TRUE(EnterAnswers(feedback, std::nullopt)) << "Yes unless told otherwise";
    EXPECT_TRUE(EnterAnswers(feedback, DefaultAnswer::Yes));
    EXPECT_FALSE(EnterAnswers(feedback, DefaultAnswer::No));
}

} // namespace
} // namespace corvid
