// Opening web addresses in the user's browser, behind a replaceable handler so tests can see
// what would be opened.
#pragma once

#include <QUrl>
#include <functional>

namespace UrlOpener {

/// Opens a URL; returns whether the desktop accepted it.
using Handler = std::function<bool(const QUrl& url)>;

/// Replaces the handler (an empty one restores the desktop's, QDesktopServices::openUrl).
void setHandler(Handler handler);

/// Hands `url` to the current handler. Checks nothing: callers decide what may be opened.
bool open(const QUrl& url);

} // namespace UrlOpener
