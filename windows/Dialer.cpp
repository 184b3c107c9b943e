// Dialer: building the page, its layout in dialog units and anchors, and its hooks.
#include "windows/Dialer.h"

#include "main/CmainDlg.h"
#include "main/Icons.h"
#include "main/WindowHooks.h"
#include "settings/LanguagePack.h"
#include "windows/CBitmapButton.h"
#include "windows/CButtonDialer.h"
#include "windows/CLevelsSliderCtrl.h"
#include "windows/Transfer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

namespace {

// The page's template in dialog units of its font.
constexpr int TemplateWidth = 162, TemplateHeight = 265;

// A font of the page's family with a pixel height given at 96 dots per inch.
QFont ScaledFont(const QWidget* page, int pixels, bool bold)
{
    // At 96 dpi the height is used as given; at 144 dpi 22 becomes 33. The minimum of 1 is there
    // because QFont refuses a pixel size of zero.
    QFont font = page->font();
    font.setPixelSize(qMax(1, pixels * page->logicalDpiY() / 96));
    font.setBold(bold);
    return font;
}

} // namespace

// A horizontal unit is a quarter of the average letter width and a vertical unit an eighth of the
// font height. If the 52 letters measure 364 pixels, the average is (14 + 1) / 2 = 7. With a font
// height of 16, the number box at 4, 4, 154, 23 becomes 7, 8, 269, 46. Each value is truncated on
// its own.
QRect Dialer::DialogRect(const QFontMetrics& fm, int x, int y, int w, int h)
{
    const int baseX = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int baseY = fm.height();
    return QRect(x * baseX / 4, y * baseY / 8, w * baseX / 4, h * baseY / 8);
}

Dialer::Dialer(QWidget* parent) : CBaseDialog(parent)
{
    setObjectName(QStringLiteral("pageDialer"));
    resize(TemplateSize());
    // The controls come before the hooks, because the hook functions use them.
    CreateControls();
    InstallHooks();
}

// The hooks hold this page's address and outlive it, so each one is emptied here. A hook added in
// InstallHooks needs its own line in this list.
Dialer::~Dialer()
{
    dialerHooks().sendDTMF = nullptr;
    dialerHooks().addToHistory = nullptr;
    dialerHooks().enableRecordButton = nullptr;
    dialerHooks().setRecordChecked = nullptr;
    dialerHooks().setVoicemailIndicator = nullptr;
    dialerHooks().rebuildButtonBar = nullptr;
    dialerHooks().showCallState = nullptr;
    dialerHooks().setNumberText = nullptr;
    dialerHooks().clearNumber = nullptr;
    dialerHooks().dialFromCallButton = nullptr;
    dialerHooks().dial = nullptr;
    dialerHooks().setMicrophoneMute = nullptr;
    RemoveLevelHooks();
}

