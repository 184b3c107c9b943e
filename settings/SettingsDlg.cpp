// SettingsDlg: the controls, in three columns of groups, and the window's life.
#include "settings/SettingsDlg.h"

#include "settings/AAOptionsDlg.h"
#include "settings/LanguagePack.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Creates the settings window's widgets and wires their signals. The constructor runs
// BuildControls first, whose group builders create the controls and store them in members, and
// then OnInitDialog, which fills them from the settings; the member pointers hold no usable value
// before BuildControls has run, so that order must stay. Check, List and Edit make the common
// control types with their object names, and the helpers here cover rows and small buttons. Later
// input comes in through the connected slots and through eventFilter, which handles the wheel and
// the codec lists' keys.
QGroupBox* Group(QWidget* parent, const char* title)
{
    auto* group = new QGroupBox(QString::fromLatin1(title), parent);
    return group;
}

// Puts widgets side by side. stretchAfter is the index of the widget that gets the spare width
// behind it; the default -1 matches no index, so no stretch is added. The layout comes back
// without a parent, and the caller must add it to another layout, which then owns it and gives the
// widgets their final parent.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, int stretchAfter = -1)
{
    auto* row = new QHBoxLayout;
    int index = 0;
    for (QWidget* w : widgets) {
        row->addWidget(w);
        if (index++ == stretchAfter)
            row->addStretch(1);
    }
    return row;
}

QToolButton* ArrowButton(QWidget* parent, const char* name, Qt::ArrowType arrow)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setArrowType(arrow);
    button->setAutoRaise(false);
    return button;
}

// A small button beside an edit ("...", "X", "P"): as wide as its text needs.
QPushButton* SmallButton(QWidget* parent, const char* name, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QLatin1String(name));
    // A push button in a dialog is auto-default unless told otherwise, and Enter would then press
    // it while it has the focus. With this off, Enter still goes to Save.
    button->setAutoDefault(false);
    const int width = button->fontMetrics().horizontalAdvance(button->text()) + 16;
    // The text gets 16 pixels of room but the button is never narrower than 28: a text 9 pixels
    // wide gives 25 and is raised to 28, one 20 wide gives 36.
    button->setFixedWidth(std::max(width, 28));
    return button;
}

} // namespace

SettingsDlg::SettingsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("settingsDlg"));
    // The window must be created with new, since closing it deletes it. Code that keeps a pointer
    // to it needs one that notices the deletion, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own beside the main window, not a sheet above it.
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("Settings"));
    // The controls inherit this direction and the layouts mirror themselves. Arrow pictures do not
    // follow, so BuildCodecGroup swaps them by hand.
    if (languageRtl)
        setLayoutDirection(Qt::RightToLeft);
    BuildControls();
    OnInitDialog();
}

// Nothing is freed by hand: the controls are children of this window or of its group boxes, and Qt
// deletes children with their parent.
SettingsDlg::~SettingsDlg() = default;

// The window is only the first parent. When the box is added to a group's layout, Qt moves it to
// that group box.
QCheckBox* SettingsDlg::Check(const char* name, const char* caption)
{
    auto* box = new QCheckBox(QString::fromLatin1(caption), this);
    box->setObjectName(QLatin1String(name));
    return box;
}

QComboBox* SettingsDlg::List(const char* name)
{
    auto* list = new QComboBox(this);
    list->setObjectName(QLatin1String(name));
    // No focus by the wheel: see eventFilter.
    list->setFocusPolicy(Qt::StrongFocus);
    // The filter drops wheel events for a list without the focus. A combo box made without this
    // helper would still change its value when the wheel turns over it.
    list->installEventFilter(this);
    // The width is reckoned from 12 characters and an icon, not from the longest entry, so a long
    // device name cannot widen the whole column.
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(12);
    return list;
}

