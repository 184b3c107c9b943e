// A SIP layer stack in a second process, driven by lines on its standard input and reporting
// its callbacks as lines on its standard output. The far end runs apart, as a real peer
// does: the stack's log, factory and plugin folder are process-wide.
//
// The test program starts itself again with VESKARA_SIP_PEER=<user>; runPeerIfAsked, run
// from a static initialiser, then serves instead of running the tests.
//
// Commands: answer ID CODE | hangup ID CODE | hold ID | resume ID | call URI |
//           dtmf ID rfc2833|info|inband DIGITS | message URI TEXT | header ID NAME |
//           transfer ID URI | publish ACTIVITY NOTE | register REGISTRAR DOMAIN | quit
// Events:   ready PORT | incoming ID | state ID NAME CODE | media ID STATUS HELD |
//           dtmf D | info TYPE BODY | pager TYPE BODY | pagerstatus CODE | header NAME VALUE |
//           refer ID TARGET | xfer CODE | replaced OLD NEW | reg CODE | rc STATUS
#pragma once

#include "tests/support/SipPeer.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <iostream>

namespace siptest {

inline const char* mediaName(sip::MediaStatus m)
{
    switch (m) {
    case sip::MediaStatus::Active: return "ACTIVE";
    case sip::MediaStatus::LocalHold: return "LOCAL_HOLD";
    case sip::MediaStatus::RemoteHold: return "REMOTE_HOLD";
    case sip::MediaStatus::Error: return "ERROR";
    default: return "NONE";
    }
}

inline void emitLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    fflush(stdout);
}

/// Escapes CR and LF so a body fits on one line.
inline QString oneLine(QString text)
{
    return text.replace(QLatin1String("\r"), QLatin1String("\\r")).replace(QLatin1String("\n"), QLatin1String("\\n"));
}

inline int servePeer(const QString& user)
{
    int argc = 1;
    char name[] = "sip-peer";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const bool srtp = qEnvironmentVariable("VESKARA_SIP_PEER_SRTP") == QLatin1String("1");
    auto peer = std::make_unique<Peer>(user, qEnvironmentVariable("VESKARA_SIP_PEER_PLAY"),
                                       qEnvironmentVariable("VESKARA_SIP_PEER_RECORD"),
                                       srtp ? sip::SrtpMode::Mandatory : sip::SrtpMode::Disabled);
    if (peer->startStatus != sip::Success || peer->accountStatus != sip::Success) {
        emitLine(QStringLiteral("failed %1 %2").arg(peer->startStatus).arg(peer->accountStatus));
        return 1;
    }
    // Report what the local Peer records, as it records it.
    size_t states = 0, incoming = 0, media = 0, infos = 0, pagers = 0, statuses = 0;
    size_t refers = 0, transfers = 0, replaced = 0, regs = 0;
    int digits = 0;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        for (; incoming < peer->incoming.size(); ++incoming)
            emitLine(QStringLiteral("incoming %1").arg(peer->incoming[incoming].callId));
        for (; states < peer->states.size(); ++states) {
            const auto& e = peer->states[states];
            emitLine(QStringLiteral("state %1 %2 %3").arg(e.callId).arg(e.info.stateText).arg(e.info.lastStatus));
        }
        for (; media < peer->media.size(); ++media) {
            const auto& e = peer->media[media];
            emitLine(QStringLiteral("media %1 %2 %3").arg(e.callId).arg(QLatin1String(mediaName(e.info.mediaStatus)))
                         .arg(e.info.heldByRemote ? 1 : 0));
        }
        for (; digits < peer->digits.size(); ++digits)
            emitLine(QStringLiteral("dtmf %1").arg(peer->digits.at(digits)));
        for (; infos < peer->infos.size(); ++infos)
            emitLine(QStringLiteral("info %1 %2").arg(peer->infos[infos].contentType, oneLine(peer->infos[infos].body)));
        for (; pagers < peer->pagers.size(); ++pagers)
            emitLine(QStringLiteral("pager %1 %2").arg(peer->pagers[pagers].contentType, oneLine(peer->pagers[pagers].body)));
        for (; refers < peer->transferRequests.size(); ++refers)
            emitLine(QStringLiteral("refer %1 %2").arg(peer->transferRequests[refers].first)
                         .arg(peer->transferRequests[refers].second));
        for (; transfers < peer->transferCodes.size(); ++transfers)
            emitLine(QStringLiteral("xfer %1").arg(peer->transferCodes[transfers]));
        for (; replaced < peer->replaced.size(); ++replaced)
            emitLine(QStringLiteral("replaced %1 %2").arg(peer->replaced[replaced].first).arg(peer->replaced[replaced].second));
        for (; regs < peer->regStates.size(); ++regs)
            emitLine(QStringLiteral("reg %1").arg(peer->regStates[regs].code));
        for (; statuses < peer->pagerStatus.size(); ++statuses)
            emitLine(QStringLiteral("pagerstatus %1").arg(peer->pagerStatus[statuses].code));
    });
    report.start(5);
    emitLine(QStringLiteral("ready %1").arg(peer->port));

    QSocketNotifier input(0, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            const QStringList w = line.split(QLatin1Char(' '));
            const QString& op = w.value(0);
            int rc = sip::Success;
            sip::Stack& s = peer->stack;
            if (op == QLatin1String("answer"))
                rc = s.answer(w.value(1).toInt(), w.value(2).toInt());
            else if (op == QLatin1String("hangup"))
                rc = s.hangup(w.value(1).toInt(), w.value(2).toInt());
            else if (op == QLatin1String("register")) {
                sip::AccountConfig acc;
                acc.id = QStringLiteral("<sip:%1@%2>").arg(user, w.value(2));
                acc.registrar = w.value(1);
                acc.keepAliveInterval = 0;
                acc.isDefault = true;
                int id = -1;
                rc = s.addAccount(acc, &id);
                if (rc == sip::Success)
                    peer->account = id;
            } else if (op == QLatin1String("transfer"))
                rc = s.transfer(w.value(1).toInt(), w.value(2));
            else if (op == QLatin1String("publish"))
                rc = s.publishPresence({true, w.value(1), line.section(QLatin1Char(' '), 2)});
            else if (op == QLatin1String("hold"))
                rc = s.hold(w.value(1).toInt());
            else if (op == QLatin1String("resume"))
                rc = s.reinvite(w.value(1).toInt(), true);
            else if (op == QLatin1String("call")) {
                int id = -1;
                rc = s.makeCall(peer->account, w.value(1), {}, &id);
            } else if (op == QLatin1String("dtmf")) {
                const QString m = w.value(2);
                rc = s.sendDtmf(w.value(1).toInt(), w.value(3),
                                m == QLatin1String("info") ? sip::DtmfMethod::SipInfo
                                : m == QLatin1String("inband") ? sip::DtmfMethod::InBand
                                                                : sip::DtmfMethod::Rfc2833);
            } else if (op == QLatin1String("message")) {
                int id = -1;
                rc = s.sendMessage(peer->account, w.value(1), line.section(QLatin1Char(' '), 2), {}, nullptr, &id);
            } else if (op == QLatin1String("header")) {
                const auto v = s.callHeader(w.value(1).toInt(), w.value(2));
                emitLine(QStringLiteral("header %1 %2").arg(w.value(2), v.value_or(QStringLiteral("-"))));
            } else if (op == QLatin1String("quit")) {
                app.quit();
                return;
            }
            emitLine(QStringLiteral("rc %1").arg(rc));
        }
    });
    app.exec();
    report.stop();
    peer.reset();
    return 0;
}

