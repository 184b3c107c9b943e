// SoundDeviceWatcher over libudev.
#include "platform/SoundDeviceWatcher.h"

#include <QSocketNotifier>

#include <libudev.h>

// Turns udev events into one plain signal. start() opens a filtered monitor and has the event loop
// watch its descriptor; onReadable() then empties the queue and emits changed(), without saying
// which device it was.
SoundDeviceWatcher::SoundDeviceWatcher() = default;

SoundDeviceWatcher::~SoundDeviceWatcher()
{
    // Goes before the monitor, whose descriptor it watches.
    delete notifier;
    if (monitor)
        udev_monitor_unref(monitor);
    if (context)
        udev_unref(context);
}

bool SoundDeviceWatcher::start()
{
    // A repeated call after success changes nothing.
    if (monitor)
        return true;
    context = udev_new();
    if (!context) {
        lastError = QStringLiteral("udev is not available");
        return false;
    }
    // "udev" delivers events after the udev daemon has processed them, not straight from the
    // kernel.
    monitor = udev_monitor_new_from_netlink(context, "udev");
    // hidraw too: a telephony headset that comes back is opened again by the same refresh.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "sound", nullptr) < 0
        || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        lastError = QStringLiteral("the udev monitor cannot be opened");
        if (monitor)
            udev_monitor_unref(monitor);
        monitor = nullptr;
        return false;
    }
    notifier = new QSocketNotifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read);
    connect(notifier, &QSocketNotifier::activated, this, &SoundDeviceWatcher::onReadable);
    return true;
}

void SoundDeviceWatcher::onReadable()
{
    bool any = false;
    // Drains the queue, so ten events read together give one signal.
    while (udev_device* device = udev_monitor_receive_device(monitor)) {
        any = true;
        udev_device_unref(device);
    }
    if (any)
        emit changed();
}