// Numbers such as ports and delays use this too. They are held as plain text: OnInitDialog writes
// them with QString::number, and no validator limits what is typed.
QLineEdit* SettingsDlg::Edit(const char* name)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// Tab visits the controls in the order they are created, so the sequence of the group builders
// sets the keyboard order as well as the places on the screen.
void SettingsDlg::BuildControls()
{
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(BuildSoundGroup());
    // The codec group alone takes the left column's spare height, so its lists grow with the
    // window. The other two columns end in a stretch that keeps their groups at the top.
    left->addWidget(BuildCodecGroup(), 1);
    auto* middle = new QVBoxLayout;
    middle->addWidget(BuildVideoGroup());
    middle->addWidget(BuildNetworkGroup());
    middle->addWidget(BuildRecordingGroup());
    middle->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(BuildCallsGroup());
    right->addWidget(BuildProgramGroup());
    right->addStretch(1);
    // The columns share the width 4:3:3 as far as their minimum sizes allow, about 400, 300 and
    // 300 of 1000 pixels.
    columns->addLayout(left, 4);
    columns->addLayout(middle, 3);
    columns->addLayout(right, 3);

    auto* buttons = new QDialogButtonBox(this);
    saveButton = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    // Enter in an edit field therefore saves.
    saveButton->setDefault(true);
    cancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // The clicks are connected directly and the button box's accepted and rejected signals stay
    // unused, so Save runs OnSave instead of QDialog::accept.
    connect(saveButton, &QPushButton::clicked, this, &SettingsDlg::OnSave);
    connect(cancelButton, &QPushButton::clicked, this, &SettingsDlg::OnCancel);

    // Made with the window as its parent, this becomes the window's layout and takes ownership of
    // columns, which has had no owner until it is added here.
    auto* top = new QVBoxLayout(this);
    top->addLayout(columns, 1);
    top->addWidget(buttons);
}

QWidget* SettingsDlg::BuildSoundGroup()
{
    QGroupBox* group = Group(this, "Sound");
    // Installed on the group box, so widgets and rows added to the form become the group's
    // children although they were created on the window.
    auto* form = new QFormLayout(group);
    ringtone = Edit("ringingSound");
    ringtoneBrowse = SmallButton(this, "ringtoneBrowse", "...");
    ringtoneClear = SmallButton(this, "ringtoneClear", "X");
    auto* ringtoneRow = Row({ringtone, ringtoneBrowse, ringtoneClear});
    form->addRow(QStringLiteral("Ringtone"), ringtoneRow);
    volumeRing = new QSlider(Qt::Horizontal, this);
    volumeRing->setObjectName(QStringLiteral("volumeRing"));
    // The slider clamps what it is given: a stored volume of 120 would show as 100.
    volumeRing->setRange(0, 100);
    volumeRing->setPageStep(10);
    volumeRing->setFocusPolicy(Qt::StrongFocus);
    // The same wheel rule as for the combo boxes; eventFilter knows the slider by this pointer.
    volumeRing->installEventFilter(this);
    form->addRow(QStringLiteral("Ringtone Volume"), volumeRing);
    ringDevice = List("audioRingDevice");
    form->addRow(QStringLiteral("Ring Device"), ringDevice);
    speaker = List("audioOutputDevice");
    form->addRow(QStringLiteral("Speaker"), speaker);
    microphone = List("audioInputDevice");
    form->addRow(QStringLiteral("Microphone"), microphone);
    micAmplification = Check("micAmplification", "Microphone Amplification");
    swLevelAdjustment = Check("swLevelAdjustment", "Software Level Adjustment");
    form->addRow(micAmplification);
    form->addRow(swLevelAdjustment);

    connect(ringtoneBrowse, &QPushButton::clicked, this, &SettingsDlg::OnBrowseRingtone);
    connect(ringtoneClear, &QPushButton::clicked, ringtone, &QLineEdit::clear);
    // Runs for typing, for the X button and for setText, but only when the text really changes. An
    // edit that starts empty and is set to empty sends nothing, so OnInitDialog sets the button's
    // first state itself.
    connect(ringtone, &QLineEdit::textChanged, this, [this](const QString& text) { ringtoneClear->setEnabled(!text.isEmpty()); });
    connect(volumeRing, &QSlider::sliderReleased, this, &SettingsDlg::OnRingtoneVolumeReleased);
    // A key move ends at once; a drag ends at the release.
    connect(volumeRing, &QSlider::actionTriggered, this, [this](int action) {
        // SliderMove is left out because a drag sends it again and again. The call is queued
        // because this signal comes before the slider takes its new value: on Page Up from 50,
        // value() still gives 50 here and 60 once the event loop runs the call.
        if (action != QAbstractSlider::SliderMove && !volumeRing->isSliderDown())
            QMetaObject::invokeMethod(this, &SettingsDlg::OnRingtoneVolumeReleased, Qt::QueuedConnection);
    });
    return group;
}

