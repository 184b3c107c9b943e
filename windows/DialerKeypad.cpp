// Dialer: the number box and its keyboard rules, the keypad, digits during a call and the
// dialled history (section "Dialed" of the settings file).
#include "windows/Dialer.h"

#include "engine/Dtmf.h"
#include "main/CmainDlg.h"
#include "main/TestTrace.h"
#include "main/WindowHooks.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "settings/Settings.h"
#include "windows/CButtonDialer.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Routes key presses, keypad clicks and waiting digits into one number box. PreTranslateMessage
// sees the keys first: with the focus outside the box it acts through KeypadPress and OnBackspace,
// with the focus inside it sounds the digit and lets the box insert it. Tones pass through
// SendDTMF, which holds them back while "Send" is showing. Changes to the box made here end in
// UpdateCallButtons where the call row must follow, and that can call ShowSendButton again. The
// box's list is itself the history: AddToHistory reorders it and SaveHistory writes it out.
const QString kHistorySection = QStringLiteral("Dialed");
// Applied both when a number is added and when one is loaded.
constexpr int kHistoryValueMax = 255;

// The text without control characters or line breaks: a number handed over on the command
// line or in a URL must not break the settings file's lines or the box's one line.
QString WithoutControlCharacters(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar ch : text) {
        // Tab, carriage return and line feed are control characters; the Unicode line and
        // paragraph separators have categories of their own. Characters are dropped, not replaced:
        // "12", a line feed and "34" become "1234".
        const QChar::Category category = ch.category();
        if (category != QChar::Other_Control && category != QChar::Separator_Line
            && category != QChar::Separator_Paragraph)
            clean.append(ch);
    }
    return clean;
}

} // namespace

int Dialer::ActiveCallId() const
{
    const MessagesWindowHooks& tabs = messagesWindowHooks();
    // -1 stands for no call, also when the messages window has set no hook.
    return tabs.currentCallId ? tabs.currentCallId() : -1;
}

bool Dialer::NumberBoxFocused() const
{
    const QLineEdit* edit = numberBox->lineEdit();
    // Without a line edit the box counts as focused, so that keys aren't diverted to the keypad
    // methods, which need one.
    return !edit || edit->hasFocus();
}

void Dialer::FocusKey(const QString& key)
{
    for (CButtonDialer* button : keys)
        if (button->text() == key) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
}

// True means the key is used up here. Keys with Ctrl or Alt go straight to the base class, but
// Shift is let through, because many layouts need it for "*", "#" and "+".
bool Dialer::PreTranslateMessage(QKeyEvent* event)
{
    if (event->type() == QEvent::KeyPress && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const bool focused = NumberBoxFocused();
        const QString text = event->text();
        const int keyCode = event->key();
        if (keyCode == Qt::Key_Escape) {
            if (appSettings.singleMode && endCallButton->isVisibleTo(this)) {
                OnEndCall();
                return true;
            }
            // Escape works in stages. With the focus on a key and "123" in the box, the first
            // press moves the focus to the box and empties it; the next finds nothing to do and
            // goes on to the base class and then to closing the window.
            bool consumed = false;
            if (!focused) {
                numberBox->setFocus(Qt::OtherFocusReason);
                consumed = true;
            }
            if (numberBox->lineEdit() && !numberBox->currentText().isEmpty()) {
                numberBox->setCurrentIndex(-1);
                numberBox->setEditText(QString());
                UpdateCallButtons(false, -1);
                consumed = true;
            }
            if (consumed)
                return true;
            if (CBaseDialog::PreTranslateMessage(event))
                return true;
            // The pages' Cancel: the main window goes out of sight as its close box takes it
            // (minimised where no tray could bring it back).
            if (window() != this)
                window()->close();
            return true;
        }
        if (keyCode == Qt::Key_Return || keyCode == Qt::Key_Enter) {
            // Typing digits outside the box moves the focus to the matching key, so Enter there
            // must dial instead of pressing that key again. On other buttons, Enter is left to the
            // base class.
            if (focused || qobject_cast<CButtonDialer*>(focusWidget()) || focusWidget() == this) {
                OnOK();
                return true;
            }
        }
        if (keyCode == Qt::Key_Backspace && !focused) {
            FocusKey(QStringLiteral("<"));
            OnBackspace();
            return true;
        }
        // Keys without text, such as the arrows, are passed over here.
        if (text.size() == 1) {
            const QChar ch = text.front();
            if ((ch >= u'0' && ch <= u'9') || ch == u'*' || ch == u'#' || ch == u'/') {
                const QString key = ch == u'/' ? QStringLiteral("#") : QString(ch);
                if (focused) {
                    // Only the tone is made here; the event goes on so that the box inserts the
                    // character itself at the cursor. KeypadPress would add it a second time.
                    SendDTMF(key, false);
                    return CBaseDialog::PreTranslateMessage(event);
                }
                FocusKey(key);
                KeypadPress(key, false);
                return true;
            }
            // A focused box handles these characters as ordinary typing. Outside it "+" and "."
            // are appended without a tone and "-" deletes like backspace.
            if (!focused) {
                if (ch == u'+') {
                    FocusKey(QStringLiteral("+"));
                    KeypadPress(QStringLiteral("+"), true);
                    return true;
                }
                if (ch == u'.') {
                    KeypadPress(QStringLiteral("."), true);
                    return true;
                }
                if (ch == u'-') {
                    FocusKey(QStringLiteral("<"));
                    OnBackspace();
                    return true;
                }
            }
        }
    }
    return CBaseDialog::PreTranslateMessage(event);
}

