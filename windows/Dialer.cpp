// Dialer: the page shell; its controls come with the dialer's own work.
#include "windows/Dialer.h"

#include "main/Icons.h"

#include <QLabel>

Dialer::Dialer(QWidget* parent) : CBaseDialog(parent)
{
    setObjectName(QStringLiteral("pageDialer"));
    resize(240, 400);
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(AppPixmap(127, 96));
    logo->setGeometry(0, 120, 240, 120);
}

void Dialer::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    AddAnchor(findChild<QLabel*>(QStringLiteral("logo")), 0, 0, 100, 100);
}
