// SoundDeviceWatcher: signals when sound devices or HID raw devices (headsets) come, go or
// change (udev monitor of the "sound" and "hidraw" subsystems), on the thread that created it.
#pragma once

#include <QObject>
#include <QString>

struct udev;
struct udev_monitor;
class QSocketNotifier;

class SoundDeviceWatcher : public QObject
{
    Q_OBJECT
public:
    SoundDeviceWatcher();
    ~SoundDeviceWatcher() override;

    /// @return false when udev cannot be monitored (see error())
    bool start();
    QString error() const { return lastError; }

signals:
    void changed();

private:
    void onReadable();

    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    QSocketNotifier* notifier = nullptr;
    QString lastError;
};
