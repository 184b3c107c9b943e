// Dialer: the speaker and microphone sliders with their live level meters, the mute boxes,
// the step commands and the logo under them.
#include "windows/Dialer.h"

#include "engine/AudioLevels.h"
#include "engine/EngineState.h"
#include "main/CmainDlg.h"
#include "main/Icons.h"
#include "main/TimerIds.h"
#include "main/WindowHooks.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "sip/Sip.h"
#include "windows/CLevelsSliderCtrl.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int LevelsPeriodMs = 100;
constexpr int LevelStep = 5;
constexpr int LogoPixels = 32;  // at 96 dots per inch

// Icons of the mute boxes.
constexpr int IconSpeaker = 169, IconSpeakerMuted = 172, IconMicrophone = 168, IconMicrophoneMuted = 171;
constexpr int IconLogo = 165;

// The stack's levels run 0-255 and the sliders 0-100: a loud microphone (95 and up) or a
// loud call (115 and up) reaches the end of the range and shows red.
constexpr double MicDivisor = 0.95, SpeakerDivisor = 1.15;

const QColor LabelColor(127, 127, 127);

} // namespace

void Dialer::CreateLevelControls(const std::function<QRect(int x, int y, int w, int h)>& units)
{
    auto muteBox = [&](const char* name, const char* text, int y) {
        auto* box = new QPushButton(this);
        box->setObjectName(QLatin1String(name));
        box->setCheckable(true);
        box->setFlat(true);
        box->setToolTip(Translate(QLatin1String(text)));
        box->setAccessibleName(Translate(QLatin1String(text)));
        box->setGeometry(units(4, y, 16, 16));
        box->setIconSize(box->size() - QSize(4, 4));
        return box;
    };
    auto slider = [&](const char* name, const char* text, int y) {
        auto* s = new CLevelsSliderCtrl(this);
        s->setObjectName(QLatin1String(name));
        s->setAccessibleName(QLatin1String(text));
        s->setGeometry(units(29, y, 121, 19));
        return s;
    };
    auto label = [&](const char* name, const char* text, int x, int y, Qt::Alignment align) {
        auto* l = new QLabel(QLatin1String(text), this);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(align | Qt::AlignVCenter);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, LabelColor);
        l->setPalette(palette);
        l->setGeometry(units(x, y, 8, 8));
        levelLabels.push_back(l);
        return l;
    };

    muteSpeakerBox = muteBox("muteSpeaker", "Mute Speaker", 177);
    label("speakerMinus", "_", 21, 177, Qt::AlignRight);
    speakerSlider = slider("speakerLevel", "Speaker Level", 176);
    label("speakerPlus", "+", 150, 180, Qt::AlignLeft);
    muteMicBox = muteBox("muteMicrophone", "Mute Microphone", 197);
    label("microphoneMinus", "_", 21, 197, Qt::AlignRight);
    micSlider = slider("microphoneLevel", "Microphone Level", 196);
    label("microphonePlus", "+", 150, 200, Qt::AlignLeft);

    // The boxes check by hand: their handlers decide and invert the check themselves.
    connect(muteSpeakerBox, &QPushButton::clicked, this, [this] {
        muteSpeakerBox->setChecked(!muteSpeakerBox->isChecked());
        OnMuteSpeaker();
    });
    connect(muteMicBox, &QPushButton::clicked, this, [this] {
        muteMicBox->setChecked(!muteMicBox->isChecked());
        OnMuteMicrophone();
    });

    // The logo: centred under the keypad, 4 dialog units above the page's bottom.
    const int logoSize = LogoPixels * logicalDpiY() / 96;
    logoRect = new QLabel(this);
    logoRect->setObjectName(QStringLiteral("logo"));
    logoRect->setPixmap(AppPixmap(IconLogo, logoSize));
    logoRect->setCursor(Qt::PointingHandCursor);
    logoRect->setToolTip(Translate(QStringLiteral("Visit Website")));
    // Centred under the keypad: the page is its template's size here, with the room for the
    // shortcut column on the right.
    const int narrowed = width() - (mainDialog ? mainDialog->extraWidth : 0);
    logoRect->setGeometry((narrowed - logoSize) / 2, height() - units(0, 0, 0, 4).height() - logoSize, logoSize,
                          logoSize);
    logoRect->installEventFilter(this);

    levelsTimer = new QTimer(this);
    levelsTimer->setInterval(LevelsPeriodMs);
    connect(levelsTimer, &QTimer::timeout, this, &Dialer::UpdateLevels);
}

