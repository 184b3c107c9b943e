// The call-log tab over a real settings file: the ring listed newest first across its wrap,
// calls logged and completed by their Call-ID (also across a filter change), the stored form
// read back, deleting, the column widths, the time texts and the export files' bytes.
#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/CallLogModel.h"
#include "contacts/CallLogStorage.h"
#include "contacts/Calls.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "sip/SipTypes.h"
#include "tests/support/ProgramFolders.h"
#include "windows/MessagesDlg.h"

#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the call-log page against a real settings file in a temporary folder. A test first seeds
// numbered entries and the ring position with Store, then builds the page, which reads them while
// it is being set up, so seeding has to come first. Calls are then added and completed through the
// page, and each result is checked twice: in the list as the user sees it and in the file read
// afresh. The settings object, the message box observer and the export path provider are shared by
// all tests, so the fixture sets or clears them around each one. The export fixture at the end
// builds on this one.
class CallLogTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        siptest::UseProgramFolders(root);
        // The settings object outlives each test, so it is replaced before Init. Otherwise an
        // account domain or a disabled video flag set by one test would still hold in the next.
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
    }

    void TearDown() override
    {
        // Both callbacks are static and may hold references to a test's local variables, such as
        // the list of box texts, so they must not survive the test that set them.
        MessageBox::setObserver({});
        Calls::SetExportPathProvider({});
    }

    // Writes "Calls" keys (and callsLastKey when not -2) before the page is made.
    void Store(const std::map<int, QString>& values, int lastKey = -2)
    {
        IniFile ini(appSettings.iniFile);
        // The entries and the ring position are committed together, so one check covers up to 1000
        // writes. A failed assertion leaves only this helper, and the calling test still runs on.
        ini.beginBatch();
        for (const auto& [key, value] : values)
            ini.writeString(QStringLiteral("Calls"), QString::number(key), value);
        // With -2 the key stays absent from the file, which is a case of its own: the loader then
        // has to find the end of the ring by itself.
        if (lastKey != -2)
            ini.writeString(QStringLiteral("Settings"), QStringLiteral("callsLastKey"), QString::number(lastKey));
        ASSERT_TRUE(ini.commitBatch());
    }

    QString Stored(int key) const
    {
        // A new IniFile is opened for each read, so the answer comes from the file and not from
        // anything the page holds in memory.
        return IniFile(appSettings.iniFile).readString(QStringLiteral("Calls"), QString::number(key));
    }
    QString StoredLastKey() const
    {
        return IniFile(appSettings.iniFile).readString(QStringLiteral("Settings"), QStringLiteral("callsLastKey"));
    }
    // Counts keys, not calls: a deleted entry keeps its key with the value "null" and is still
    // counted.
    int StoredEntries() const { return IniFile(appSettings.iniFile).keys(QStringLiteral("Calls")).size(); }

    // The sort order is set before OnInitDialog, so the entries are already loaded under it. With
    // false the list keeps the order in which the loader delivers them, which lets a test check
    // that order by itself.
    std::unique_ptr<Calls> Page(bool sortedByTime = true)
    {
        auto page = std::make_unique<Calls>(nullptr);
        if (sortedByTime) {
            page->list->sortColumn = CallLogModel::TimeColumn;
            page->list->sortAscending = false;
            page->list->SortColumn(page->list->sortColumn, page->list->sortAscending);
        }
        page->OnInitDialog();
        page->resize(600, 400);
        return page;
    }

    // The keys of the listed entries, top to bottom.
    static std::vector<int> ListedKeys(const Calls& page)
    {
        // Walks the model the view shows, not the page's own, and maps each row back to its entry.
        // The result therefore follows the current sorting and leaves out rows the filter hides.
        std::vector<int> keys;
        const QAbstractItemModel* shown = page.list->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            keys.push_back(page.model->Entry(page.list->SourceRow(shown->index(row, 0)))->key);
        return keys;
    }

    // A file that cannot be opened gives an empty array, just like an empty file, so compare the
    // result with bytes that are not empty.
    static QByteArray FileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
};

