// A throwaway program folder and XDG folders for tests of Settings and the accounts.
#pragma once

#include "Utf16File.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Redirects the folders that the environment names to a temporary root, so that a test can start
// Settings on files of its own. SetUp runs first; a test then writes an ini beside the program
// path with putIni, or leaves it out, and calls init. Calling init again acts as the next program
// start on the files left by the previous one.
class SettingsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without its
        // root.
        ASSERT_TRUE(root.isValid());
        for (const char* sub : {"bin", "config", "state", "home", "prefix/bin"})
            QDir(root.path()).mkpath(QLatin1String(sub));
        qputenv("HOME", QFile::encodeName(path(u"home"_qs)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(u"config"_qs)));
        qputenv("XDG_STATE_HOME", QFile::encodeName(path(u"state"_qs)));
        qputenv("VESKARA_INSTALL_DIR", QFile::encodeName(path(u"prefix/bin"_qs)));
    }

    QString path(const QString& relative) const { return root.filePath(relative); }
    QString program() const { return path(u"bin/veskara-phone"_qs); }
    QString portableIni() const { return path(u"bin/veskara-phone.ini"_qs); }

    void putFile(const QString& file, const QByteArray& bytes) const
    {
        // The file closes when f leaves scope, so the bytes are on disk before a following init
        // reads them.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void putIni(const QString& text) const { putFile(portableIni(), Utf16File(text)); }
    QByteArray fileBytes(const QString& file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    /// A fresh settings object initialised for the program in bin/.
    std::unique_ptr<Settings> init(const QString& programPath = {}) const
    {
        auto s = std::make_unique<Settings>();
        s->Init(programPath.isEmpty() ? program() : programPath);
        return s;
    }

    QTemporaryDir root;
};