/// Serves as the far peer when the environment asks for it, then ends the process.
inline bool runPeerIfAsked()
{
    const QString user = qEnvironmentVariable("VESKARA_SIP_PEER");
    if (user.isEmpty())
        return false;
    _exit(servePeer(user));
}

/// The test side of a peer process.
class RemotePeer {
public:
    explicit RemotePeer(const QString& user, const QString& playWav = {}, const QString& recordWav = {},
                        bool srtp = false)
        : user(user)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VESKARA_SIP_PEER"), user);
        env.insert(QStringLiteral("VESKARA_SIP_PEER_PLAY"), playWav);
        env.insert(QStringLiteral("VESKARA_SIP_PEER_RECORD"), recordWav);
        env.insert(QStringLiteral("VESKARA_SIP_PEER_SRTP"), srtp ? QStringLiteral("1") : QStringLiteral("0"));
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&proc, &QProcess::readyReadStandardOutput, [this] {
            while (proc.canReadLine()) {
                const QString line = QString::fromUtf8(proc.readLine()).trimmed();
                lines.push_back(line);
                if (line.startsWith(QLatin1String("ready ")))
                    port = line.section(QLatin1Char(' '), 1).toInt();
            }
        });
        proc.start(QStringLiteral("/proc/self/exe"), {});
        waitUntil([this] { return port > 0 || proc.state() == QProcess::NotRunning; }, 10000);
    }

    ~RemotePeer()
    {
        if (proc.state() != QProcess::NotRunning) {
            send(QStringLiteral("quit"));
            if (!proc.waitForFinished(5000)) {
                proc.kill();
                proc.waitForFinished(2000);
            }
        }
    }

    QString uri() const { return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(port); }

    void send(const QString& command)
    {
        proc.write(command.toUtf8() + '\n');
        proc.waitForBytesWritten(1000);
    }

    /// Waits until n lines start with prefix and returns the n-th (empty on time-out).
    QString waitFor(const QString& prefix, int n = 1, int timeoutMs = 15000)
    {
        QString found;
        waitUntil([&] {
            int count = 0;
            for (const QString& line : lines)
                if (line.startsWith(prefix) && ++count == n) {
                    found = line;
                    return true;
                }
            return false;
        }, timeoutMs);
        return found;
    }

    bool has(const QString& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    QString user;
    QProcess proc;
    std::vector<QString> lines;
    int port = 0;
};

} // namespace siptest
