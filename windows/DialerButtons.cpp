// Dialer: the call row (Call, Video Call, Message; Hold, Call Transfer, End Call in single-call
// mode), the feature buttons REC, CONF, AA, AC, FWD and DND, which write their settings at once,
// and the voicemail button with its message-waiting picture.
#include "windows/Dialer.h"

#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/Recording.h"
#include "main/Icons.h"
#include "main/CmainDlg.h"
#include "main/TestTrace.h"
#include "main/WindowHooks.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "windows/CBitmapButton.h"
#include "windows/CButtonDialer.h"
#include "windows/Transfer.h"

#include <QComboBox>
#include <QCursor>
#include <QPushButton>
#include <QResizeEvent>

namespace {

// Turns the number box, the calls and appSettings into the buttons' visibility, enabled state and
// checks, and passes clicks on to the main window, the call functions and the messages window's
// hooks. UpdateCallButtons sets the call row for the number and the calls, ShowCallState for the
// selected call. The feature buttons are deleted and recreated by RebuildButtonBar, so
// conferenceEnabled, recordChecked and messageWaiting keep their state in the page, and the
// handlers look buttons up by object name because one may not exist. RebuildButtonBar measures
// from the voicemail button, which must therefore exist and be placed first.
void SaveSettings()
{
    if (!appSettings.Save())
        Log::write(1, "dialer", QStringLiteral("The settings could not be saved to ") + appSettings.iniFile);
}

} // namespace

// Outside single-call mode calls is ignored and the row never swaps. In that mode a live call
// exchanges the three dialling buttons for the three call buttons, and the end of the last call
// exchanges them back.
void Dialer::UpdateCallButtons(bool hasNumber, int calls)
{
    const bool hasText = hasNumber || !numberBox->currentText().isEmpty();
    bool enable = hasText;
    if (appSettings.singleMode) {
        if (calls == -1) {
            const MessagesWindowHooks& tabs = messagesWindowHooks();
            // Without the hook no calls are assumed, so the dialling buttons stay or come back.
            calls = tabs.getCallsCount ? tabs.getCallsCount() : 0;
        }
        if (calls > 0) {
            // isHidden tells the button's own state even while the whole page is out of sight,
            // which isVisible would not. The test limits the swap to the change itself, so later
            // updates during the call don't pull the focus back to End Call.
            if (endCallButton->isHidden()) {
                for (QPushButton* b : {callButton, videoCallButton, messageButton})
                    b->hide();
                for (QPushButton* b : {holdButton, transferButton, endCallButton})
                    b->show();
                endCallButton->setFocus(Qt::OtherFocusReason);
            }
            // With a call the row counts as enabled even if the box is empty, which also keeps
            // backspace in place of redial below.
            enable = true;
        } else if (!endCallButton->isHidden()) {
            for (QPushButton* b : {holdButton, transferButton, endCallButton})
                b->hide();
            for (QPushButton* b : {callButton, videoCallButton, messageButton})
                b->show();
        }
    }
    callButton->setEnabled(enable);
    videoCallButton->setEnabled(enable && !appSettings.disableVideo);
    messageButton->setEnabled(enable && !appSettings.disableMessaging);
    QWidget* backspace = findChild<QWidget*>(QStringLiteral("keyBackspace"));
    QWidget* redial = findChild<QWidget*>(QStringLiteral("keyRedial"));
    // The two keys take turns: backspace while there is something to dial or a call in single-call
    // mode, redial otherwise.
    backspace->setVisible(enable);
    redial->setVisible(!enable);
    // An empty box has no digits left to confirm, so a waiting "Send" is withdrawn. ShowSendButton
    // finds the box empty here and does not call back into this method.
    if (!hasText)
        ShowSendButton(QString());
}

