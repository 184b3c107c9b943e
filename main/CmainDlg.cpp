// CmainDlg: construction, child windows and layout, tabs, geometry saving, start-up, teardown.
#include "main/CmainDlg.h"

#include "BuildConfig.h"
#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/CallLogModel.h"
#include "contacts/Calls.h"
#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/Contacts.h"
#include "engine/EngineState.h"
#include "engine/EventSounds.h"
#include "engine/Recording.h"
#include "sip/Sip.h"
#include "main/CquorafonApp.h"
#include "main/Icons.h"
#include "main/StatusBar.h"
#include "main/TestTrace.h"
#include "main/TimerIds.h"
#include "main/TrayIcon.h"
#include "main/WindowHooks.h"
#include "platform/IdleTime.h"
#include "platform/Log.h"
#include "platform/NetworkWatcher.h"
#include "platform/SoundDeviceWatcher.h"
#include "platform/StartUpPages.h"
#include "platform/SystemStateWatcher.h"
#include "platform/TerminationSignals.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "windows/Dialer.h"
#include "windows/MessagesDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>

CmainDlg* mainDialog = nullptr;

const char* const codecLabelTable =
    "opus/48000/2;Opus 24 kHz;PCMA/8000/1;G.711 A-law;PCMU/8000/1;G.711 u-law;"
    "G722/16000/1;G.722 16 kHz;G7221/16000/1;G.722.1 16 kHz;G7221/32000/1;G.722.1 32 kHz;"
    "G723/8000/1;G.723 8 kHz;G729/8000/1;G.729 8 kHz;GSM/8000/1;GSM 8 kHz;"
    "GSM-EFR/8000/1;GSM-EFR 8 kHz;AMR/8000/1;AMR 8 kHz;AMR-WB/16000/1;AMR-WB 16 kHz;"
    "iLBC/8000/1;iLBC 8 kHz;speex/32000/1;Speex 32 kHz;speex/16000/1;Speex 16 kHz;"
    "speex/8000/1;Speex 8 kHz;SILK/24000/1;SILK 24 kHz;SILK/16000/1;SILK 16 kHz;"
    "SILK/12000/1;SILK 12 kHz;SILK/8000/1;SILK 8 kHz;L16/8000/1;LPCM 8 kHz;"
    "L16/8000/2;LPCM 8 kHz Stereo;L16/16000/1;LPCM 16 kHz;L16/16000/2;LPCM 16 kHz Stereo;"
    "L16/44100/1;LPCM 44 kHz;L16/44100/2;LPCM 44 kHz Stereo;L16/48000/1;LPCM 48 kHz;"
    "L16/48000/2;LPCM 48 kHz Stereo";

