// StatusBar: the status text pane and the account pane.
#include "main/StatusBar.h"

#include "main/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

// Lays out an icon, a status text and an account name in one row of fixed height. The labels hold
// the texts themselves, so the getters read them back from there, while the icon number is kept
// apart because a pixmap cannot give it back. The status text takes the spare width, and the
// account label is sized anew for each non-empty text.
StatusBar::StatusBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statusBar"));
    // A plain QWidget subclass needs this attribute for a style sheet to paint its background.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(4);
    iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("statusIcon"));
    textLabel = new QLabel(this);
    textLabel->setObjectName(QStringLiteral("statusText"));
    // Markup characters in a text are shown as they are instead of being read as rich text.
    textLabel->setTextFormat(Qt::PlainText);
    accountLabel = new QLabel(this);
    accountLabel->setObjectName(QStringLiteral("accountPane"));
    accountLabel->setTextFormat(Qt::PlainText);
    accountLabel->setFrameShape(QFrame::StyledPanel);
    accountLabel->hide();
    layout->addWidget(iconLabel);
    layout->addWidget(textLabel, 1);
    layout->addWidget(accountLabel);
    const int h = fontMetrics().height() + 6;
    setFixedHeight(qMax(h, 22));
}

void StatusBar::SetText(const QString& text)
{
    textLabel->setText(text);
}

QString StatusBar::Text() const
{
    return textLabel->text();
}

void StatusBar::SetIcon(int resourceId)
{
    icon = resourceId;
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    // A negative number clears the picture without asking AppPixmap, which would log it as an
    // unknown icon.
    iconLabel->setPixmap(resourceId < 0 ? QPixmap() : AppPixmap(resourceId, size));
}

void StatusBar::SetAccountPane(const QString& text)
{
    accountLabel->setText(text);
    if (text.isEmpty()) {
        accountLabel->hide();
        return;
    }
    // 0.85 of the text's width, truncated: a long name may lose its end.
    const int width = int(0.85 * accountLabel->fontMetrics().horizontalAdvance(text));
    const QMargins m = accountLabel->contentsMargins();
    // With a text 101 pixels wide, 85 remain, plus margins and frame. AccountPane still returns
    // the whole text.
    accountLabel->setFixedWidth(width + m.left() + m.right() + 2 * accountLabel->frameWidth());
    accountLabel->show();
}

QString StatusBar::AccountPane() const
{
    return accountLabel->text();
}

void StatusBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // The line lies in the top margin of 2 pixels, so the labels do not cover it.
    painter.drawLine(0, 0, width(), 0);
}

void StatusBar::mousePressEvent(QMouseEvent* event)
{
    // QWidget ignores mouse events by default, which would pass the click on to the parent;
    // accepting it ends it here.
    event->accept();
}

void StatusBar::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