void Dialer::KeypadPress(const QString& key, bool noTone)
{
    if (!noTone)
        SendDTMF(key, false);
    QLineEdit* edit = numberBox->lineEdit();
    if (!edit)
        return;
    // Moves the cursor to the end and drops any selection, so that the key is appended and doesn't
    // replace selected text.
    edit->end(false);
    edit->insert(key);
}

void Dialer::OnBackspace()
{
    QLineEdit* edit = numberBox->lineEdit();
    if (!edit || edit->text().isEmpty())
        return;
    // Removes the last character wherever the cursor stood, and not a whole selection.
    edit->end(false);
    edit->backspace();
}

void Dialer::OnClear()
{
    ClearNumber(-1);
}

void Dialer::ClearNumber(int calls)
{
    // The selection goes too, so that no history entry stays current behind an empty box.
    numberBox->setCurrentIndex(-1);
    numberBox->setEditText(QString());
    UpdateCallButtons(false, calls);
}

void Dialer::OnRedial()
{
    // Uses the last call kept in the settings, with its video choice, and not the top of the
    // history; the number box is left alone.
    if (!appSettings.lastCallNumber.isEmpty() && mainDialog)
        mainDialog->MakeCall(appSettings.lastCallNumber, appSettings.lastCallHasVideo, true);
}

void Dialer::OnSend()
{
    const QString text = numberBox->currentText().trimmed();
    if (text.isEmpty())
        return;
    // force is needed because "Send" is still showing and would block the digits. The text is read
    // from the box, so changes made while it waited are sent as well.
    SendDTMF(text, true);
    ShowSendButton(QString());
}

// "12?" during a call shows "12" with "Send" and sends nothing yet; without a call it is dropped.
void Dialer::SendDTMF(QString digits, bool force)
{
    bool confirm = false;
    if (digits.endsWith(u'?')) {
        digits.chop(1);
        confirm = true;
    }
    const int callId = ActiveCallId();
    if (confirm) {
        if (callId != -1)
            ShowSendButton(digits);
        return;
    }
    // While digits wait for confirmation, other keys must not slip out ahead of them.
    if (sendButton->isVisibleTo(this) && !force)
        return;
    // The main window takes over the digits if there is one; the direct way below gets -1 as the
    // call when none is active.
    if (mainDialog) {
        mainDialog->SendDTMF(digits);
        return;
    }
    TestTrace::note(QStringLiteral("dialer-dtmf %1 %2").arg(callId).arg(digits));
    DialDTMF(callId, digits);
}