// Builds the controls at their template places. Alternatives share a place and one of each pair
// starts hidden: call and end call, video call and hold, message and transfer, redial and
// backspace. The Send button lies over the right end of the number box and is hidden too.
void Dialer::CreateControls()
{
    const QFontMetrics fm(font());
    auto place = [&](QWidget* w, int x, int y, int width, int height) { w->setGeometry(DialogRect(fm, x, y, width, height)); };

    keypadFont = ScaledFont(this, 22, false);
    numberFont = ScaledFont(this, 28, false);
    callFont = ScaledFont(this, 16, true);

    numberBox = new QComboBox(this);
    numberBox->setObjectName(QStringLiteral("numberBox"));
    numberBox->setEditable(true);
    numberBox->setInsertPolicy(QComboBox::NoInsert);  // the history is ours to order
    // No completion: what is typed is what is dialled; the history stays in the list.
    numberBox->setCompleter(nullptr);
    numberBox->setFont(numberFont);
    numberBox->setMaxVisibleItems(kHistorySize);
    numberBox->lineEdit()->setPlaceholderText(Translate(QStringLiteral("Number")));
    place(numberBox, 4, 4, 154, 23);
    // Typing and picking from the list lead to the same update; the first argument tells it which
    // of the two happened.
    connect(numberBox, &QComboBox::editTextChanged, this, [this] { UpdateCallButtons(false, -1); });
    connect(numberBox, &QComboBox::activated, this, [this] { UpdateCallButtons(true, -1); });

    sendButton = new QPushButton(QStringLiteral("Send"), this);
    sendButton->setObjectName(QStringLiteral("buttonSend"));
    place(sendButton, 113, 4, 45, 23);
    sendButton->hide();
    connect(sendButton, &QPushButton::clicked, this, &Dialer::OnSend);

    // Keys in template order: label, object name, column, row.
    const struct {
        const char* label;
        const char* name;
        int column, row;
    } keyTable[] = {
        {"1", "key1", 0, 0},    {"2", "key2", 1, 0},     {"3", "key3", 2, 0},         {"4", "key4", 0, 1},
        {"5", "key5", 1, 1},    {"6", "key6", 2, 1},     {"7", "key7", 0, 2},         {"8", "key8", 1, 2},
        {"9", "key9", 2, 2},    {"*", "keyStar", 0, 3},  {"0", "key0", 1, 3},         {"#", "keyHash", 2, 3},
        {"<", "keyBackspace", 0, 4}, {"R", "keyRedial", 0, 4}, {"+", "keyPlus", 1, 4}, {"C", "keyClear", 2, 4},
    };
    const int columnX[] = {4, 55, 106};
    for (const auto& k : keyTable) {
        auto* key = new CButtonDialer(QString::fromLatin1(k.label), this);
        key->setObjectName(QLatin1String(k.name));
        key->setFont(keypadFont);
        // Rows are 23 units high from y 30, so the last one, row 4, spans 122 to 145 and ends
        // above the call buttons at 149.
        place(key, columnX[k.column], 30 + 23 * k.row, 51, 23);
        // The position in this list decides the key's anchor in OnInitDialog, so the order of the
        // table must not change without the arithmetic there.
        keys.push_back(key);
        const QString label = key->text();
        if (label == u"<")
            connect(key, &QPushButton::clicked, this, &Dialer::OnBackspace);
        else if (label == u"R")
            connect(key, &QPushButton::clicked, this, &Dialer::OnRedial);
        else if (label == u"C")
            connect(key, &QPushButton::clicked, this, &Dialer::OnClear);
        else if (label == u"+")
            connect(key, &QPushButton::clicked, this, [this] { KeypadPress(QStringLiteral("+"), true); });
        else
            connect(key, &QPushButton::clicked, this, [this, label] { KeypadPress(label, false); });
    }
    // Found by the object name from the table; the result is used unchecked, so the names must
    // stay in step.
    findChild<QWidget*>(QStringLiteral("keyBackspace"))->hide();
    findChild<QWidget*>(QStringLiteral("keyBackspace"))->setToolTip(Translate(QStringLiteral("Backspace")));
    findChild<QWidget*>(QStringLiteral("keyRedial"))->setToolTip(Translate(QStringLiteral("Redial")));
    findChild<QWidget*>(QStringLiteral("keyClear"))->setToolTip(Translate(QStringLiteral("Clear")));

    // An icon number of 0 makes a button with text in the call font. Any other number shows the
    // icon, and the text becomes its translated tooltip and accessible name.
    auto button = [&](const char* name, const char* text, int icon, int x, int width) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        if (icon) {
            b->setIcon(AppIcon(icon));
            b->setIconSize(QSize(20, 20));
            b->setToolTip(Translate(QLatin1String(text)));
            b->setAccessibleName(Translate(QLatin1String(text)));
        } else {
            b->setText(QLatin1String(text));
            b->setFont(callFont);
        }
        place(b, x, 149, width, 23);
        return b;
    };
    videoCallButton = button("buttonVideoCall", "Video Call", 178, 4, 28);
    callButton = button("buttonCall", "Call", 0, 32, 98);
    messageButton = button("buttonMessage", "Message", 166, 130, 28);
    holdButton = button("buttonHold", "Hold", 163, 4, 28);
    endCallButton = button("buttonEndCall", "End Call", 0, 32, 98);
    transferButton = button("buttonTransfer", "Call Transfer", 196, 130, 28);
    holdButton->setCheckable(true);
    for (QPushButton* b : {callButton, videoCallButton, messageButton})
        b->setEnabled(false);
    for (QPushButton* b : {holdButton, transferButton, endCallButton})
        b->hide();
    holdButton->setEnabled(false);
    transferButton->setEnabled(false);
    connect(callButton, &QPushButton::clicked, this, [this] { Dial(0); });
    connect(videoCallButton, &QPushButton::clicked, this, [this] { Dial(1); });
    connect(messageButton, &QPushButton::clicked, this, [this] { Dial(2); });
    connect(endCallButton, &QPushButton::clicked, this, &Dialer::OnEndCall);
    // Qt toggles a checkable button before it emits clicked, so toggling once more restores the
    // check that stood before the click.
    connect(holdButton, &QPushButton::clicked, this, [this] {
        // The check shows the call's state, which the messages window reports: not the click.
        holdButton->setChecked(!holdButton->isChecked());
        if (messagesWindowHooks().onHold)
            messagesWindowHooks().onHold();
    });
    connect(transferButton, &QPushButton::clicked, this, [this] {
        ShowTransferDialog(mainDialog ? static_cast<QWidget*>(mainDialog) : window(), 0, -1, nullptr);
    });

    // The voicemail button; the feature buttons stand right to left from its place.
    voicemailWaitingButton = new CBitmapButton(this);
    voicemailWaitingButton->setObjectName(QStringLiteral("buttonVoicemailWaiting"));
    voicemailNoneButton = new CBitmapButton(this);
    voicemailNoneButton->setObjectName(QStringLiteral("buttonVoicemail"));
    for (CBitmapButton* b : {voicemailWaitingButton, voicemailNoneButton}) {
        // Both buttons take the same place, one pixel in from the top and bottom of the template's
        // rectangle.
        b->setGeometry(DialogRect(fm, 130, 220, 28, 13).adjusted(0, 1, 0, -1));
        b->hide();
    }

    // The bottom of the template's layout: rows of shortcut buttons start below it.
    layoutBottom = new QWidget(this);
    layoutBottom->setObjectName(QStringLiteral("layoutBottom"));
    layoutBottom->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The rectangle has no width or height: the widget marks a position and shows nothing.
    layoutBottom->setGeometry(DialogRect(fm, 0, 239, 0, 0));

    // The function refers to the local font metrics, so it is good only during this call and must
    // not be stored.
    CreateLevelControls([&](int x, int y, int w, int h) { return DialogRect(fm, x, y, w, h); });
}

