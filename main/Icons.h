// Icons: the program's numbered icon resources (drawn as SVG under res/icons, compiled in).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

/// The icon of a resource number: 127 the program itself (also the tray's normal icon),
/// 150-233 states, tabs and buttons. An unknown number gives a null icon and is logged once.
QIcon AppIcon(int resourceId);

/// AppIcon(resourceId) rendered to fit size x size pixels, keeping its aspect ratio (the
/// voicemail pictures are wider than high). Null for an unknown number.
QPixmap AppPixmap(int resourceId, int size);

/// The Qt resource path of the number's picture (":/icons/..."), empty when unknown.
/// For 127, the SVG of the program icon.
QString AppIconPath(int resourceId);
