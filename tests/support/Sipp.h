// Runs sipp on 127.0.0.1 with one of the scenarios of tests/e2e/scenarios, its @NAME@
// placeholders filled in. Its exit code says whether every check of the scenario held;
// the messages it saw are kept for the failure text.
#pragma once

#include "tests/support/SipPeer.h"

#include <QProcess>
#include <QTemporaryDir>

#include <map>

namespace siptest {

class Sipp {
public:
    /// Starts sipp. remote: "127.0.0.1:port" to call (UAC scenarios), empty to wait.
    Sipp(const QString& scenario, const std::map<QString, QString>& fills, const QString& remote = {},
         const QString& service = QStringLiteral("alice"))
    {
        QFile in(QStringLiteral(VESKARA_SOURCE_DIR "/tests/e2e/scenarios/") + scenario);
        in.open(QIODevice::ReadOnly);
        QString text = QString::fromUtf8(in.readAll());
        for (const auto& [name, value] : fills)
            text.replace(QLatin1Char('@') + name + QLatin1Char('@'), value);
        const QString path = dir.path() + QLatin1Char('/') + scenario;
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(text.toUtf8());
        out.close();
        port = freePort();
        QStringList args = {QStringLiteral("-sf"), path,
                            QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("-mi"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("-p"), QString::number(port),
                            QStringLiteral("-mp"), QString::number(freePort()),
                            QStringLiteral("-m"), QStringLiteral("1"),
                            QStringLiteral("-timeout"), QStringLiteral("20"),
                            QStringLiteral("-timeout_error"),
                            QStringLiteral("-nostdin"),
                            QStringLiteral("-trace_msg"), QStringLiteral("-message_file"), messages(),
                            QStringLiteral("-trace_err"), QStringLiteral("-error_file"), errors()};
        if (!remote.isEmpty())
            args << QStringLiteral("-s") << service << remote;
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(QStringLiteral("sipp"), args);
        proc.waitForStarted(5000);
        // sipp binds its port after it has read the scenario; a call sent earlier would
        // meet a closed port.
        waitUntil([this] { return proc.state() == QProcess::NotRunning || udpPortTaken(port); }, 10000);
        ready = proc.state() == QProcess::Running && udpPortTaken(port);
    }

    ~Sipp()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(3000);
        }
    }

    QString uri(const QString& user = QStringLiteral("sipp")) const
    {
        return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(port);
    }

    /// Waits (spinning the event loop) for sipp to end; its exit code, or -1 on time-out.
    int finish(int timeoutMs = 25000)
    {
        if (!waitUntil([this] { return proc.state() == QProcess::NotRunning; }, timeoutMs))
            return -1;
        return proc.exitCode();
    }

    /// What sipp saw and printed and why it failed, for the failure message.
    std::string report()
    {
        output += proc.readAll();
        auto read = [](const QString& p) {
            QFile f(p);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        return (read(errors()) + QStringLiteral("\n---- messages\n") + read(messages())
                + QStringLiteral("\n---- output\n") + QString::fromLocal8Bit(output))
            .toStdString();
    }

    QString messages() const { return dir.path() + QStringLiteral("/messages.log"); }
    QString errors() const { return dir.path() + QStringLiteral("/errors.log"); }

    QTemporaryDir dir;
    QProcess proc;
    QByteArray output; ///< what sipp printed so far
    int port = 0;
    bool ready = false; ///< sipp runs and listens on its port
};

} // namespace siptest
