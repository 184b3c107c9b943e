// Settings: finding the program's files, creating or converting the settings file, and
// reading and writing the section "Settings".
#include "settings/Settings.h"

#include "platform/AppPaths.h"
#include "platform/Autostart.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "settings/SettingsKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Finds the program's files, and moves settings between the ini file and one global object. Init
// has to run first, since it computes the paths that ReadKeys, Save and ProgramFilePath rely on.
// It prepares the file before reading the keys, and reads the keys before choosing an account,
// because each step uses the result of the one before. Reading and saving walk the same table,
// SettingsKeys, so a key listed there takes part in both.
Settings appSettings;
qint64 startTime = 0;
bool iniCreated = false;

namespace {

const QString kSettingsSection = QStringLiteral("Settings");

// "veskara-phone" from ".../veskara-phone", "a.b" from ".../a.b.exe".
QString baseName(const QString& modulePath)
{
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and keeps the whole name.
    QString name = modulePath.mid(modulePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

// The installer's choice to start at log-on: a file under the install prefix holding a
// number, written by packaging.
bool installerAsksRunAtStartup()
{
    QFile file(AppPaths::installDataDir() + QStringLiteral("/RunAtSystemStartup"));
    // A missing or unreadable file counts as no.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LeadingNumber(QString::fromUtf8(file.read(64))) != 0;
}

void createOrConvertIniFile(const QString& iniFile)
{
    const QFileInfo info(iniFile);
    // An empty file is treated like a missing one. The isFile test keeps a folder of that name out
    // of this branch.
    if (!info.exists() || (info.isFile() && info.size() == 0)) {
        iniCreated = true;
        if (!IniFile::createWithSection(iniFile, kSettingsSection))
            Log::write(1, "global", QStringLiteral("Cannot create %1").arg(iniFile));
        return;
    }
    iniCreated = false;
    IniFile::convertToUtf16(iniFile);
}

} // namespace

QString Settings::AccountSection(int index)
{
    return index == -2 ? kSettingsSection : QStringLiteral("Account%1").arg(index);
}

// The account and the history vanish from view when the file cannot be used: the user must
// hear why.
QString Settings::IniProblem(const QString& path)
{
    // Each state but Loaded returns its own text, so the read-only test below applies just to a
    // file whose contents could be used. The "%1" is left for the caller to fill in.
    switch (IniFile(path).state()) {
    case IniFile::State::Unreadable:
        return QStringLiteral("The settings file %1 cannot be read. The program runs with default settings, and changes cannot be saved.");
    case IniFile::State::TooLarge:
    case IniFile::State::NotText:
        return QStringLiteral("The settings file %1 is damaged or too large. It is kept as %1.bad, and the program starts with default settings.");
    case IniFile::State::Missing:
        // Init has just tried to create it.
        return QStringLiteral("The settings file %1 cannot be created: its folder is read-only. The program runs with default settings, and changes cannot be saved.");
    case IniFile::State::Loaded:
        break;
    }
    if (IniFile::isReadOnly(path))
        return QStringLiteral("The settings file %1 is read-only. Changes are kept until the program ends, but cannot be saved.");
    return {};
}

void Settings::Init(const QString& modulePathOverride)
{
    accountId = 0;
    startTime = QDateTime::currentSecsSinceEpoch();
    hiddenMode = false;

    modulePath = modulePathOverride.isEmpty() ? AppPaths::programFilePath() : modulePathOverride;
    // The lower bound matters when the path has no slash: left(-1) would return the whole string,
    // and the file name would become the folder.
    programDir = modulePath.left(qMax<qsizetype>(0, modulePath.lastIndexOf(u'/')));
    const QString base = baseName(modulePath);
    const QString logName = base + QStringLiteral("_log.txt");
    const QString iniName = base + QStringLiteral(".ini");

    dataDir.clear();
    localDataDir.clear();
    const QString product = u'/' + AppPaths::productFolderName() + u'/';
    appDataDir = AppPaths::roamingDataDir() + product;
    localAppDataDir = AppPaths::localDataDir() + product;

    // This decides where everything goes. An installed program keeps settings in the roaming
    // folder and its log in the local one; any other copy keeps both beside itself. ReadKeys also
    // uses it for the recording folder.
    installed = AppPaths::sameFolder(programDir, AppPaths::installBinDir());
    if (installed) {
        QDir().mkpath(appDataDir);
        QDir().mkpath(localAppDataDir);
        dataDir = appDataDir;
        localDataDir = localAppDataDir;
    } else {
        dataDir = programDir + u'/';
        localDataDir = dataDir;
    }
    logFile = localDataDir + logName;
    iniFile = dataDir + iniName;

    IniFile::removeStaleTemporaries(iniFile);
    createOrConvertIniFile(iniFile);
    // Has to follow the attempt to create the file, because a file still missing here is reported
    // as one that could not be created.
    iniProblem = IniProblem(iniFile);
    // Limited to a newly created settings file, so that the installer's choice is not applied
    // again at every start over what the user has since chosen.
    if (iniCreated && installerAsksRunAtStartup())
        SetRunAtStartup(true, modulePath);

    // Has to come before the account is chosen, as enableLocalAccount is tested below.
    ReadKeys();

    IniFile ini(iniFile);
    const QString storedAccountId = ini.readString(kSettingsSection, QStringLiteral("accountId"));
    // An empty value means that no account was ever chosen, which differs from a stored "0". The
    // old single account is then tried, and if there is none accountId stays 0.
    if (storedAccountId.isEmpty()) {
        if (LoadAccount(-2, currentAccount)) {
            accountId = 1;
            ini.writeString(kSettingsSection, QStringLiteral("accountId"), QStringLiteral("1"));
        }
    } else {
        accountId = LeadingNumber(storedAccountId);
        // A stored 0 stands for the local account. When that is disabled, account 1 is tried
        // instead.
        if (accountId == 0 && !enableLocalAccount)
            accountId = 1;
        // A number whose account does not exist falls back to 0: with "3" stored and no account 3,
        // accountId ends as 0.
        if (accountId > 0 && !LoadAccount(accountId, currentAccount))
            accountId = 0;
    }
    LoadAccount(0, localAccount);
}

void Settings::ReadKeys()
{
    const QString recordingDefault =
        installed ? AppPaths::desktopDir() + QStringLiteral("/Recordings") : QStringLiteral("Recordings");
    const IniFile ini(iniFile);
    for (const SettingsKey& key : SettingsKeys()) {
        // Init reads this key itself, since it must tell an empty value from 0.
        if (key.name == u"accountId")
            continue;
        // Comparing member pointers picks out recordingPath, the one setting whose default depends
        // on whether the program is installed. A key without a default falls back to an empty
        // text.
        const auto* textField = std::get_if<QString Settings::*>(&key.field);
        const QString fallback = textField && *textField == &Settings::recordingPath
                                     ? recordingDefault
                                     : key.defaultValue.value_or(QStringView()).toString();
        ParseSettingsValue(*this, key, ini.readString(kSettingsSection, key.name.toString(), fallback));
    }
}

bool Settings::Save()
{
    IniFile ini(iniFile);
    ini.beginBatch();
    for (const SettingsKey& key : SettingsKeys())
        ini.writeString(kSettingsSection, key.name.toString(), FormatSettingsValue(*this, key));
    // The results of the single writes are not looked at; success is judged here, for the whole
    // batch.
    if (!ini.commitBatch()) {
        Log::write(1, "global", QStringLiteral("Settings not saved to %1").arg(iniFile));
        return false;
    }
    return true;
}

QString ProgramFilePath(const QString& name)
{
    // A file beside the program wins over the installed one. The returned path may name no
    // existing file, so callers must be ready for a failed open.
    const QString beside = QDir(appSettings.programDir).filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QDir(AppPaths::installDataDir()).filePath(name);
    return QFileInfo::exists(installed) ? installed : beside;
}
