// Runs Kamailio on a free port of 127.0.0.1 as registrar and proxy for the domain
// "veskara.test", from tests/data/sip_layer_kamailio.cfg, in a folder of its own.
#pragma once

#include "tests/support/SipPeer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace siptest {

// The constructor does the whole start and reports its outcome only through ready, which a test
// has to check before using registrar().
class Kamailio {
public:
    Kamailio()
    {
        QFile in(QStringLiteral(VESKARA_TEST_DATA_DIR "/sip_layer_kamailio.cfg"));
        in.open(QIODevice::ReadOnly);
        port = freePort();
        QString modules = QStringLiteral("/usr/lib/x86_64-linux-gnu/kamailio/modules/");
        // The first folder that exists wins; if none does, the path set above stays. The loop's
        // dir hides the member of that name, which is meant again after the loop.
        for (const QString& dir : {QStringLiteral("/usr/lib/x86_64-linux-gnu/kamailio/modules/"),
                                   QStringLiteral("/usr/lib/aarch64-linux-gnu/kamailio/modules/"),
                                   QStringLiteral("/usr/lib/kamailio/modules/")})
            if (QDir(dir).exists()) {
                modules = dir;
                break;
            }
        QString cfg = QString::fromUtf8(in.readAll());
        cfg.replace(QStringLiteral("@PORT@"), QString::number(port)).replace(QStringLiteral("@MODULES@"), modules);
        const QString path = dir.path() + QStringLiteral("/kamailio.cfg");
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(cfg.toUtf8());
        // Closing flushes the configuration to disk before the process starts and reads it.
        out.close();
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.setStandardOutputFile(dir.path() + QStringLiteral("/kamailio.log"));
        // -DD keeps the main process in the foreground, so proc stays attached to the server and
        // the destructor can stop it. -E sends its messages to stderr, which the merged channels
        // carry into kamailio.log.
        proc.start(QStringLiteral("kamailio"),
                   {QStringLiteral("-f"), path, QStringLiteral("-DD"), QStringLiteral("-E"),
                    QStringLiteral("-w"), dir.path(), QStringLiteral("-Y"), dir.path(),
                    QStringLiteral("-P"), dir.path() + QStringLiteral("/kamailio.pid")});
        // Listening once the port can no longer be bound.
        waitUntil([this] { return proc.state() == QProcess::NotRunning || udpPortTaken(port); }, 10000);
        // Both are tested again because the wait also ends on an exit or a timeout, and a taken
        // port alone could belong to another process.
        ready = proc.state() == QProcess::Running && udpPortTaken(port);
    }

    ~Kamailio()
    {
        // Asks politely first and kills only after 5 seconds without an exit.
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(5000)) {
                proc.kill();
                proc.waitForFinished(2000);
            }
        }
    }

    QString registrar() const { return QStringLiteral("sip:127.0.0.1:%1").arg(port); }

    // Reads the file afresh, so it works while the server runs and after it has exited; empty when
    // the file cannot be opened.
    std::string log() const
    {
        QFile f(dir.path() + QStringLiteral("/kamailio.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    // Declared before proc and so destroyed after it: the folder outlasts the process that writes
    // there.
    QTemporaryDir dir;
    QProcess proc;
    int port = 0;
    bool ready = false;
};

} // namespace siptest