QWidget* SettingsDlg::BuildCodecGroup()
{
    QGroupBox* group = Group(this, "Codecs");
    // Four columns: the available list, the enable and disable arrows, the enabled list, the up
    // and down arrows. Row 0 holds the labels, row 1 the lists, and rows 2 and 3 the check boxes
    // across the full width.
    auto* grid = new QGridLayout(group);
    availableCodecs = new QListWidget(this);
    availableCodecs->setObjectName(QStringLiteral("availableCodecs"));
    availableCodecs->setToolTip(QStringLiteral("Use Space key to enable selected codec"));
    enabledCodecs = new QListWidget(this);
    enabledCodecs->setObjectName(QStringLiteral("enabledCodecs"));
    enabledCodecs->setToolTip(QStringLiteral("Use Delele key to disable selected codec"));
    for (QListWidget* list : {availableCodecs, enabledCodecs}) {
        list->setMinimumHeight(150);
        // The longest label shows whole beside a scroll bar.
        list->setMinimumWidth(list->fontMetrics().horizontalAdvance(QStringLiteral("LPCM 48 kHz Stereo")) + 40);
        // No focus by the wheel: see eventFilter.
    list->setFocusPolicy(Qt::StrongFocus);
    // For these two lists the filter acts on Space and Delete. Its wheel test covers combo boxes
    // and the slider only, so a codec list scrolls under the pointer without the focus.
    list->installEventFilter(this);
    }
    codecEnable = ArrowButton(this, "codecEnable", Qt::RightArrow);
    codecDisable = ArrowButton(this, "codecDisable", Qt::LeftArrow);
    codecUp = ArrowButton(this, "codecUp", Qt::UpArrow);
    codecDown = ArrowButton(this, "codecDown", Qt::DownArrow);
    // In a mirrored layout the enabled list stands to the left of the available one, so each arrow
    // must point the other way. The handlers stay as they are, since they go by list and not by
    // side.
    if (languageRtl) {
        codecEnable->setArrowType(Qt::LeftArrow);
        codecDisable->setArrowType(Qt::RightArrow);
    }
    auto* move = new QVBoxLayout;
    // A stretch above and below keeps the pair of buttons at the middle of the lists' height.
    move->addStretch(1);
    move->addWidget(codecEnable);
    move->addWidget(codecDisable);
    move->addStretch(1);
    auto* order = new QVBoxLayout;
    order->addStretch(1);
    order->addWidget(codecUp);
    order->addWidget(codecDown);
    order->addStretch(1);
    auto* availableLabel = new QLabel(QStringLiteral("Available Codecs"), this);
    availableLabel->setBuddy(availableCodecs);
    auto* enabledLabel = new QLabel(QStringLiteral("Enabled Codecs"), this);
    enabledLabel->setBuddy(enabledCodecs);
    grid->addWidget(availableLabel, 0, 0);
    grid->addWidget(enabledLabel, 0, 2);
    grid->addWidget(availableCodecs, 1, 0);
    grid->addLayout(move, 1, 1);
    grid->addWidget(enabledCodecs, 1, 2);
    grid->addLayout(order, 1, 3);
    vad = Check("VAD", "VAD");
    ec = Check("EC", "EC");
    opusStereo = Check("opusStereo", "Opus 2ch");
    forceCodec = Check("forceCodec", "Force Codec for Incoming");
    grid->addLayout(Row({vad, ec, opusStereo}, 2), 2, 0, 1, 4);
    grid->addWidget(forceCodec, 3, 0, 1, 4);
    // Spare height goes to the lists' row, and the two list columns share spare width equally
    // while the arrow columns keep their own size.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    // clicked carries a checked flag, which would arrive as the delta if the slot were connected
    // directly. The lambdas drop it and pass the direction.
    connect(codecEnable, &QToolButton::clicked, this, [this] { OnCodecMove(-1); });
    connect(codecDisable, &QToolButton::clicked, this, [this] { OnCodecMove(1); });
    connect(codecUp, &QToolButton::clicked, this, [this] { OnCodecOrder(-1); });
    connect(codecDown, &QToolButton::clicked, this, [this] { OnCodecOrder(1); });
    return group;
}

