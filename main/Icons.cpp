// Icons: resource numbers mapped to the SVG files of res/icons.qrc.
#include "main/Icons.h"

#include "platform/Log.h"

#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <algorithm>
#include <array>
#include <iterator>

namespace {

constexpr int kProgramIcon = 127;

struct IconFile {
    int id;
    const char* name; // file under :/icons/, without ".svg"
};

// Sorted by number.
constexpr IconFile kIconFiles[] = {
    {150, "call-connected"},
    {152, "status-away"},
    {153, "presence-blink"}, // blink phase of a ringing contact
    {154, "status-dnd"},     // also a busy contact
    {155, "call-incoming"},
    {156, "call-missed"},
    {157, "call-outgoing"},
    {158, "tab-close"},
    {159, "tab-close-inactive"},
    {160, "status-idle"}, // idle, local account; contact without known presence
    {162, "exit"},
    {163, "call-hold"},
    {165, "logo"},
    {166, "message"},
    {168, "microphone"},
    {169, "speaker"},
    {171, "microphone-muted"},
    {172, "speaker-muted"},
    {173, "status-offline"}, // also failed registration, offline contact
    {174, "status-online"},
    {177, "presence-unknown"},
    {178, "video-call"},
    {179, "sort-descending"},
    {180, "sort-ascending"},
    {181, "search"},
    {184, "status-online-tls"},
    {185, "call-encrypted"},
    {186, "conference-encrypted"},
    {187, "conference"},
    {190, "message-unread"},
    {191, "call-held-local"}, // held here, or without media
    {192, "call-held-remote"},
    {193, "conference-held-remote"},
    {196, "call-transfer"},
    {197, "tab-dialer"},
    {198, "tab-calls"},
    {199, "tab-contacts"},
    {201, "menu"},
    {202, "presence-on-phone"},
    {204, "voicemail-waiting"},
    {205, "voicemail-waiting-focused"},
    {206, "voicemail-waiting-pressed"},
    {207, "voicemail-none"},
    {208, "voicemail-none-focused"},
    {209, "voicemail-none-pressed"},
    {211, "tray-missed"},
    {213, "call-held"},
    {215, "contact"},
    {216, "quality-poor"},
    {217, "quality-fair"},
    {218, "quality-poor-encrypted"},
    {219, "quality-fair-encrypted"},
    {221, "tab-calls-missed"},
    {223, "call-transfer"}, // the incoming-call window's Transfer button
    {224, "status-forwarding"},
    {227, "starred-unknown"},
    {228, "starred-offline"},
    {229, "starred-away"},
    {230, "starred-online"},
    {231, "starred-on-phone"},
    {232, "starred-busy"},
    {233, "starred-none"},
};

static_assert(std::is_sorted(std::begin(kIconFiles), std::end(kIconFiles),
                             [](const IconFile& a, const IconFile& b) { return a.id < b.id; }));

// The program icon comes as rendered PNGs, so it shows even where SVG support is missing.
constexpr std::array kProgramIconSizes{16, 32, 48, 64, 128, 256};

const IconFile* FindIconFile(int id)
{
    const auto it = std::lower_bound(std::begin(kIconFiles), std::end(kIconFiles), id,
                                     [](const IconFile& f, int value) { return f.id < value; });
    return it != std::end(kIconFiles) && it->id == id ? it : nullptr;
}

// Each problem is logged the first time only: windows ask for icons on every repaint.
void LogOnce(int id, const QString& text)
{
    static QMutex mutex;
    static QSet<int> logged;
    {
        QMutexLocker lock(&mutex);
        if (logged.contains(id))
            return;
        logged.insert(id);
    }
    Log::write(1, "global", text);
}

} // namespace

QString AppIconPath(int resourceId)
{
    if (resourceId == kProgramIcon)
        return QStringLiteral(":/icons/app/veskara-phone.svg");
    if (const IconFile* file = FindIconFile(resourceId))
        return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(file->name));
    return {};
}

namespace {

QIcon LoadIcon(int resourceId)
{
    QIcon icon;
    if (resourceId == kProgramIcon) {
        for (int size : kProgramIconSizes) {
            // Read as PNG by name: left to find the format, Qt loads every image format
            // plugin to ask each whether it reads the file.
            QImageReader reader(QStringLiteral(":/icons/app/veskara-phone-%1.png").arg(size), "png");
            reader.setAutoDetectImageFormat(false);
            const QImage image = reader.read();
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
    } else if (const QString path = AppIconPath(resourceId); !path.isEmpty()) {
        icon = QIcon(path);
    } else {
        LogOnce(resourceId, QStringLiteral("Unknown icon resource %1").arg(resourceId));
        return {};
    }
    // A null icon for a known number means the picture could not be read: for the SVGs,
    // Qt's SVG icon plugin (libqt6svg6) is missing.
    if (icon.isNull())
        LogOnce(resourceId, QStringLiteral("Icon resource %1 cannot be loaded").arg(resourceId));
    return icon;
}

} // namespace

QIcon AppIcon(int resourceId)
{
    // Each icon is read and decoded once: a QIcon keeps the pixmaps it has rendered, so
    // windows opened again (every call has its own) reuse them. Never destroyed: icons must
    // not outlive the application object at exit.
    static QMutex mutex;
    static auto* loaded = new QHash<int, QIcon>;
    QMutexLocker lock(&mutex);
    const auto it = loaded->constFind(resourceId);
    if (it != loaded->constEnd())
        return *it;
    const QIcon icon = LoadIcon(resourceId);
    if (!icon.isNull())
        loaded->insert(resourceId, icon);
    return icon;
}

QPixmap AppPixmap(int resourceId, int size)
{
    const QIcon icon = AppIcon(resourceId);
    if (icon.isNull())
        return {};
    return icon.pixmap(QSize(size, size));
}
