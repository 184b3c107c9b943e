// Ten thousand contacts: loading the contacts page from "Contacts.xml" (read, listed, sorted by
// name) and one keystroke in its filter box. Targets: load under 50 ms, keystroke under 10 ms.
#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/Contacts.h"
#include "contacts/ContactsFile.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "contacts_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication instance(argc, argv);
    return instance;
}

// A data folder holding a contacts file of count contacts with every field set.
std::unique_ptr<QTemporaryDir> ContactsFolder(int count)
{
    auto dir = std::make_unique<QTemporaryDir>();
    std::vector<ContactEntry> contacts(static_cast<size_t>(count));
    std::vector<const ContactEntry*> listed;
    for (int i = 0; i < count; ++i) {
        ContactEntry& c = contacts[size_t(i)];
        const int scrambled = (i * 7919) % count;
        c.firstname = QStringLiteral("First%1").arg(scrambled);
        c.lastname = QStringLiteral("Last%1").arg(i);
        c.name = c.firstname + u' ' + c.lastname;
        c.number = QStringLiteral("+4930%1").arg(1000000 + scrambled);
        c.phone = c.number;
        c.email = QStringLiteral("user%1@example.org").arg(i);
        c.city = QStringLiteral("Berlin");
        c.info = QStringLiteral("Idle");
        c.starred = i % 50 == 0;
        c.presence = i % 3 == 0;
        listed.push_back(&c);
    }
    ContactsFile::Write(dir->filePath(QStringLiteral("Contacts.xml")), listed);
    appSettings.dataDir = dir->path() + u'/';
    return dir;
}

std::unique_ptr<Contacts> OpenPage()
{
    auto page = std::make_unique<Contacts>(nullptr);
    page->resize(400, 500);
    page->list->sortColumn = 0;
    page->list->sortAscending = true;
    page->OnInitDialog();
    return page;
}

void BM_LoadTenThousandContacts(benchmark::State& state)
{
    app();
    const auto folder = ContactsFolder(10000);
    for (auto _ : state) {
        auto page = OpenPage();
        benchmark::DoNotOptimize(page.get());
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}

// One keystroke in the filter box, drawn: range 0 types the fourth character of a filter
// (the list narrows), range 1 takes it back (the list widens again and its rows are sorted in).
void BM_FilterKeystroke(benchmark::State& state)
{
    app();
    const auto folder = ContactsFolder(10000);
    auto page = OpenPage();
    page->show();
    QCoreApplication::processEvents();
    const bool widen = state.range(0) == 1;
    const QString shorter = QStringLiteral("rst");
    const QString longer = QStringLiteral("rst1");
    page->filterBox->setText(widen ? longer : shorter);
    for (auto _ : state) {
        page->filterBox->setText(widen ? shorter : longer);
        page->list->viewport()->repaint();
        state.PauseTiming();
        page->filterBox->setText(widen ? longer : shorter);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_LoadTenThousandContacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