// A failed call or message leaves the number in the box and out of the history, so that it can be
// corrected and tried again.
void Dialer::Dial(int action)
{
    const QString text = numberBox->currentText().trimmed();
    if (text.isEmpty() || !mainDialog)
        return;
    const bool ok = action == 2 ? mainDialog->OpenMessagesTab(text, false, false)
                                : mainDialog->MakeCall(text, action == 1, false);
    if (!ok)
        return;
    AddToHistory(text);
    // AddToHistory has just selected the number in the box. Single-call mode leaves it there;
    // otherwise the box is emptied for the next number.
    if (!appSettings.singleMode) {
        numberBox->setCurrentIndex(-1);
        numberBox->setEditText(QString());
        UpdateCallButtons(false, -1);
    }
}

void Dialer::OnOK()
{
    // isVisibleTo asks whether the button would show if the page did. End Call shows only after
    // UpdateCallButtons swapped the row, so Enter hangs up during a call and dials otherwise.
    if (appSettings.singleMode && endCallButton->isVisibleTo(this))
        OnEndCall();
    else
        Dial(0);
}

void Dialer::OnEndCall()
{
    const int callId = ActiveCallId();
    // With no call selected in the messages window, or no such window, the request goes to all
    // calls instead of being dropped.
    if (callId != -1)
        EndCall(callId);
    else
        HangupAllCalls(false);
}

// The name is not translated, unlike caption and tip, so findChild works in every language. The
// caller connects the click and sets the geometry; the entry in featureButtons lets the next
// rebuild delete the button.
QPushButton* Dialer::CreateFeatureButton(const char* name, const char* caption, const char* tip, bool checkable)
{
    auto* button = new QPushButton(Translate(QLatin1String(caption)), this);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(Translate(QLatin1String(tip)));
    button->setCheckable(checkable);
    // Qt keeps a child that is added to an already visible parent hidden until it is shown
    // explicitly.
    button->show();
    featureButtons.push_back(button);
    return button;
}

void Dialer::RebuildButtonBar(bool initial)
{
    const bool hasAccount = appSettings.accountId > 0;
    // Must be set before SetVoicemailIndicator, which reads it to decide whether either voicemail
    // button shows.
    voicemailAvailable = hasAccount && !appSettings.currentAccount.voicemailNumber.isEmpty();
    SetVoicemailIndicator(messageWaiting);

    // Deleted at once, so that findChild can't return an old button with the same name. For the
    // same reason a rebuild must not run inside a click of one of these buttons.
    for (QPushButton* button : featureButtons)
        delete button;
    featureButtons.clear();

    const QSize remembered = size();
    // A rebuild goes back to the initial size first, so that the voicemail button's geometry read
    // below is the one the first layout used.
    if (!initial)
        ResizeForLayout(initialSize, remembered);

    // The slot: the voicemail button's place; the buttons stand right to left from there.
    QRect slot = voicemailWaitingButton->geometry().adjusted(0, -1, 0, 1);
    const QFontMetrics fm(font());
    // With a font height of 16 the gap is 4 pixels and the widening 10. A slot 32 wide then gives
    // a step of 36.
    const int gap = fm.height() * 2 / 8, wide = fm.height() * 5 / 8;
    const int step = slot.width() + gap;
    // Leaves the voicemail button's own place free; without voicemail the first feature button
    // takes it.
    if (voicemailAvailable)
        slot.translate(-step, 0);

    // A widened button grows to the left and the slot moves on by the same extra amount, so the
    // gap stays equal. With the numbers above and a slot at x 200, CONF covers 190 to 231 and the
    // next slot 154 to 185, 4 pixels apart.
    auto place = [&](QPushButton* button, bool widened) {
        QRect r = slot;
        if (widened)
            r.setLeft(r.left() - wide);
        button->setGeometry(r);
        slot.translate(-(step + (widened ? wide : 0)), 0);
    };

    if (appSettings.recordingButton) {
        QPushButton* rec = CreateFeatureButton("buttonREC", "REC", "Call Recording", true);
        // State and check come from the page's members, as the button that showed them before has
        // been deleted.
        rec->setEnabled(recordEnabled);
        rec->setChecked(recordChecked);
        connect(rec, &QPushButton::clicked, this, &Dialer::OnRecord);
        place(rec, false);
    }
    QPushButton* conf = CreateFeatureButton("buttonCONF", "CONF", "Conference", false);
    conf->setEnabled(conferenceEnabled);
    connect(conf, &QPushButton::clicked, this, &Dialer::OnConference);
    place(conf, true);
    const auto toggle = [&](const char* name, const char* caption, const char* tip, bool checked, void (Dialer::*handler)()) {
        QPushButton* b = CreateFeatureButton(name, caption, tip, true);
        b->setChecked(checked);
        // clicked comes only from the user's click, not from setChecked, so setting a check from
        // code never writes the setting.
        connect(b, &QPushButton::clicked, this, handler);
        place(b, false);
    };
    // The button exists only while the setting is the word "button"; the same goes for forwarding,
    // which also needs a number, and for denyIncoming.
    if (appSettings.autoAnswer == u"button")
        toggle("buttonAA", "AA", "Auto Answer", appSettings.AA, &Dialer::OnToggleAutoAnswer);
    if (!appSettings.singleMode)
        toggle("buttonAC", "AC", "Auto Conference", appSettings.AC, &Dialer::OnToggleAutoConference);
    if (appSettings.forwarding == u"button" && !appSettings.forwardingNumber.isEmpty())
        toggle("buttonFWD", "FWD", "Call Forwarding", appSettings.FWD, &Dialer::OnToggleForwarding);
    if (appSettings.denyIncoming == u"button")
        toggle("buttonDND", "DND", "Do Not Disturb", appSettings.DND, &Dialer::OnToggleDND);

    if (!initial) {
        // The new buttons get their anchors before the page returns to its remembered size, so
        // that this resize carries them along with the other children.
        for (QPushButton* button : featureButtons)
            AddAnchor(button, 100, 100, 0, 0);
        ResizeForLayout(remembered, initialSize);
    }
}

