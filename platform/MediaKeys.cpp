// The MPRIS2 player that receives the media keys.
#include "platform/MediaKeys.h"

#include "platform/Log.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace {

// org.mpris.MediaPlayer2: the player's identity.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    RootAdaptor(QObject* parent, MediaKeys* keys) : QDBusAbstractAdaptor(parent), keys(keys) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Veskara phone"); }
    QStringList none() const { return {}; }
public slots:
    void Raise() { emit keys->raiseRequested(); }
    void Quit() {}

private:
    MediaKeys* keys;
};

// org.mpris.MediaPlayer2.Player: the keys.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ rate)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    PlayerAdaptor(QObject* parent, MediaKeys* keys) : QDBusAbstractAdaptor(parent), keys(keys) {}
    QString playbackStatus() const { return QStringLiteral("Stopped"); }
    double rate() const { return 1.0; }
    QVariantMap metadata() const
    {
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
    }
    qlonglong position() const { return 0; }
    bool yes() const { return true; }
    bool no() const { return false; }
public slots:
    void Play() { emit keys->command(MediaKeys::Play); }
    void Pause() { emit keys->command(MediaKeys::Pause); }
    void PlayPause() { emit keys->command(MediaKeys::PlayPause); }
    void Stop() { emit keys->command(MediaKeys::Stop); }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

private:
    MediaKeys* keys;
};

} // namespace

MediaKeys::MediaKeys(QObject* parent) : QObject(parent) {}

MediaKeys::~MediaKeys()
{
    setEnabled(false);
}

bool MediaKeys::isEnabled() const
{
    return player != nullptr;
}

bool MediaKeys::setEnabled(bool on)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!on) {
        if (player) {
            bus.unregisterObject(QLatin1String(kObjectPath));
            bus.unregisterService(QLatin1String(kServiceName));
            player.reset();
        }
        return true;
    }
    if (player)
        return true;
    if (!bus.isConnected()) {
        Log::write(2, "mainDlg", QStringLiteral("Media keys: no session bus"));
        return false;
    }
    auto object = std::make_unique<QObject>();
    new RootAdaptor(object.get(), this);
    new PlayerAdaptor(object.get(), this);
    if (!bus.registerObject(QLatin1String(kObjectPath), object.get())) {
        Log::write(2, "mainDlg", QStringLiteral("Media keys: the player object could not be registered"));
        return false;
    }
    if (!bus.registerService(QLatin1String(kServiceName))) {
        bus.unregisterObject(QLatin1String(kObjectPath));
        Log::write(2, "mainDlg", QStringLiteral("Media keys: the bus name is taken"));
        return false;
    }
    player = std::move(object);
    return true;
}

#include "MediaKeys.moc"