QWidget* SettingsDlg::BuildVideoGroup()
{
    QGroupBox* group = Group(this, "Video");
    auto* form = new QFormLayout(group);
    disableVideo = Check("disableVideo", "Disable Video");
    form->addRow(disableVideo);
    camera = List("videoCaptureDevice");
    cameraPreview = SmallButton(this, "cameraPreview", "P");
    form->addRow(QStringLiteral("Camera"), Row({camera, cameraPreview}));
    videoCodec = List("videoCodec");
    form->addRow(QStringLiteral("Video Codec"), videoCodec);
    videoH264 = Check("videoH264", "H.264");
    videoH263 = Check("videoH263", "H.263+");
    videoVP8 = Check("videoVP8", "VP8");
    // The stretch after index 2, the last box, keeps the three together at the start of the row.
    form->addRow(Row({videoH264, videoH263, videoVP8}, 2));
    videoBitrate = Edit("videoBitrate");
    form->addRow(QStringLiteral("Video Bitrate"), videoBitrate);
    connect(cameraPreview, &QPushButton::clicked, this, &SettingsDlg::OnCameraPreview);
    return group;
}

QWidget* SettingsDlg::BuildNetworkGroup()
{
    QGroupBox* group = Group(this, "Network");
    auto* form = new QFormLayout(group);
    sourcePort = Edit("sourcePort");
    rport = Check("rport", "rport");
    form->addRow(QStringLiteral("Source Port"), Row({sourcePort, rport}));
    rtpPortMin = Edit("rtpPortMin");
    rtpPortMax = Edit("rtpPortMax");
    auto* dash = new QLabel(QStringLiteral("-"), this);
    form->addRow(QStringLiteral("RTP Ports"), Row({rtpPortMin, dash, rtpPortMax}));
    dnsSrvNs = Edit("dnsSrvNs");
    dnsSrv = Check("dnsSrv", "DNS SRV");
    form->addRow(QStringLiteral("Nameserver"), Row({dnsSrvNs, dnsSrv}));
    enableStun = Check("enableSTUN", "STUN Server");
    stun = Edit("STUN");
    // The check box takes the label's place in the row, so the server's edit stands right beside
    // the switch that belongs to it.
    form->addRow(enableStun, stun);
    // clicked is used and not toggled: setChecked sends only toggled, so filling the boxes in
    // OnInitDialog does not run OnDnsSrv or OnStun.
    connect(dnsSrv, &QCheckBox::clicked, this, &SettingsDlg::OnDnsSrv);
    connect(enableStun, &QCheckBox::clicked, this, &SettingsDlg::OnStun);
    return group;
}

QWidget* SettingsDlg::BuildRecordingGroup()
{
    QGroupBox* group = Group(this, "Recording");
    auto* form = new QFormLayout(group);
    autoRecording = Check("autoRecording", "Call Recording");
    form->addRow(autoRecording);
    recordingPath = Edit("recordingPath");
    recordingBrowse = SmallButton(this, "recordingBrowse", "...");
    recordingClear = SmallButton(this, "recordingClear", "X");
    // Added without a label, so the path row spans both columns of the form.
    form->addRow(Row({recordingPath, recordingBrowse, recordingClear}));
    // Radio buttons with the same parent exclude each other. Both formats end up in this group
    // box, so checking one clears the other, and OnInitDialog needs to check only the stored one.
    formatMp3 = new QRadioButton(QStringLiteral("MP3"), this);
    formatMp3->setObjectName(QStringLiteral("formatMp3"));
    formatWav = new QRadioButton(QStringLiteral("WAV"), this);
    formatWav->setObjectName(QStringLiteral("formatWav"));
    recordingButton = Check("recordingButton", "REC");
    // The stretch after index 1 keeps MP3 and WAV together and pushes REC to the far end.
    form->addRow(Row({formatMp3, formatWav, recordingButton}, 1));
    connect(recordingBrowse, &QPushButton::clicked, this, &SettingsDlg::OnBrowseRecordingPath);
    connect(recordingClear, &QPushButton::clicked, recordingPath, &QLineEdit::clear);
    connect(recordingPath, &QLineEdit::textChanged, this, [this](const QString& text) { recordingClear->setEnabled(!text.isEmpty()); });
    return group;
}