// Resizes the page at once, also while it is hidden (when Qt would defer the resize event),
// so that the anchors place the children before anything reads their geometry.
void Dialer::ResizeForLayout(const QSize& to, const QSize& from)
{
    resize(to);
    // A visible page has already had its own event from resize, so the base class may handle the
    // same change twice.
    QResizeEvent event(to, from);
    CBaseDialog::resizeEvent(&event);
}

void Dialer::CreateVoicemailButtons()
{
    // The pictures fit the place the template gives the button, right-aligned in it.
    const QRect place = voicemailWaitingButton->geometry();
    const QSize art(30, 18);  // the pictures' drawn proportions
    // The widest picture that fits in both directions, multiplied before dividing to keep the
    // integer precision. A place of 40 by 18 gives 18 * 30 / 18 = 30, one of 20 by 18 gives 20.
    const int side = qMin(place.width(), place.height() * art.width() / art.height());
    const struct {
        CBitmapButton* button;
        int normal, pressed, focused;
    } buttons[] = {{voicemailWaitingButton, 204, 206, 205}, {voicemailNoneButton, 207, 209, 208}};
    for (const auto& b : buttons) {
        b.button->SetBitmaps(AppPixmap(b.normal, side), AppPixmap(b.pressed, side), AppPixmap(b.focused, side));
        // QRect::right is the last pixel inside, hence the + 1: a place at x 100 and 40 wide ends
        // at 139, and a button 30 wide goes to 110.
        b.button->move(place.right() + 1 - b.button->width(), place.top() + (place.height() - b.button->height()) / 2);
        b.button->setToolTip(Translate(QStringLiteral("Voicemail Number")));
        b.button->setAccessibleName(b.button->toolTip());
        connect(b.button, &QAbstractButton::clicked, this, &Dialer::OnVoicemail);
    }
}

// At most one of the two buttons shows, and neither without a voicemail number. The flag is kept
// even then, so that RebuildButtonBar can show the right picture once a number is set.
void Dialer::SetVoicemailIndicator(bool waiting)
{
    messageWaiting = waiting;
    voicemailWaitingButton->setVisible(voicemailAvailable && waiting);
    voicemailNoneButton->setVisible(voicemailAvailable && !waiting);
    TestTrace::note(QStringLiteral("voicemail-button %1")
                        .arg(!voicemailWaitingButton->isHidden()  ? QStringLiteral("waiting")
                             : !voicemailNoneButton->isHidden() ? QStringLiteral("none")
                                                                : QStringLiteral("hidden")));
}