namespace {

// Dialog units of the window's font: a quarter of the average character width and an eighth
// of the character height.
struct DialogUnits {
    explicit DialogUnits(const QFontMetrics& fm)
        : baseX((fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2),
          baseY(fm.height())
    {
    }
    int x(int units) const { return units * baseX / 4; }
    int y(int units) const { return units * baseY / 8; }
    int baseX, baseY;
};

// Template size of the main window in dialog units; the tab strip's height and item width.
constexpr int TemplateWidth = 162, TemplateHeight = 296;
constexpr int TabStripHeight = 30, TabItemWidth = 47;
// From the stack's start to the end of start-up: the first paint, the icons and the first
// registration round trip are done well within it.
constexpr int StartUpSettleMs = 3000;

// value limited to low..high; when the range is empty the upper limit wins.
int Limit(int value, int low, int high)
{
    return qMin(qMax(value, low), high);
}

} // namespace

CmainDlg::CmainDlg() : CBaseDialog(nullptr)
{
    mainDialog = this;
    SetMainWindow(this);
    setObjectName(QStringLiteral("mainDlg"));
    // Desktops match the window to the desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("veskara-phone"));
    codecList = QString::fromLatin1(codecLabelTable).split(QLatin1Char(';'));
    LoadLangPack();
    mainWindowHooks().openMessagesTab = [this](const QString& number, bool forCall, bool rawNumber) {
        return OpenMessagesTab(number, forCall, rawNumber);
    };
    InstallRecordingHooks();
    InstallSettingsDlgHooks();
    InstallAccountDlgHooks();
    OnCreate();
    OnInitDialog();
    SetRecordingStatusHandler([this](const QString& text) {
        if (statusBar)
            statusBar->SetText(text);
        TestTrace::note(QStringLiteral("recording-failed"));
    });
}

CmainDlg::~CmainDlg()
{
    if (!destroying) {
        destroying = true;
        OnDestroy();
    }
    mainWindowHooks().openMessagesTab = nullptr;
    RemoveAccountDlgHooks();
    SetRecordingStatusHandler(nullptr);
    if (mainDialog == this)
        mainDialog = nullptr;
}

void CmainDlg::OnCreate()
{
    const DialogUnits du(fontMetrics());
    LoadShortcuts();
    shortcutsEnabledAtStart = appSettings.enableShortcuts;
    shortcutsBottomAtStart = appSettings.shortcutsBottom;
    if (appSettings.enableShortcuts) {
        if (appSettings.shortcutsBottom) {
            if (!shortcuts.isEmpty())
                extraHeight += int(shortcuts.size()) * 25 + 10;
        } else {
            extraWidth += 140;
        }
    }
    statusBar = new StatusBar(this);
    resize(du.x(TemplateWidth) + extraWidth, du.y(TemplateHeight) + statusBar->height() + extraHeight);
    if (appSettings.noResize)
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    if (languageRtl)
        setLayoutDirection(Qt::RightToLeft);
}

void CmainDlg::OnInitDialog()
{
    // Children are placed first so that the origin size and the anchors agree.
    QString& commandLine = theApp.m_lpCmdLine;
    if (commandLine == QLatin1String("/hidden")) {
        appSettings.hiddenMode = true;
        commandLine.clear();
    }
    StartWatchers();
    engineStarted = false;
    presenceStatus = 1;

    // The program's icon comes with the first pass of the event loop (CompleteStartUp): its
    // pictures are decoded after the window is on screen and the registration has gone out.
    setWindowTitle(QStringLiteral(VESKARA_PRODUCT_NAME));

    trayIcon = new TrayIcon(this);
    connect(trayIcon, &TrayIcon::notify, this, [this](int id, int mouse) { OnTrayNotify(id, mouse); });
    AddTrayIcon();

    statusBar->setGeometry(0, height() - statusBar->height(), width(), statusBar->height());
    CreateTabs();
    if (appSettings.noResize)
        setFixedSize(size());
    CBaseDialog::OnInitDialog();
    // Tab texts are tooltips (the tabs show pictures only); the translation reaches them here.
    for (int i = 0; i < tabs->count(); ++i)
        tabs->setTabToolTip(i, Translate(tabs->tabToolTip(i)));

    AddAnchor(statusBar, 0, 100, 100, 0);
    AddAnchor(tabs, 0, 0, 100, 0);
    AddAnchor(menuButton, 100, 0, 0, 0);
    AddAnchor(pageDialer, 40, 40, 20, 20);
    AddAnchor(pageCalls, 0, 0, 100, 100);
    AddAnchor(pageContacts, 0, 0, 100, 100);

    // The messages window lives as long as the main window and starts hidden.
    auto* messages = new MessagesDlg(this);
    connect(messages, &MessagesDlg::settingsChanged, this, &CmainDlg::SaveSettingsSoon);
    messagesDlg = messages;
    PlaceWindows();

    SelectTab(appSettings.activeTab);

    const bool minimizedSwitch = commandLine == QLatin1String("/minimized");
    if (minimizedSwitch)
        commandLine.clear();
    startHidden = appSettings.hiddenMode || appSettings.minimized
        || (!iniCreated && (minimizedSwitch || appSettings.silent));

    ClearAccountStatus();
    UpdateTrayTip();
}

void CmainDlg::CreateTabs()
{
    const DialogUnits du(fontMetrics());
    const int stripHeight = du.y(TabStripHeight);
    const int top = stripHeight - 1;

    tabs = new QTabBar(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    tabs->setIconSize(QSize(32, 32));
    tabs->setDocumentMode(true);
    const int itemHeight = stripHeight - du.y(5) - 3;
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { width: %1px; height: %2px; }")
                            .arg(du.x(TabItemWidth))
                            .arg(itemHeight));
    tabs->setGeometry(0, 0, du.x(164) + extraWidth, stripHeight);

    menuButton = new QToolButton(this);
    menuButton->setObjectName(QStringLiteral("menuButton"));
    menuButton->setIcon(AppIcon(201));
    menuButton->setIconSize(QSize(20, 20));
    menuButton->setAutoRaise(true);
    menuButton->setToolTip(QStringLiteral("Menu"));
    menuButton->setAccessibleName(QStringLiteral("Menu"));
    const int buttonSize = qMax(du.y(16), 28);
    menuButton->setGeometry(width() - buttonSize - du.x(1), (stripHeight - buttonSize) / 2, buttonSize, buttonSize);
    connect(menuButton, &QToolButton::clicked, this, [this] {
        ShowMainMenu(true);
        FocusCurrentTab();
    });

    const int pageHeight = height() - top - statusBar->height() - extraHeight;
    const int baseWidth = width() - extraWidth;

    pageDialer = new Dialer(this);
    const int dialerWidth = pageDialer->width() + (width() - pageDialer->width()) / 3;
    // The page has grown by the room made for the shortcut buttons (see Dialer::TemplateSize).
    pageDialer->setGeometry((width() - dialerWidth) / 2, top, dialerWidth, pageHeight + extraHeight);
    pageCalls = new Calls(this);
    pageCalls->setGeometry(0, top, baseWidth + extraWidth, pageHeight + extraHeight);
    // The call log shows the newest call first.
    pageCalls->list->sortColumn = CallLogModel::TimeColumn;
    pageCalls->list->sortAscending = false;
    if (pageCalls->list->SortColumn(pageCalls->list->sortColumn, pageCalls->list->sortAscending))
        pageCalls->list->SetSortArrow(pageCalls->list->sortColumn, pageCalls->list->sortAscending);
    pageContacts = new Contacts(this);
    pageContacts->list->sortColumn = 0;
    pageContacts->list->sortAscending = true;
    pageContacts->setGeometry(0, top, baseWidth + extraWidth, pageHeight + extraHeight);

    const struct {
        QWidget* page;
        int image;
        const char* text;
    } items[] = {{pageDialer, 197, "Phone"}, {pageCalls, 198, "Logs"}, {pageContacts, 199, "Contacts"}};
    const QSignalBlocker block(tabs);
    for (const auto& item : items) {
        const int index = tabs->addTab(AppIcon(item.image), QString());
        tabs->setTabData(index, QVariant::fromValue(static_cast<QObject*>(item.page)));
        tabs->setTabToolTip(index, QString::fromLatin1(item.text));
        item.page->hide();
        static_cast<CBaseDialog*>(item.page)->OnInitDialog();
    }
    connect(tabs, &QTabBar::currentChanged, this, &CmainDlg::OnTabChanged);
    connect(tabs, &QTabBar::tabBarClicked, this, [this](int) { prevTab = tabs->currentIndex(); });
}

void CmainDlg::PlaceWindows()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect virtualScreen = screen ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
    const QRect workArea = screen ? screen->availableGeometry() : virtualScreen;