// The template's size, with the room the main window made for the shortcut buttons.
QSize Dialer::TemplateSize() const
{
    // Worked out anew at each call, so OnInitDialog picks up the main window's extra size as it
    // stands then.
    QSize size = DialogRect(QFontMetrics(font()), 0, 0, TemplateWidth, TemplateHeight).size();
    if (mainDialog)
        size += QSize(mainDialog->extraWidth, mainDialog->extraHeight);
    return size;
}

// Publishes the page's operations as functions in the shared DialerHooks, so that callers need no
// pointer to the page.
void Dialer::InstallHooks()
{
    DialerHooks& hooks = dialerHooks();
    hooks.sendDTMF = [this](const QString& digits, bool force) { SendDTMF(digits, force); };
    hooks.addToHistory = [this](const QString& number) { AddToHistory(number); };
    hooks.enableRecordButton = [this](bool enable) {
        // The state is stored as well as applied, because the REC button is looked up by name at
        // each call and may not exist at that moment.
        recordEnabled = enable;
        if (auto* rec = findChild<QPushButton*>(QStringLiteral("buttonREC")))
            rec->setEnabled(enable);
    };
    hooks.setRecordChecked = [this](bool recording) { SetRecordChecked(recording); };
    hooks.setVoicemailIndicator = [this](bool waiting) { SetVoicemailIndicator(waiting); };
    hooks.rebuildButtonBar = [this] { RebuildButtonBar(false); };
    hooks.showCallState = [this](bool live, bool confirmed, bool held) { ShowCallState(live, confirmed, held); };
    hooks.setNumberText = [this](const QString& text, int calls) { SetNumberText(text, calls); };
    hooks.clearNumber = [this](int calls) { ClearNumber(calls); };
    // True means that Dial was called, not that a call came about. False means that the call
    // button is hidden or disabled and nothing was tried.
    hooks.dialFromCallButton = [this] {
        if (!callButton->isVisible() || !callButton->isEnabled())
            return false;
        Dial(0);
        return true;
    };
    hooks.dial = [this](int action) { Dial(action); };
    hooks.setMicrophoneMute = [this](bool muted) {
        // A checked box means the microphone is on, so the flag is inverted. The box is set before
        // the handler runs.
        muteMicBox->setChecked(!muted);
        OnMuteMicrophone();
    };
    // Copies the main window's flag, so a voicemail state it already holds is not lost on a new
    // page.
    if (mainDialog)
        messageWaiting = mainDialog->voicemailWaiting;
    InstallLevelHooks();
}