void Dialer::OnVoicemail()
{
    const QString& number = appSettings.currentAccount.voicemailNumber;
    if (appSettings.accountId > 0 && !number.isEmpty() && mainDialog)
        mainDialog->MakeCall(number, false, false);
}

// A toggle's setting becomes its button's check; saved at once, the status shows it.
void Dialer::ApplyToggle(bool& setting)
{
    // sender is the clicked button, whose check Qt has already flipped. Called other than through
    // a signal, this leaves the setting unchanged but still saves. The setting is a reference into
    // appSettings, so it must be assigned before the save.
    if (auto* b = qobject_cast<QPushButton*>(sender()))
        setting = b->isChecked();
    SaveSettings();
    if (mainDialog)
        mainDialog->UpdateStatus(QString(), 160, false);
}

void Dialer::OnToggleAutoAnswer()
{
    ApplyToggle(appSettings.AA);
}

void Dialer::OnToggleAutoConference()
{
    ApplyToggle(appSettings.AC);
}

void Dialer::OnToggleForwarding()
{
    ApplyToggle(appSettings.FWD);
}

void Dialer::OnToggleDND()
{
    // Here the setting is changed by the shared function and the button then follows it, the
    // reverse of ApplyToggle. This also works when no DND button exists.
    ToggleDoNotDisturb();
    if (auto* b = findChild<QPushButton*>(QStringLiteral("buttonDND")))
        b->setChecked(appSettings.DND);
}

void Dialer::OnConference()
{
    // Single-call mode goes through the transfer dialog; otherwise the messages window's call menu
    // is used.
    if (appSettings.singleMode) {
        ShowTransferDialog(mainDialog ? static_cast<QWidget*>(mainDialog) : window(), 2, -1, nullptr);
        return;
    }
    if (messagesWindowHooks().showCallMenu)
        messagesWindowHooks().showCallMenu(true);
    else
        Log::write(3, "dialer", QStringLiteral("The conference menu needs the messages window"));
}

void Dialer::OnRecord()
{
    CallData* data = nullptr;
    const int callId = ActiveCallId();
    if (callId != -1)
        data = GetCallData(callId);
    // Without an active call nothing starts, and the code below takes back the check that the
    // click has set.
    if (data) {
        // The recorder id is read under the call's lock; the recording helpers take it again
        // themselves around each access, since they call the stack and visit the other calls
        // of a conference, which must not happen while this lock is held.
        bool recording = false;
        {
            std::scoped_lock lock(*data);
            recording = data->recorderId != -1;
        }
        if (recording)
            StopRecording(data, true);
        else
            StartRecording(data, nullptr);
    }
    // The check shows whether the active call records, whatever the click did to it.
    if (messagesWindowHooks().updateRecordButton) {
        messagesWindowHooks().updateRecordButton(data);
    } else {
        // Read again under the lock instead of inverting the earlier value, since starting or
        // stopping may have failed.
        bool recording = false;
        if (data) {
            std::scoped_lock lock(*data);
            recording = data->recorderId != -1;
        }
        SetRecordChecked(recording);
    }
}

void Dialer::ShowCallState(bool live, bool confirmed, bool held)
{
    transferButton->setEnabled(live);
    // Kept for RebuildButtonBar, which creates a new CONF button that must start in this state.
    conferenceEnabled = live;
    if (auto* conf = findChild<QPushButton*>(QStringLiteral("buttonCONF")))
        conf->setEnabled(live);
    holdButton->setEnabled(confirmed);
    holdButton->setChecked(held);
    holdButton->setIcon(AppIcon(held ? 213 : 163));
}

void Dialer::SetRecordChecked(bool recording)
{
    // Remembered even while the settings leave out the REC button, so that a later rebuild shows
    // the right check.
    recordChecked = recording;
    if (auto* rec = findChild<QPushButton*>(QStringLiteral("buttonREC")))
        rec->setChecked(recording);
}