    QSize size = this->size();
    if (appSettings.mainW > 0 && appSettings.mainH > 0 && !appSettings.noResize)
        size = QSize(qMax(appSettings.mainW, minimumWidth()), qMax(appSettings.mainH, minimumHeight()));
    QPoint position;
    if (appSettings.mainX == 0 && appSettings.mainY == 0) {
        // First run: the bottom-right corner of the work area, room left for the shortcuts.
        position = QPoint(workArea.right() + 1 - extraWidth - size.width(), workArea.bottom() + 1 - size.height());
    } else {
        position = QPoint(
            Limit(appSettings.mainX, virtualScreen.left(), virtualScreen.left() + virtualScreen.width() - size.width()),
            Limit(appSettings.mainY, virtualScreen.top(), virtualScreen.top() + virtualScreen.height() - size.height()));
    }

    // The messages window first opens to the left of the main window, top-aligned.
    const int messagesW = appSettings.messagesW > 0 ? appSettings.messagesW : 550;
    const int messagesH = appSettings.messagesH > 0 ? appSettings.messagesH : size.height();
    if (appSettings.messagesX == 0 && appSettings.messagesY == 0) {
        appSettings.messagesX = position.x() - messagesW;
        appSettings.messagesY = position.y();
    }
    appSettings.messagesX = Limit(appSettings.messagesX, virtualScreen.left(),
                                  virtualScreen.left() + virtualScreen.width() - messagesW);
    appSettings.messagesY = Limit(appSettings.messagesY, virtualScreen.top(),
                                  virtualScreen.top() + virtualScreen.height() - messagesH);
    if (messagesDlg)
        messagesDlg->setGeometry(appSettings.messagesX, appSettings.messagesY, messagesW, messagesH);