void Dialer::InitLevels()
{
    speakerMuted = false;
    micMuted = false;
    for (CLevelsSliderCtrl* s : {speakerSlider, micSlider})
        s->setRange(0, 100);
    speakerSlider->setValue(std::clamp(appSettings.volumeOutput, 0, 100));
    micSlider->setValue(std::clamp(appSettings.volumeInput, 0, 100));
    muteSpeakerBox->setIcon(AppIcon(IconSpeaker));
    muteMicBox->setIcon(AppIcon(IconMicrophone));
    // Connected only now, so that the stored positions are not taken for moves.
    connect(speakerSlider, &QSlider::valueChanged, this, [this] { OnHScroll(speakerSlider); });
    connect(micSlider, &QSlider::valueChanged, this, [this] { OnHScroll(micSlider); });

    AddAnchor(muteSpeakerBox, 0, 100, 0, 0);
    AddAnchor(muteMicBox, 0, 100, 0, 0);
    AddAnchor(levelLabels[0], 0, 100, 0, 0);
    AddAnchor(levelLabels[2], 0, 100, 0, 0);
    AddAnchor(speakerSlider, 0, 100, 100, 0);
    AddAnchor(micSlider, 0, 100, 100, 0);
    AddAnchor(levelLabels[1], 100, 100, 0, 0);
    AddAnchor(levelLabels[3], 100, 100, 0, 0);
    AddAnchor(logoRect, 50, 100, 0, 0);
}

void Dialer::InstallLevelHooks()
{
    DialerHooks& hooks = dialerHooks();
    hooks.onMuteMicrophone = [this] { OnMuteMicrophone(); };
    hooks.onMuteSpeaker = [this] { OnMuteSpeaker(); };
    hooks.onMicrophoneUp = [this] { OnMicrophoneUp(); };
    hooks.onMicrophoneDown = [this] { OnMicrophoneDown(); };
    hooks.onSpeakerUp = [this] { OnSpeakerUp(); };
    hooks.onSpeakerDown = [this] { OnSpeakerDown(); };
    hooks.applyLevels = [this] { OnHScroll(nullptr); };
    hooks.startLevelMeters = [this] { StartLevelMeters(); };
}

void Dialer::RemoveLevelHooks()
{
    DialerHooks& hooks = dialerHooks();
    for (auto* hook : {&hooks.onMuteMicrophone, &hooks.onMuteSpeaker, &hooks.onMicrophoneUp, &hooks.onMicrophoneDown,
                       &hooks.onSpeakerUp, &hooks.onSpeakerDown, &hooks.applyLevels, &hooks.startLevelMeters})
        *hook = nullptr;
    if (levelsTimer)
        levelsTimer->stop();
}

void Dialer::OnHScroll(QSlider* bar)
{
    if (!engineStarted)
        return;
    const struct {
        QSlider* slider;
        QPushButton* box;
        bool muted;
        void (Dialer::*unmute)();
        void (*apply)(int level, bool mute);
        int& setting;
    } channels[] = {
        {speakerSlider, muteSpeakerBox, speakerMuted, &Dialer::OnMuteSpeaker, SetSpeakerLevel, appSettings.volumeOutput},
        {micSlider, muteMicBox, micMuted, &Dialer::OnMuteMicrophone, SetMicrophoneLevel, appSettings.volumeInput},
    };
    bool changed = false;
    for (const auto& channel : channels) {
        if (bar && bar != channel.slider)
            continue;
        if (bar && channel.muted) {
            // Moving a muted slider unmutes it; the unmute applies the new position.
            channel.box->setChecked(true);
            (this->*channel.unmute)();
            return;
        }
        const int level = channel.slider->value();
        channel.apply(level, channel.muted);
        channel.setting = level;
        changed = true;
    }
    if (changed && mainDialog)
        mainDialog->SetTimer(IDT_SAVE_SETTINGS, SaveSettingsDelayMs, true);
}

