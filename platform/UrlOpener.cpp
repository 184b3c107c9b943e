// UrlOpener: QDesktopServices by default, or the handler a test installed.
#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace {
UrlOpener::Handler& handler()
{
    static UrlOpener::Handler h;
    return h;
}
} // namespace

void UrlOpener::setHandler(Handler h)
{
    handler() = std::move(h);
}

bool UrlOpener::open(const QUrl& url)
{
    if (const Handler& h = handler())
        return h(url);
    return QDesktopServices::openUrl(url);
}