// Builds the stored form: number, name, type, time, duration and info, split by semicolons.
// Value("1", "a", 0, 100) gives "1;a;0;100;0;". Nothing is encoded here, so the texts passed in
// must not contain a semicolon, a line break or a percent sign followed by a digit.
QString Value(const char* number, const char* name, int type, qint64 time, int duration = 0, const char* info = "")
{
    return QStringLiteral("%1;%2;%3;%4;%5;%6").arg(QString::fromUtf8(number), QString::fromUtf8(name)).arg(type).arg(time).arg(duration).arg(QString::fromUtf8(info));
}

TEST_F(CallLogTab, ListsTheRingNewestFirstAcrossItsWrap)
{
    // Key 3 is the oldest, times rise to 999 and on from 0 to 2, the newest.
    std::map<int, QString> values;
    for (int key = 0; key < 1000; ++key) {
        // Key 3 gets 1700000000 and key 999 gets 996 minutes more. Keys 0, 1 and 2 go on with 997,
        // 998 and 999 minutes, so the times rise without a gap across the wrap.
        const qint64 time = 1700000000 + (key >= 3 ? key - 3 : 997 + key) * 60;
        values[key] = Value("200", "Ring", 1, time, 1, "Call Ended");
    }
    Store(values, 2);
    // Counting down from the last key 2 reaches 0, goes on at 999 and ends at 3, the key that the
    // next call would overwrite.
    std::vector<int> expected{2, 1, 0};
    for (int key = 999; key >= 3; --key)
        expected.push_back(key);
    // The loader's walk back through the ring and the sort by time must agree. Checking both shows
    // that the order does not depend on the sort hiding a wrong walk.
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted by time" : "in loading order");
        auto page = Page(sorted);
        EXPECT_EQ(ListedKeys(*page), expected);
        EXPECT_EQ(page->lastKey, 2);
        // With true the answer is the last used key itself. A new call moves on from it, as the
        // next test shows with 9 going to 10.
        EXPECT_EQ(page->NextCallKey(true), 2);
    }

    // A click on the time column sorts by the start time, oldest first.
    auto page = Page();
    // No column counts as sorted now, so the click below is a first click on the time column and
    // not a second one on a column already in use.
    page->list->sortColumn = -1;
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QHeaderView* head = page->list->header();
    // A header gets its mouse events through its viewport, and sectionViewportPosition takes
    // horizontal scrolling into account. The point is the middle of section 2, well away from the
    // edges, where a press would start a resize.
    QTest::mouseClick(head->viewport(), Qt::LeftButton, {},
                      QPoint(head->sectionViewportPosition(2) + head->sectionSize(2) / 2, head->height() / 2));
    const std::vector<int> ascending = ListedKeys(*page);
    // Stops the test on a wrong size, because front and back of an empty vector are undefined.
    ASSERT_EQ(ascending.size(), 1000u);
    EXPECT_EQ(ascending.front(), 3);
    EXPECT_EQ(ascending.back(), 2);
}