// Finishes the page in a fixed order: template size, remaining buttons, base class, anchors,
// levels and history, and last the resize to the owner's size.
void Dialer::OnInitDialog()
{
    // Anchors are taken against the template's size; the page then returns to the size its
    // owner gave it and the anchors carry the controls there.
    const QSize given = size();
    resize(TemplateSize());
    initialSize = size();
    CreateVoicemailButtons();
    RebuildButtonBar(true);
    // A telephone keypad reads left to right in every language; the number and the level
    // sliders follow the language's direction.
    mirrorForRightToLeft = false;
    // The mirroring flag is cleared before this call so that the base class finds it already set.
    CBaseDialog::OnInitDialog();
    if (languageRtl) {
        for (QWidget* w : {static_cast<QWidget*>(numberBox), static_cast<QWidget*>(speakerSlider), static_cast<QWidget*>(micSlider)})
            w->setLayoutDirection(Qt::RightToLeft);
    }
    CreateShortcutButtons(true);

    // The four numbers are percentages of the page's growth: move right, move down, grow wider,
    // grow taller. The number box takes all the extra width, while Send only moves with the right
    // edge.
    AddAnchor(numberBox, 0, 0, 100, 0);
    AddAnchor(sendButton, 100, 0, 0, 0);
    const double columnMove[] = {0, 33, 67}, columnSize[] = {33, 34, 33};
    // keys: "1".."9", "*", "0", "#" in rows of three, then "<" and "R" (one place), "+", "C".
    static constexpr int lastRowColumn[] = {0, 0, 1, 2};
    // Indices 0 to 11 are the block of three columns: index 7, the "8", gives column 1, row 2.
    // From 12 on the column comes from the small table: index 14, the "+", gives column 1, row 4.
    // That table has four entries, so a seventeenth key would read past its end.
    for (size_t i = 0; i < keys.size(); ++i) {
        const bool lastRow = i >= 12;
        const int column = lastRow ? lastRowColumn[i - 12] : int(i % 3);
        const int row = lastRow ? 4 : int(i / 3);
        // Five key rows of 17 percent make 85, and the call row takes the other 15. When the page
        // grows by 100 pixels in height, each key gains 17 and the call row moves down by 85.
        AddAnchor(keys[i], columnMove[column], 17.0 * row, columnSize[column], 17);
    }
    // Buttons that replace each other get equal anchors, so a swap stays in place at any page
    // size. Across the row the shares are 14, 72 and 14.
    for (QPushButton* b : {videoCallButton, holdButton})
        AddAnchor(b, 0, 85, 14, 15);
    for (QPushButton* b : {callButton, endCallButton})
        AddAnchor(b, 14, 85, 72, 15);
    for (QPushButton* b : {messageButton, transferButton})
        AddAnchor(b, 86, 85, 14, 15);
    // Feature and voicemail buttons keep their size and move with the bottom right corner.
    for (QPushButton* b : featureButtons)
        AddAnchor(b, 100, 100, 0, 0);
    for (QWidget* b : {static_cast<QWidget*>(voicemailWaitingButton), static_cast<QWidget*>(voicemailNoneButton)})
        AddAnchor(b, 100, 100, 0, 0);
    InitLevels();

    LoadHistory();
    // Runs after the history is loaded, so it works on the number box as the page will show it.
    UpdateCallButtons(false, -1);

    // Comes last because it carries the controls from the template's size to the given one by the
    // anchors added above.
    ResizeForLayout(given, initialSize);
}
