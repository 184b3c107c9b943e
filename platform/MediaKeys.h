// The keyboard's media keys: an MPRIS2 player "org.mpris.MediaPlayer2.veskara_phone" on the
// session bus, which desktops send Play, Pause, PlayPause and Stop to, even while another
// program has the focus. Each key becomes one command signal.
#pragma once

#include <QObject>

#include <memory>

class MediaKeys : public QObject {
    Q_OBJECT
public:
    /// The commands, numbered as the application commands of the media keys.
    enum Command { Stop = 13, PlayPause = 14, Play = 46, Pause = 47 };

    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.veskara_phone";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    explicit MediaKeys(QObject* parent = nullptr);
    ~MediaKeys() override;

    /// Registers (on) or removes (off) the player on the session bus.
    /// @return false when the bus is not there or the name is taken (logged)
    bool setEnabled(bool on);
    bool isEnabled() const;

signals:
    /// A media key: one of Command.
    void command(int appCommand);
    /// The desktop asked to show the program (MPRIS Raise).
    void raiseRequested();

private:
    struct Player;
    std::unique_ptr<QObject> player;
};