    setWindowFlag(Qt::WindowStaysOnTopHint, appSettings.alwaysOnTop);
    move(position);
    resize(size);
}

void CmainDlg::StartWatchers()
{
    // Log-out, shut-down and kill end the program as "/exit" does: calls, registration, settings.
    terminationSignals = std::make_unique<TerminationSignals>();
    connect(terminationSignals.get(), &TerminationSignals::terminationRequested, this, [this](int sig) {
        Log::write(3, "mainDlg", QStringLiteral("Ending on signal %1").arg(sig));
        DestroyWindow();
    }, Qt::QueuedConnection);

    networkWatcher = std::make_unique<NetworkWatcher>();
    connect(networkWatcher.get(), &NetworkWatcher::addressChanged, this, &CmainDlg::OnNetworkChange);
    if (!networkWatcher->start())
        Log::write(1, "mainDlg", QStringLiteral("Network address changes are not followed: ") + networkWatcher->error());

    systemWatcher = std::make_unique<SystemStateWatcher>();
    connect(systemWatcher.get(), &SystemStateWatcher::aboutToSleep, this, &CmainDlg::OnSuspend);
    connect(systemWatcher.get(), &SystemStateWatcher::resumed, this, &CmainDlg::OnResume);
    // Ends the program before logind goes on, as "/exit" does.
    // Queued: the window's end destroys the watcher, which must not happen inside its signal.
    connect(systemWatcher.get(), &SystemStateWatcher::aboutToShutDown, this, [this] {
        Log::write(3, "mainDlg", QStringLiteral("The system shuts down"));
        DestroyWindow();
    }, Qt::QueuedConnection);
    connect(systemWatcher.get(), &SystemStateWatcher::activeChanged, this, [this](bool active) {
        if (active && engineStarted)
            OnDeviceChange("session active");
    });
    connect(systemWatcher.get(), &SystemStateWatcher::lockChanged, this, [](bool locked) {
        Log::write(3, "mainDlg", locked ? QStringLiteral("Session locked") : QStringLiteral("Session unlocked"));
    });
    systemWatcher->start();
    for (const QString& note : systemWatcher->notes())
        Log::write(3, "mainDlg", note);

    soundWatcher = std::make_unique<SoundDeviceWatcher>();
    connect(soundWatcher.get(), &SoundDeviceWatcher::changed, this, [this] { OnDeviceChange("udev"); });
    if (!soundWatcher->start())
        Log::write(3, "mainDlg", QStringLiteral("Sound devices are not watched: ") + soundWatcher->error());

    idleTime = std::make_unique<IdleTime>();
}

