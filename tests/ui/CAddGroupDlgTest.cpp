#include "ui/CAddGroupDlg.h"

#include "DialogHarness.h"
#include "core/ItemKey.h"
#include "ui/CPictureButton.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace corvid {
namespace {

class CAddGroupDlgTest : public ::testing::Test {
  protected:
    // The dialog deletes itself once closed: tests hold it by a guarded pointer.
    QPointer<CAddGroupDlg> Open() {
        auto* dialog = new CAddGroupDlg(harness_.Ui(), nullptr);
        dialog->show();
        return dialog;
    }
    static void Add(CAddGroupDlg* dialog, const QString& name) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("name"), name);
        QTest::mouseClick(dialog->findChild<CPictureButton*>("ok"), Qt::LeftButton);
    }
    static void DeleteClosed() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool HasGroup(const std::string& name) {
        return harness_.Messenger().Store().Find(MakeItemKey(ServiceKind::Group, name)) != nullptr;
    }

    test::DialogHarness harness_;
};

TEST_F(CAddGroupDlgTest, CreatesTheGroupAndCloses) {
    QPointer<CAddGroupDlg> dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "Add Group");
    EXPECT_FALSE(dialog->isModal());
    QSignalSpy closed(dialog.data(), &CAddGroupDlg::closed);
    Add(dialog, "  Friends ");
    EXPECT_TRUE(HasGroup("Friends"));
    EXPECT_TRUE(harness_.Feedback().Messages().empty());
    EXPECT_EQ(closed.count(), 1);
    DeleteClosed();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(CAddGroupDlgTest, DuplicateOrEmptyNameIsRefusedAndTheDialogStaysOpen) {
    Add(Open(), "Friends");
    ASSERT_TRUE(HasGroup("friends"));

    QPointer<CAddGroupDlg> dialog = Open();
    QSignalSpy closed(dialog.data(), &CAddGroupDlg::closed);
    Add(dialog, "FRIENDS");
    dialog->findChild<QLineEdit*>("name")->clear();
    Add(dialog, "   ");
    DeleteClosed();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(harness_.MessageTexts(),
              (std::vector<std::string>{"Group name already exists, please choose another",
                                        "Empty Text"}));
    EXPECT_EQ(harness_.Feedback().Messages()[0].kind, MessageKind::Error);
    dialog->close();
}

TEST_F(CAddGroupDlgTest, ClosingAnyWayTellsOnce) {
    QPointer<CAddGroupDlg> byFrame = Open();
    QSignalSpy frameClosed(byFrame.data(), &CAddGroupDlg::closed);
    byFrame->close();
    QPointer<CAddGroupDlg> byEscape = Open();
    QSignalSpy escapeClosed(byEscape.data(), &CAddGroupDlg::closed);
    QTest::keyClick(byEscape->findChild<QLineEdit*>("name"), Qt::Key_Escape);
    EXPECT_EQ(frameClosed.count(), 1);
    EXPECT_EQ(escapeClosed.count(), 1);
    DeleteClosed();
    EXPECT_TRUE(byFrame.isNull());
    EXPECT_TRUE(byEscape.isNull());
}

} // namespace
} // namespace corvid