TEST_F(CallLogTab, KeysSkipHolesAndWrap)
{
    struct Case {
        const char* name;
        std::map<int, QString> values;
        int lastKey;
        std::vector<int> listed;
        // The key the new call must take: one after the last key in use, with 999 followed by 0.
        // In the first case keys 0 and 1 are read, key 2 is missing, and so the new call fills 2
        // although 3 exists.
        int nextKey;
    } cases[] = {
        {"no callsLastKey: the loader stops at the first missing key", {{0, Value("1", "a", 0, 100)}, {1, Value("2", "b", 0, 200)}, {3, Value("4", "d", 0, 300)}}, -2, {1, 0}, 2},
        {"holes and null below callsLastKey are skipped", {{0, Value("1", "a", 0, 100)}, {5, QStringLiteral("null")}, {7, Value("8", "h", 0, 200)}, {9, Value("9", "i", 0, 300)}}, 9, {9, 7, 0}, 10},
        {"callsLastKey 999 goes on at 0", {{999, Value("1", "a", 0, 100)}}, 999, {999}, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one settings file and Store only adds keys, so the entries and the ring
        // position of the case before must go first.
        IniFile(appSettings.iniFile).deleteSection(QStringLiteral("Calls"));
        IniFile(appSettings.iniFile).deleteKey(QStringLiteral("Settings"), QStringLiteral("callsLastKey"));
        Store(c.values, c.lastKey);
        auto page = Page();
        EXPECT_EQ(ListedKeys(*page), c.listed);
        page->AddCall(QStringLiteral("sip:300@example.org"), QStringLiteral("New"), 0, QStringLiteral("id-new"));
        EXPECT_EQ(StoredLastKey(), QString::number(c.nextKey));
        // Only the fields up to the type are compared, since the start time that follows is taken
        // from the clock.
        EXPECT_TRUE(Stored(c.nextKey).startsWith(QLatin1String("300@example.org;New;0;"))) << Stored(c.nextKey).toStdString();
        EXPECT_EQ(ListedKeys(*page).front(), c.nextKey) << "a new call is listed on top";
    }
}

TEST_F(CallLogTab, ANewEntryThatCannotBeWrittenIsReportedAndStillListed)
{
    Store({{0, Value("1", "a", 0, 100)}}, 0);
    auto page = Page();
    const QByteArray before = FileBytes(appSettings.iniFile);
    // A read-only file makes the write fail while the page can still read it. The bytes taken just
    // before show afterwards that nothing was changed in part.
    ASSERT_TRUE(QFile::setPermissions(appSettings.iniFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QStringList logged;
    Log::setSink([&](int, const char*, const QString& text) { logged << text; });
    page->AddCall(QStringLiteral("sip:301@example.org"), QStringLiteral("New"), 1, QStringLiteral("id-ro"));
    // The sink refers to the local list, so it is removed before that list goes out of scope.
    Log::setSink(nullptr);
    // Makes the file writable again, since some platforms refuse to delete a read-only file when
    // the temporary folder is removed.
    QFile::setPermissions(appSettings.iniFile, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(FileBytes(appSettings.iniFile), before);
    // The entry and the ring position are reported separately, so a failure of either can be told
    // from the log. The entry is number 1 because the last key was 0.
    EXPECT_FALSE(logged.filter(QStringLiteral("Call-log entry 1 not written")).isEmpty()) << qPrintable(logged.join(u'\n'));
    EXPECT_FALSE(logged.filter(QStringLiteral("callsLastKey not written")).isEmpty()) << qPrintable(logged.join(u'\n'));
    EXPECT_EQ(ListedKeys(*page).front(), 1) << "the list keeps the call";
    EXPECT_GE(page->FindCallItem(QStringLiteral("id-ro")), 0) << "and finds it by its Call-ID";
}

TEST_F(CallLogTab, NumbersAsLoggedFromTheirAddresses)
{
    appSettings.currentAccount.domain = QStringLiteral("pbx.example");
    appSettings.currentAccount.dialingPrefix = QStringLiteral("0");
    struct Case {
        const char* address;
        int type;
        const char* number;   // nullptr: nothing logged
    } cases[] = {
        {"sip:200@pbx.example", 1, "200"},
        {"\"Bob\" <sip:200@other.example>", 1, "200@other.example"},
        {"sip:200@pbx.example;transport=tcp", 1, "200@pbx.example;transport=tcp"},
        {"sip:pbx.example", 1, "pbx.example"},
        {"200", 1, "200"},
        {"sip:0301234@pbx.example", 0, "301234"},   // our own prefix goes from what we dialled
        {"sip:0301234@pbx.example", 1, "0301234"},  // a caller's number stays as it came
        {"sip:0301234@pbx.example", 2, "0301234"},
        {"", 1, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto page = Page();
        // The file is not emptied between cases, so each call needs its own Call-ID. A repeated
        // one would update the earlier entry instead of adding one.
        const QString id = QStringLiteral("call-%1").arg(n++);
        const int before = StoredEntries();
        page->AddCall(QString::fromUtf8(c.address), QStringLiteral("Name"), c.type, id);
        if (!c.number) {
            EXPECT_EQ(StoredEntries(), before);
            continue;
        }
        const int row = page->FindCallItem(id);
        // A negative row means that the call was not found, and such a row must not be passed on
        // to Entry.
        ASSERT_GE(row, 0);
        EXPECT_EQ(page->model->Entry(row)->number.toStdString(), c.number);
        EXPECT_TRUE(Stored(page->model->Entry(row)->key).startsWith(CallLog::EncodeField(QString::fromUtf8(c.number)) + u';'));
    }
}

TEST_F(CallLogTab, ACallKeepsOneEntryThroughItsStatesAndAFilterChange)
{
    auto page = Page();
    const QString id = QStringLiteral("a84b4c76e66710@pc33.example");
    page->AddCall(QStringLiteral("sip:201@127.0.0.1"), QStringLiteral("Carol"), 1, id);
    page->AddCall(QStringLiteral("sip:201@127.0.0.1"), QStringLiteral("Carol"), 1, id);   // a later state
    // The second AddCall carries the same Call-ID, so it updates the first entry and takes no new
    // key.
    ASSERT_EQ(StoredEntries(), 1);

    // The user filters the list (which is read again from the file) while the call is up.
    page->filterBox->setText(QStringLiteral("nobody"));
    EXPECT_EQ(page->list->model()->rowCount(), 0);
    // The filter ignores case: "car" finds Carol.
    page->filterBox->setText(QStringLiteral("car"));
    EXPECT_EQ(page->list->model()->rowCount(), 1);

    // The call ends unanswered: its own entry becomes missed and gets its end.
    page->AddCall(QStringLiteral("201"), QStringLiteral("Carol"), 2, id);
    page->SetDuration(0, id);
    page->SetInfo(QStringLiteral("Canceled"), id);
    EXPECT_EQ(StoredEntries(), 1);
    // The later state gave the number as plain 201, yet the entry keeps the address it was first
    // logged with. Only the type moves from 1 to 2. The section call takes fields 0 to 2, both
    // included.
    EXPECT_EQ(Stored(0).section(u';', 0, 2), QStringLiteral("201@127.0.0.1;Carol;2"));
    EXPECT_TRUE(Stored(0).endsWith(QLatin1String(";0;Canceled"))) << Stored(0).toStdString();
    EXPECT_TRUE(page->filterBox->text().isEmpty()) << "finding the call shows the whole list";

    // An unknown Call-ID completes nothing; an empty one matches no entry read from the file.
    page->SetInfo(QStringLiteral("Other"), QStringLiteral("unknown"));
    // The stored form has no field for a Call-ID, so an entry read back may have none. An empty id
    // compared plainly would match such an entry and overwrite its reason.
    page->LoadCalls();
    page->SetInfo(QStringLiteral("Other"), QString());
    EXPECT_TRUE(Stored(0).endsWith(QLatin1String(";Canceled")));
    page->AddCall(QStringLiteral("sip:207@127.0.0.1"), QStringLiteral("No id yet"), 0, QString());
    EXPECT_EQ(StoredEntries(), 1) << "a call without its Call-ID waits for its next state";
}

TEST_F(CallLogTab, CallsWithoutAnyTabAreLoggedAtTheirEnd)
{
    // The page is not handed to MessagesDlg, but it must exist: the entries checked below come
    // from OnCallEnded reaching the open call log by itself.
    auto page = Page();
    MessagesDlg messages;
    struct Case {
        sip::CallRole role;
        qint64 connectedMs;
        int status;
        const char* text;
        // nullptr means that the ended call must leave no entry at all. The loop has nothing to
        // look up then, and the count after it proves the case.
        const char* stored;
    } cases[] = {
        {sip::CallRole::Uas, 0, 486, "Busy Here", "205;Dan;2;"},   // refused here before any tab: missed
        {sip::CallRole::Uas, 2600, 200, "OK", nullptr},            // never logged before: nothing to complete
    };
    int n = 0;
    for (const Case& c : cases) {
        sip::CallInfo info;
        info.id = 3;
        info.role = c.role;
        info.state = sip::CallState::Disconnected;
        // The loop counter serves as the stored key too. That works because the log starts empty
        // and the first case takes key 0.
        info.callId = QStringLiteral("no-tab-%1").arg(n);
        info.remoteInfo = QStringLiteral("\"Dan\" <sip:205@127.0.0.1>");
        info.connectDurationMs = c.connectedMs;
        info.lastStatus = c.status;
        info.lastStatusText = QString::fromLatin1(c.text);
        messages.OnCallEnded(info, nullptr);
        if (c.stored) {
            EXPECT_TRUE(Stored(n).startsWith(QLatin1String(c.stored))) << Stored(n).toStdString();
            EXPECT_TRUE(Stored(n).endsWith(QStringLiteral(";0;") + QString::fromLatin1(c.text))) << Stored(n).toStdString();
        }
        ++n;
    }
    EXPECT_EQ(StoredEntries(), 1);

    // A call logged while it was up gets its rounded length and reason at its end.
    page->AddCall(QStringLiteral("sip:206@127.0.0.1"), QStringLiteral("Fay"), 1, QStringLiteral("up"));
    sip::CallInfo info;
    info.role = sip::CallRole::Uas;
    info.state = sip::CallState::Disconnected;
    info.callId = QStringLiteral("up");
    info.remoteInfo = QStringLiteral("sip:206@127.0.0.1");
    info.connectDurationMs = 2600;
    info.lastStatus = 200;
    messages.OnCallEnded(info, nullptr);
    // 2600 ms are stored as 3 seconds. The name and type stay as AddCall logged them, and the
    // reason only has to be non-empty, since no status text was given. The entry has key 1 because
    // the refused call took key 0.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^206@127\\.0\\.0\\.1;Fay;1;\\d+;3;.+$")).match(Stored(1)).hasMatch()) << Stored(1).toStdString();
}

TEST_F(CallLogTab, RemoteTextsCannotForgeFieldsOrLines)
{
    // The name holds what the file format itself uses: semicolons, a percent sign, a line break
    // and a section header. Written raw, it could pass for other fields or start a new section.
    const QString name = QStringLiteral("Mallory;2;0;0;x 100% \r\n[Settings]");
    {
        // This page is gone at the end of the block, so the second page can know the entry only
        // from the file.
        auto page = Page();
        page->AddCall(QStringLiteral("sip:666@127.0.0.1"), name, 1, QStringLiteral("id1"));
        page->SetInfo(QStringLiteral("Busy;Here\n"), QStringLiteral("id1"));
    }
    // Six fields need exactly five semicolons. The four in the name and the one in the reason
    // would make ten if they were written as they are.
    EXPECT_EQ(Stored(0).count(u';'), 5) << Stored(0).toStdString();
    EXPECT_FALSE(IniFile(appSettings.iniFile).sectionExists(QStringLiteral("Settings]")));
    auto page = Page();
    ASSERT_EQ(page->model->rowCount(), 1);
    // The encoding has to be fully reversible: the percent sign, the space before the line break
    // and the line break itself all come back.
    EXPECT_EQ(page->model->Entry(0)->name, name);
    EXPECT_EQ(page->model->Entry(0)->info, QStringLiteral("Busy;Here\n"));
    EXPECT_EQ(page->model->Entry(0)->type, 1);
}

TEST_F(CallLogTab, DeleteWritesNullForEverySelectedEntry)
{
    Store({{0, Value("1", "a", 0, 100)}, {1, Value("2", "b", 1, 200)}, {2, Value("3", "c", 2, 300)}, {3, Value("4", "d", 2, 400)}}, 3);
    auto page = Page();
    QItemSelectionModel* selection = page->list->selectionModel();
    // The list shows keys 3, 2, 1, 0 from the top, so rows 0, 1 and 3 are keys 3, 2 and 0. The gap
    // in the selection shows that rows are not mixed up while others are being removed.
    for (int row : {0, 1, 3})
        selection->select(page->list->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    page->OnDelete();
    EXPECT_EQ(ListedKeys(*page), (std::vector<int>{1}));
    for (int key : {0, 2, 3})
        EXPECT_EQ(Stored(key), QStringLiteral("null")) << key;
    // Changing the filter reads the list from the file again, so this shows that the "null" values
    // are skipped on loading too.
    page->filterBox->setText(QStringLiteral("x"));
    page->filterBox->clear();
    EXPECT_EQ(ListedKeys(*page), (std::vector<int>{1}));
    page->OnDelete();   // nothing selected: nothing happens
    EXPECT_EQ(Stored(1), Value("2", "b", 1, 200));
}

TEST_F(CallLogTab, MenuGreysCommandsWithoutSelectionAndFollowsTheSettings)
{
    Store({{0, Value("1", "a", 0, 100)}}, 0);
    // Settings are looked at when the menu is built, and with video disabled the names expected
    // below hold no video command.
    appSettings.disableVideo = true;
    auto page = Page();
    // The caller owns the menu. It is declared after the page and so destroyed first, which avoids
    // a second delete should the menu be a child of the page.
    std::unique_ptr<QMenu> menu(page->BuildContextMenu());
    QStringList names;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) {
            names << action->objectName();
            // Export works on the whole log and needs no selection, while the other commands act
            // on selected entries.
            EXPECT_EQ(action->isEnabled(), action->objectName() == QLatin1String("callsMenuExport")) << action->objectName().toStdString();
        }
    EXPECT_EQ(names, (QStringList{"callsMenuCall", "callsMenuMessage", "callsMenuCopy", "callsMenuDelete", "callsMenuExport"}));
    page->list->selectionModel()->select(page->list->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The enabled states are fixed when the menu is built, so a new selection needs a new menu.
    menu.reset(page->BuildContextMenu());
    for (QAction* action : menu->actions())
        EXPECT_TRUE(action->isSeparator() || action->isEnabled()) << action->objectName().toStdString();
}

TEST_F(CallLogTab, EscapeInTheFilterBoxEmptiesItAndGoesNoFurther)
{
    Store({{0, Value("1", "alpha", 0, 100)}, {1, Value("2", "beta", 0, 200)}}, 1);
    QWidget window;
    // The page is a child of the window, which deletes it. It needs this parent because Escape is
    // meant to act on the window around the page.
    auto* page = new Calls(&window);
    page->OnInitDialog();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    page->filterBox->setFocus();
    QTest::keyClicks(page->filterBox, QStringLiteral("alp"));
    EXPECT_EQ(page->list->model()->rowCount(), 1);
    QTest::keyClick(page->filterBox, Qt::Key_Escape);
    EXPECT_TRUE(page->filterBox->text().isEmpty());
    EXPECT_EQ(page->list->model()->rowCount(), 2);
    // The box is empty by now, and Escape must still stop here. Otherwise pressing it once too
    // often while clearing the filter would hide the window.
    QTest::keyClick(page->filterBox, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible()) << "Escape in the filter box never hides the window";
    page->list->setFocus();
    QTest::keyClick(page->list, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible()) << "Escape elsewhere on the page does";
}

TEST_F(CallLogTab, ColumnWidthsFromTheSettingsAndStoredWhenChanged)
{
    // Only column 1 is given a width. The other sizes below are those used when the settings hold
    // none.
    appSettings.callsWidth1 = 222;
    auto page = Page();
    QHeaderView* head = page->list->header();
    EXPECT_EQ(head->sectionSize(0), 160);
    EXPECT_EQ(head->sectionSize(1), 222);
    EXPECT_EQ(head->sectionSize(2), 135);
    EXPECT_EQ(head->sectionSize(3), 70);
    EXPECT_EQ(head->sectionSize(4), 120);
    head->resizeSection(4, 77);
    // The new width reaches the settings object at once, without a call to Save.
    EXPECT_EQ(appSettings.callsWidth4, 77);
}

TEST_F(CallLogTab, TimeTextsShowTheDateOnlyForOtherDays)
{
    // The time is local, in the middle of the afternoon, so an hour earlier is still the 26th and
    // 86400 seconds earlier is the 25th.
    const qint64 now = QDateTime(QDate(2026, 12, 26), QTime(15, 0)).toSecsSinceEpoch();
    const QString today = FormatCallTime(now - 3600, now);
    const QString yesterday = FormatCallTime(now - 86400, now);
    EXPECT_FALSE(today.isEmpty());
    EXPECT_GT(yesterday.size(), today.size()) << yesterday.toStdString() << " / " << today.toStdString();
    EXPECT_TRUE(yesterday.contains(QLatin1String("25"))) << yesterday.toStdString();
    // 4102444800 is more than 2147483647, the largest signed 32-bit value, so a time cut to 32
    // bits would fail here.
    EXPECT_FALSE(FormatCallTime(4102444800LL, now).isEmpty()) << "times past 2038";
}

TEST_F(CallLogTab, SavingTheSettingsKeepsTheRingPosition)
{
    Store({{0, Value("1", "a", 0, 100)}}, 0);
    auto page = Page();
    page->AddCall(QStringLiteral("sip:2@h"), QStringLiteral("b"), 0, QStringLiteral("x"));
    // Adding the call moved the position in the file from 0 to 1. If Save wrote back an older 0,
    // the next call would take key 1 again and overwrite this one.
    ASSERT_TRUE(appSettings.Save());
    EXPECT_EQ(StoredLastKey(), QStringLiteral("1"));
}

// Starts each export test with three stored entries and an open page, and replaces the choice of a
// file by a fixed path.
class CallLogExport : public CallLogTab {
protected:
    void SetUp() override
    {
        CallLogTab::SetUp();
        // The entries cover a comma, quotation marks and a time past 32 bits, and one each of the
        // types 1, 0 and 2, which are exported as in, out and miss.
        Store({{0, Value("200", "Smith, John", 1, 1700000000, 65, "Call Ended")},
               {1, Value("sip:b@h", "Say \"hi\"", 0, 1700000100, 0, "Busy Here")},
               {2, Value("300", "Miss", 2, 4102444800LL, 0, "Canceled")}}, 2);
        page = Page();
    }

    void Export(const QString& path, bool xml)
    {
        // The provider answers in place of a file dialog and reports the format through its
        // pointer. It must be set before OnExport asks, and it holds copies, so it stays valid
        // after this helper returns.
        Calls::SetExportPathProvider([path, xml](bool* asXml) {
            *asXml = xml;
            return path;
        });
        page->OnExport();
    }

    // A member of the derived fixture is destroyed before those of the base, so the page is gone
    // before the temporary folder is removed.
    std::unique_ptr<Calls> page;
};

TEST_F(CallLogExport, CsvInUtf8WithItsMarkAndEveryEntryWhateverTheFilter)
{
    page->filterBox->setText(QStringLiteral("smith"));
    ASSERT_EQ(page->list->model()->rowCount(), 1);
    const QString path = root.filePath(QStringLiteral("Calls"));
    Export(path, false);
    EXPECT_TRUE(page->filterBox->text().isEmpty());
    // The path had no extension, and ".csv" was added. The three leading bytes are the UTF-8 byte
    // order mark. A field with a comma or a quotation mark is put in quotes, with inner quotes
    // doubled.
    EXPECT_EQ(FileBytes(path + QStringLiteral(".csv")),
              QByteArray("\xEF\xBB\xBF"
                         "Type,Name,Number,Time,Duration,Info\n"
                         "miss,Miss,300,4102444800,0,Canceled\n"
                         "out,\"Say \"\"hi\"\"\",sip:b@h,1700000100,0,Busy Here\n"
                         "in,\"Smith, John\",200,1700000000,65,Call Ended\n"));
}

TEST_F(CallLogExport, XmlWithItsDeclarationLine)
{
    const QString path = root.filePath(QStringLiteral("log.xml"));
    Export(path, true);
    const QByteArray bytes = FileBytes(path);
    // Only the declaration ends in a carriage return and line feed; the root element follows
    // directly.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\"?>\r\n<calls>")) << bytes.left(60).toStdString();
    EXPECT_TRUE(bytes.contains("<call type=\"miss\" name=\"Miss\" number=\"300\" time=\"4102444800\" duration=\"0\" info=\"Canceled\" />"))
        << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<call type=\"in\" name=\"Smith, John\" number=\"200\" time=\"1700000000\" duration=\"65\" info=\"Call Ended\" />"));
    EXPECT_TRUE(bytes.contains("name=\"Say &quot;hi&quot;\""));
    EXPECT_LT(bytes.indexOf("type=\"miss\""), bytes.indexOf("type=\"out\"")) << "in list order";
}

TEST_F(CallLogExport, AFileThatCannotBeWrittenIsReported)
{
    QStringList boxes;
    MessageBox::setObserver([&boxes](const QString& text) { boxes << text; });
    for (bool xml : {false, true}) {
        boxes.clear();
        // The answer is set in advance, before the export brings up its box.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        // The folder does not exist, so opening the file fails. The path already has its
        // extension, so the box must name it unchanged.
        const QString path = root.filePath(QStringLiteral("no-such-folder/Calls.") + (xml ? "xml" : "csv"));
        Export(path, xml);
        ASSERT_EQ(boxes.size(), 1) << xml;
        EXPECT_TRUE(boxes.first().contains(path)) << boxes.first().toStdString();
    }
    // This Linux device opens normally and refuses every write as if the disk were full. Buffered
    // data may fail only when flushed, so success must not be reported before that.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        QString error;
        EXPECT_FALSE(page->ExportCalls(QStringLiteral("/dev/full"), false, &error)) << "a full disk is not success";
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
