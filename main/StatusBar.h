// StatusBar: the main window's bottom bar with two panes: the status text with its icon, and
// the active account's user name (hidden while empty). Clicks on it do nothing.
#pragma once

#include <QWidget>

class QLabel;

class StatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent);

    /// Pane 0: the status text.
    void SetText(const QString& text);
    QString Text() const;
    /// Pane 0's icon (an icon resource number; -1 none).
    void SetIcon(int resourceId);
    int Icon() const { return icon; }
    /// Pane 1: shown with 0.85 of the text's width while text is not empty.
    void SetAccountPane(const QString& text);
    QString AccountPane() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* iconLabel;
    QLabel* textLabel;
    QLabel* accountLabel;
    int icon = -1;
};