void Dialer::ShowSendButton(const QString& digits)
{
    const int sendWidth = sendButton->width();
    const bool shown = sendButton->isVisibleTo(this);
    if (!digits.isEmpty()) {
        SetNumberText(digits, -1);
        if (!shown) {
            sendButton->show();
            // The box gives up exactly the button's width: 200 with a button of 40 becomes 160,
            // and 200 again on hiding. New digits while the button shows only change the text, so
            // the box isn't narrowed twice.
            numberBox->resize(numberBox->width() - sendWidth, numberBox->height());
            sendWidened = true;
        }
        return;
    }
    if (!numberBox->currentText().isEmpty())
        SetNumberText(QString(), -1);
    if (shown) {
        sendButton->hide();
        if (sendWidened)
            numberBox->resize(numberBox->width() + sendWidth, numberBox->height());
        sendWidened = false;
    }
}

void Dialer::SetNumberText(const QString& text, int calls)
{
    const QString current = numberBox->currentText();
    // With "12" in the box, "1234" leaves it as it is, while "99" replaces it. An empty text never
    // starts with a filled box's text, so it clears the box.
    if (current.isEmpty() || !text.startsWith(current))
        numberBox->setEditText(text);
    UpdateCallButtons(false, calls);
}

void Dialer::AddToHistory(const QString& number)
{
    const QString clean = WithoutControlCharacters(number).left(kHistoryValueMax);
    if (clean.isEmpty())
        return;
    {
        const QSignalBlocker block(numberBox);
        // The match ignores case. An entry already on top stays as it is; one further down is
        // removed and inserted again at the top, so no duplicate arises.
        const int found = numberBox->findText(clean, Qt::MatchFixedString);
        if (found != 0) {
            if (found > 0)
                numberBox->removeItem(found);
            // Makes room before inserting: ten entries are cut to nine, and the new one makes ten
            // again.
            while (numberBox->count() >= kHistorySize)
                numberBox->removeItem(numberBox->count() - 1);
            numberBox->insertItem(0, clean);
        }
        numberBox->setCurrentIndex(0);
    }
    // The selected number is in the box now: the call row follows it.
    UpdateCallButtons(false, -1);
    SaveHistory();
}

QStringList Dialer::History() const
{
    QStringList list;
    for (int i = 0; i < numberBox->count(); ++i)
        list.append(numberBox->itemText(i));
    return list;
}

void Dialer::LoadHistory()
{
    if (appSettings.iniFile.isEmpty())
        return;
    const IniFile ini(appSettings.iniFile);
    const QSignalBlocker block(numberBox);
    for (int i = 0; i < kHistorySize; ++i) {
        const QString value = ini.readString(kHistorySection, QString::number(i)).left(kHistoryValueMax);
        // The entries are numbered from 0 without gaps, so the first empty one ends the list.
        if (value.isEmpty())
            break;
        numberBox->addItem(WithoutControlCharacters(value));
    }
    // Qt selects the first item added to an empty combo box; the page should start with an empty
    // number.
    numberBox->setCurrentIndex(-1);
    numberBox->setEditText(QString());
}

void Dialer::SaveHistory()
{
    if (appSettings.iniFile.isEmpty())
        return;
    IniFile ini(appSettings.iniFile);
    // One write: the section replaced as a whole.
    bool ok = ini.beginBatch();
    // Without this, a shorter list would leave old higher-numbered entries behind, and LoadHistory
    // would read them again.
    ok = ok && ini.deleteSection(kHistorySection);
    for (int i = 0; ok && i < numberBox->count(); ++i)
        ok = ini.writeString(kHistorySection, QString::number(i), numberBox->itemText(i));
    // commitBatch stands first so that it runs even after a failed step; an earlier failure still
    // counts and is logged.
    ok = ini.commitBatch() && ok;
    if (!ok)
        Log::write(1, "dialer", QStringLiteral("The dialled numbers could not be saved to ") + appSettings.iniFile);
}