namespace {

// A mute box's handler: its check is the mute state before the click; the levels are
// applied with the new state, then the check follows it.
void ToggleMute(QPushButton* box, bool& muted, int icon, int mutedIcon, const std::function<void()>& applyLevels)
{
    const bool wasMuted = box->isChecked();
    box->setIcon(AppIcon(wasMuted ? icon : mutedIcon));
    muted = !wasMuted;
    applyLevels();
    box->setChecked(!wasMuted);
}

} // namespace

void Dialer::OnMuteSpeaker()
{
    ToggleMute(muteSpeakerBox, speakerMuted, IconSpeaker, IconSpeakerMuted, [this] { OnHScroll(nullptr); });
}

void Dialer::OnMuteMicrophone()
{
    ToggleMute(muteMicBox, micMuted, IconMicrophone, IconMicrophoneMuted, [this] { OnHScroll(nullptr); });
    // The headset shows the microphone's state on its own mute light.
    if (appSettings.headsetSupport && ringHooks().headsetSetMute)
        ringHooks().headsetSetMute(micMuted);
}

namespace {

// A slider moved by one step; setting the value runs the slider's move handler.
void Step(QSlider* slider, int delta)
{
    const int position = slider->value();
    if (delta < 0 ? position > 0 : position < 100)
        slider->setValue(std::clamp(position + delta, 0, 100));
}

} // namespace

void Dialer::OnSpeakerDown() { Step(speakerSlider, -LevelStep); }
void Dialer::OnSpeakerUp() { Step(speakerSlider, LevelStep); }
void Dialer::OnMicrophoneDown() { Step(micSlider, -LevelStep); }
void Dialer::OnMicrophoneUp() { Step(micSlider, LevelStep); }

sip::Stack& Dialer::LevelsStack() const
{
    return levelsStack ? *levelsStack : Stack();
}

void Dialer::StartLevelMeters()
{
    if (levelsTimer && !levelsTimer->isActive())
        levelsTimer->start();
}

bool Dialer::LevelMetersRunning() const
{
    return levelsTimer && levelsTimer->isActive();
}

void Dialer::UpdateLevels()
{
    // mic: what the microphone sends, unless it is silenced; spk: the loudest call that is
    // played out at all.
    unsigned mic = 0, spk = 0;
    bool measured = false;
    sip::Stack& stack = LevelsStack();
    if (stack.isRunning()) {
        const bool micOpen = stack.captureLevel() > 0.0f;
        for (const int callId : stack.enumCalls()) {
            sip::SignalLevels levels;
            float playback = 0.0f;
            if (stack.callSignalLevels(callId, &levels) != sip::Success
                || stack.callPlaybackLevel(callId, &playback) != sip::Success)
                continue;  // no media (yet), or gone meanwhile
            measured = true;
            if (micOpen)
                mic = std::max(mic, levels.tx);
            if (playback > 0.0f)
                spk = std::max(spk, levels.rx);
        }
    }
    if (!measured) {
        levelsTimer->stop();
        mic = spk = 0;
    }
    speakerSlider->levelsActive = measured;
    micSlider->levelsActive = measured;
    micSlider->SetSelection(0, int(mic / MicDivisor));
    speakerSlider->SetSelection(0, int(spk / SpeakerDivisor));
    micSlider->update();
    speakerSlider->update();
}

void Dialer::OnLogoClicked(Qt::MouseButton button, bool withFlags)
{
    if (!mainDialog)
        return;
    if (button == Qt::LeftButton || (button == Qt::RightButton && withFlags))
        mainDialog->OnCommand(ID_WEBSITE);
    else if (button == Qt::RightButton)
        mainDialog->ShowMainMenu(false);
}

bool Dialer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == logoRect && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Released over the logo: a press dragged away and let go elsewhere does nothing.
        if (logoRect->rect().contains(mouse->position().toPoint())) {
            OnLogoClicked(mouse->button(), mouse->modifiers() != Qt::NoModifier || mouse->buttons() != Qt::NoButton);
            return true;
        }
    }
    return CBaseDialog::eventFilter(watched, event);
}