QWidget* SettingsDlg::BuildCallsGroup()
{
    QGroupBox* group = Group(this, "Calls");
    auto* form = new QFormLayout(group);
    dtmfMethod = List("DTMFMethod");
    form->addRow(QStringLiteral("DTMF Method"), dtmfMethod);
    autoAnswer = List("autoAnswer");
    autoAnswerOptions = SmallButton(this, "autoAnswerOptions", "...");
    form->addRow(QStringLiteral("Auto Answer"), Row({autoAnswer, autoAnswerOptions}));
    forwarding = List("forwarding");
    form->addRow(QStringLiteral("Call Forwarding"), forwarding);
    forwardingNumber = Edit("forwardingNumber");
    forwardingDelay = Edit("forwardingDelay");
    // Room for about five digits. This limits the width of the field, not the length of the text.
    forwardingDelay->setMaximumWidth(forwardingDelay->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    // The empty label keeps number and delay in the field column, under the forwarding list they
    // belong to; a row without a label argument would span both columns.
    form->addRow(QString(), Row({forwardingNumber, forwardingDelay, new QLabel(QStringLiteral("sec"), this)}));
    denyIncoming = List("denyIncoming");
    form->addRow(QStringLiteral("Deny Incoming"), denyIncoming);
    usersDirectory = Edit("usersDirectory");
    form->addRow(QStringLiteral("Directory of Users"), usersDirectory);
    defaultAction = List("defaultAction");
    form->addRow(QStringLiteral("Default List Action"), defaultAction);
    connect(autoAnswerOptions, &QPushButton::clicked, this, &SettingsDlg::OnAutoAnswerOptions);
    return group;
}

QWidget* SettingsDlg::BuildProgramGroup()
{
    QGroupBox* group = Group(this, "Program");
    auto* form = new QFormLayout(group);
    singleMode = Check("singleMode", "Single Call Mode");
    enableMediaButtons = Check("enableMediaButtons", "Handle Media Buttons");
    headsetSupport = Check("headsetSupport", "Headset Support");
    localDtmf = Check("localDTMF", "Sound Events");
    enableLog = Check("enableLog", "Enable Log File");
    bringToFrontOnIncoming = Check("bringToFrontOnIncoming", "Bring to Front on Incoming Call");
    enableLocalAccount = Check("enableLocalAccount", "Enable Local Account");
    randomAnswerBox = Check("randomAnswerBox", "Random Popup Position");
    callWaiting = Check("callWaiting", "Call Waiting");
    disableMessaging = Check("disableMessaging", "Disable Messaging");
    // The rows follow this list while Tab follows the order of creation above, so a new box should
    // take the same place in both.
    for (QCheckBox* box : {singleMode, enableMediaButtons, headsetSupport, localDtmf, enableLog, bringToFrontOnIncoming,
                           enableLocalAccount, randomAnswerBox, callWaiting, disableMessaging})
        form->addRow(box);
    updatesInterval = List("updatesInterval");
    form->addRow(QStringLiteral("Check for Updates"), updatesInterval);
    runAtStartup = Check("runAtStartup", "Run at System Startup");
    form->addRow(runAtStartup);
    return group;
}

// Sees the events of the combo boxes, the volume slider and the codec lists before they do.
// Returning true ends the event here; anything else goes on to the base class and then to the
// control.
bool SettingsDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The wheel changes a list or the slider only once the user has put the focus there;
    // passing over them with the pointer changes no setting.
    if (event->type() == QEvent::Wheel && (qobject_cast<QComboBox*>(watched) || watched == volumeRing)
        && !static_cast<QWidget*>(watched)->hasFocus())
        return true;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The move needs a current row; without one the key goes on to the list. After a move the
        // key is consumed, so the list does not act on it as well.
        if (watched == availableCodecs && key == Qt::Key_Space && availableCodecs->currentRow() >= 0) {
            OnCodecMove(-1);
            return true;
        }
        if (watched == enabledCodecs && key == Qt::Key_Delete && enabledCodecs->currentRow() >= 0) {
            OnCodecMove(1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
