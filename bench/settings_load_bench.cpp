// Speed of a full settings load and save on a settings file of realistic size.
#include "platform/IniFile.h"
#include "settings/Settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A program folder whose settings file holds every key, three accounts and 1000 calls.
struct Folder
{
    QTemporaryDir dir;
    QString program = dir.filePath(QStringLiteral("veskara-phone"));

    Folder()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
        Settings s;
        s.Init(program);
        s.Save();
        for (int i = 1; i <= 3; ++i) {
            SipAccount a;
            a.domain = QStringLiteral("example%1.org").arg(i);
            a.username = QStringLiteral("user%1").arg(i);
            a.password = QStringLiteral("password%1").arg(i);
            a.rememberPassword = true;
            s.SaveAccount(i, a);
        }
        IniFile ini(s.iniFile);
        ini.beginBatch();
        for (int i = 0; i < 1000; ++i)
            ini.writeString(QStringLiteral("Calls"), QString::number(i),
                            QStringLiteral("+4930%1;Caller %1;1;1700000000;%2;info").arg(i).arg(i % 300));
        ini.writeString(QStringLiteral("Settings"), QStringLiteral("accountId"), QStringLiteral("1"));
        ini.commitBatch();
    }
};

void BM_SettingsInit(benchmark::State& state)
{
    Folder folder;
    for (auto _ : state) {
        Settings s;
        s.Init(folder.program);
        benchmark::DoNotOptimize(s.currentAccount.password);
    }
}
BENCHMARK(BM_SettingsInit)->Unit(benchmark::kMicrosecond);

// The same with the parsed copy out of date each time (the file is touched before each load).
void BM_SettingsInitUncached(benchmark::State& state)
{
    Folder folder;
    const QByteArray ini = QFile::encodeName(folder.dir.filePath(QStringLiteral("veskara-phone.ini")));
    for (auto _ : state) {
        state.PauseTiming();
        ::utimensat(AT_FDCWD, ini.constData(), nullptr, 0);
        state.ResumeTiming();
        Settings s;
        s.Init(folder.program);
        benchmark::DoNotOptimize(s.currentAccount.password);
    }
}
BENCHMARK(BM_SettingsInitUncached)->Unit(benchmark::kMicrosecond);

void BM_SettingsSave(benchmark::State& state)
{
    Folder folder;
    Settings s;
    s.Init(folder.program);
    int n = 0;
    for (auto _ : state) {
        s.mainX = ++n; // a real change, so each save writes the file
        s.Save();
    }
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);

void BM_ReadAllCalls(benchmark::State& state)
{
    Folder folder;
    const QString ini = folder.dir.filePath(QStringLiteral("veskara-phone.ini"));
    for (auto _ : state) {
        const IniFile file(ini);
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(file.readString(QStringLiteral("Calls"), QString::number(i)));
    }
}
BENCHMARK(BM_ReadAllCalls)->Unit(benchmark::kMicrosecond);

} // namespace