QWidget* CmainDlg::CurrentPage() const
{
    if (!tabs || tabs->currentIndex() < 0)
        return nullptr;
    return qobject_cast<QWidget*>(tabs->tabData(tabs->currentIndex()).value<QObject*>());
}

void CmainDlg::OnTabChanged(int index)
{
    QWidget* page = CurrentPage();
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* other = qobject_cast<QWidget*>(tabs->tabData(i).value<QObject*>()); other && other != page)
            other->hide();
    if (!page)
        return;
    page->show();
    if (isVisible())
        page->setFocus(Qt::TabFocusReason);
    if (index != appSettings.activeTab) {
        appSettings.activeTab = index;
        SaveSettingsSoon();
    }
    if (page == pageCalls && missedCallNotice) {
        missedCallNotice = false;
        UpdateStatus(QString(), 160, false);
    }
}

void CmainDlg::FocusCurrentTab()
{
    if (QWidget* page = CurrentPage())
        page->setFocus(Qt::OtherFocusReason);
    else
        setFocus();
}

bool CmainDlg::SelectTab(int index, QTabBar* tabBar)
{
    QTabBar* bar = tabBar ? tabBar : tabs;
    const int count = bar->count();
    if (count == 0)
        return false;
    const int current = bar->currentIndex();
    if (index == -1)
        index = (current + 1) % count;
    else if (index == -2)
        index = (current - 1 + count) % count;
    if (index < 0 || index >= count || !bar->tabData(index).isValid())
        index = 0;
    if (index == current) {
        // The start-up selection still shows its page.
        if (bar == tabs && CurrentPage() && !CurrentPage()->isVisibleTo(this))
            OnTabChanged(index);
        return false;
    }
    prevTab = current;
    bar->setCurrentIndex(index);
    return true;
}

bool CmainDlg::SelectTabOfPage(QWidget* page)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabData(i).value<QObject*>() == page)
            return SelectTab(i);
    return false;
}

void CmainDlg::SaveSettingsSoon()
{
    SetTimer(IDT_SAVE_SETTINGS, SaveSettingsDelayMs, true);
}

void CmainDlg::moveEvent(QMoveEvent* event)
{
    CBaseDialog::moveEvent(event);
    if (!isVisible() || isMaximized() || isMinimized() || isFullScreen())
        return;
    appSettings.mainX = pos().x();
    appSettings.mainY = pos().y();
    SaveSettingsSoon();
}

void CmainDlg::resizeEvent(QResizeEvent* event)
{
    CBaseDialog::resizeEvent(event);
    if (!isVisible() || isMaximized() || isMinimized() || isFullScreen())
        return;
    appSettings.mainW = width();
    appSettings.mainH = height();
    SaveSettingsSoon();
}

void CmainDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Only a right click on the bottom strip (the status bar) opens the main menu.
    const int strip = 16 * logicalDpiY() / 96;
    if (event->reason() != QContextMenuEvent::Mouse || height() - event->pos().y() > strip) {
        event->ignore();
        return;
    }
    event->accept();
    ShowMainMenu(false);
}

void CmainDlg::CompleteStartUp()
{
    // The program's icon, for every window without one of its own.
    QTimer::singleShot(0, this, [] { QApplication::setWindowIcon(AppIcon(127)); });
    OnTabChanged(tabs->currentIndex());
    if (!startHidden) {
        show();
        FocusCurrentTab();
    } else if (!trayIcon->IsShown() && !appSettings.hiddenMode) {
        // Nothing would bring a hidden window back without a tray: it starts minimised.
        showMinimized();
        TestTrace::note(QStringLiteral("start-minimized"));
    }
    TellSettingsProblem();
    SetUpHeadset();
    TestTrace::note(QStringLiteral("window-ready"));
    // The rest needs the stack, whose module loads while the window comes up.
    sip::prepareStack();
    sip::whenStackLoaded(this, [this] { CompleteStackStartUp(); });
}

