// The transfer dialog: the listed contacts, the keypad, the number it hands over and the
// rule that only one is open.
#include "main/WindowHooks.h"
#include "windows/Transfer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Call {
    int action;
    QString number;
    int callId;
};

// Two global hooks replace the rest of the program: one supplies the contacts, the other records
// what the dialog hands over.
class TransferDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        messagesWindowHooks().callAction = [this](int action, const QString& number, int callId) {
            calls.push_back({action, number, callId});
            return true;
        };
        // Returns the list as it is when the dialog asks, whatever the flag, so a test fills
        // listed before opening.
        contactsHooks().listedContacts = [this](bool) { return listed; };
    }
    void TearDown() override
    {
        // A test may end with the dialog still open. It is deleted before the hooks that point
        // into this fixture are emptied.
        if (Transfer::current())
            delete Transfer::current();
        messagesWindowHooks().callAction = nullptr;
        contactsHooks().listedContacts = nullptr;
    }
    static QComboBox* box(Transfer* dlg) { return dlg->findChild<QComboBox*>(QStringLiteral("number")); }
    static void press(Transfer* dlg, const char* name)
    {
        QTest::mouseClick(dlg->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }

    std::vector<ContactsHooks::Listed> listed;
    std::vector<Call> calls;
};

} // namespace

TEST_F(TransferDialog, ListsStarredContactsAndHandsOverTheirNumber)
{
    // The last field is the star. As two contacts have one, Ann is left out and Bob moves to index
    // 0.
    listed = {{nullptr, "Ann", "100", false}, {nullptr, "Bob", "200", true}, {nullptr, "Cid", "300", true}};
    Transfer* dlg = ShowTransferDialog(nullptr, 0, -1, nullptr);
    QComboBox* numbers = box(dlg);
    ASSERT_EQ(numbers->count(), 2);
    EXPECT_EQ(numbers->itemText(0), "Bob");
    EXPECT_EQ(dlg->windowTitle(), "Call Transfer");
    numbers->setCurrentIndex(1);
    // The dialog may delete itself or just hide after OK; the guarded pointer turns null in the
    // first case, so both can be checked.
    QPointer<Transfer> alive(dlg);
    press(dlg, "ok");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, "300");  // the number, not the shown name
    EXPECT_EQ(calls[0].action, 0);
    QTest::qWait(0);
    EXPECT_TRUE(alive.isNull() || !alive->isVisible());
}

TEST_F(TransferDialog, WithoutStarsEveryContactAndTypedTextWins)
{
    listed = {{nullptr, "Ann", "100", false}, {nullptr, "Bob", "200", false}};
    // 3 and 7 are arbitrary to the dialog and must come out unchanged as action and call id.
    Transfer* dlg = ShowTransferDialog(nullptr, 3, 7, nullptr);
    QComboBox* numbers = box(dlg);
    EXPECT_EQ(numbers->count(), 2);
    numbers->setCurrentIndex(0);
    // Choosing Ann puts her name in the edit field. With the 5 behind it the text matches no
    // entry, so it is handed over as it stands instead of her number 200.
    QTest::keyClicks(numbers->lineEdit(), "5");
    press(dlg, "ok");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, "Ann5");
    EXPECT_EQ(calls[0].action, 3);
    EXPECT_EQ(calls[0].callId, 7);
}

TEST_F(TransferDialog, KeypadAppendsAndEmptyNumberKeepsItOpen)
{
    Transfer* dlg = ShowTransferDialog(nullptr, 2, -1, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Invite to Conference");
    press(dlg, "ok");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Transfer::current(), dlg);
    QLineEdit* edit = box(dlg)->lineEdit();
    edit->setText("9");
    // The cursor is put in front of the 9 to show that the keys add at the end and do not insert
    // at the cursor.
    edit->setCursorPosition(0);
    press(dlg, "key1");
    press(dlg, "key2");
    press(dlg, "keyHash");
    EXPECT_EQ(edit->text(), "912#");

    QPointer<Transfer> first(dlg);
    Transfer* second = ShowTransferDialog(nullptr, 1, -1, nullptr);
    // No events are processed in between, so the first dialog has to be deleted inside the second
    // call.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(Transfer::current(), second);
}