void CmainDlg::CompleteStackStartUp()
{
    if (const QString error = sip::stackLoadError(); !error.isEmpty()) {
        Log::write(1, "mainDlg", QStringLiteral("The SIP stack could not be loaded: ") + error);
        TestTrace::note(QStringLiteral("stack-load-failed"));
        MessageBox::show(Translate(QStringLiteral("The SIP stack could not be loaded:")) + QLatin1Char('\n') + error,
                         QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, this);
        DestroyWindow();
        return;
    }
    emit stackLoaded();
    StartSipEngine();
    QString& commandLine = theApp.m_lpCmdLine;
    if (!commandLine.isEmpty()) {
        const QString text = commandLine;
        commandLine.clear();  // it runs once
        OnCommandLine(text);
    }
    RegisterAccount();
    // The REGISTER leaves at once, not after the first paint and the stack's next tick.
    if (Stack().isAccountValid(pjAccountId))
        Stack().iterate();
    ShowLocalAccountStatus();
    RunTestCallHook();
    SetUpIncomingCalls();
    TestTrace::note(QStringLiteral("started"));
    // By then the window is painted and the first registration is through: what starting
    // mapped of the program's files and no longer reads leaves the resident set.
    QTimer::singleShot(StartUpSettleMs, this, [] {
        const std::size_t released = ReleaseStartUpPages();
        Log::write(3, "mainDlg", QStringLiteral("Start-up over: %1 MiB of read-only file mappings dropped").arg(released >> 20));
        TestTrace::note(QStringLiteral("start-up-pages-released"));
    });
}

void CmainDlg::TellSettingsProblem()
{
    if (appSettings.iniProblem.isEmpty())
        return;
    Log::write(1, "mainDlg", appSettings.iniProblem.arg(appSettings.iniFile));
    TestTrace::note(QStringLiteral("settings-problem ") + appSettings.iniProblem.arg(appSettings.iniFile));
    // Not modal: the phone goes on starting while the box is up.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral(VESKARA_PRODUCT_NAME),
                                Translate(appSettings.iniProblem).arg(appSettings.iniFile), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CmainDlg::ShowLocalAccountStatus()
{
    // Without an account of its own the status would still say what it said before the
    // stack started ("Offline"); the local account is in use now.
    if (StackRunning() && !Stack().isAccountValid(pjAccountId))
        UpdateStatus(QString(), 160, false);
}

void CmainDlg::ShowAndRaise()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    TestTrace::note(QStringLiteral("raised"));
}

void CmainDlg::closeEvent(QCloseEvent* event)
{
    if (destroying) {
        event->accept();
        return;
    }
    // The close box only hides the window; the program goes on in the tray. Without a tray
    // nothing would bring it back: it is minimised instead.
    event->ignore();
    if (trayIcon->IsShown())
        hide();
    else
        showMinimized();
}

void CmainDlg::showEvent(QShowEvent* event)
{
    CBaseDialog::showEvent(event);
    TestTrace::note(QStringLiteral("shown"));
}

void CmainDlg::hideEvent(QHideEvent* event)
{
    CBaseDialog::hideEvent(event);
    TestTrace::note(QStringLiteral("hidden"));
}

void CmainDlg::DestroyWindow()
{
    if (destroying)
        return;
    // Inside a box's event loop the box's caller would return into a destroyed window: close
    // the open boxes and come back once their loops have ended.
    if (QThread::currentThread()->loopLevel() > 1) {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        else if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        QTimer::singleShot(0, this, &CmainDlg::DestroyWindow);
        return;
    }
    destroying = true;
    OnDestroy();
    hide();
    QCoreApplication::quit();
}

void CmainDlg::OnDestroy()
{
    soundWatcher.reset();
    systemWatcher.reset();
    StopSipEngine();
    for (auto& [id, timer] : timers)
        timer->stop();
    if (!appSettings.Save())
        Log::write(1, "mainDlg", QStringLiteral("The settings could not be saved to ") + appSettings.iniFile);
    if (trayIcon)
        trayIcon->Remove();
    networkWatcher.reset();
    FreeLangPack();
    TestTrace::note(QStringLiteral("destroyed"));
}
