#include "ui/app/HalvaneApp.h"

#include "engine/DataStore.h"
#include "engine/EngineHooks.h"
#include "platform/StringTable.h"
#include "platform/SystemErrors.h"
#include "platform/UserRegistry.h"
#include "ui/GUIManager.h"
#include "ui/GuiThread.h"
#include "ui/app/SingleInstance.h"
#include "ui/common/Pictures.h"
#include "ui/controls/HyperLink.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/frame/FrameEngine.h"
#include "ui/frame/FrameParts.h"
#include "ui/frame/MainFrame.h"
#include "ui/style/DriverStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

const QString CHalvaneApp::kSettingsKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Brenvik Drivers\\Settings\\Brenvik Drivers\\Settings");

namespace
{
const QString kMakerSite = QStringLiteral("https://www.brenvik.example");

// The start-up and page events as lines in the file that BRENVIK_TRACE_FILE names (for tests that drive the
// program from outside); nothing when it is not set.
void Trace(const QString& line)
{
    const QString path = qEnvironmentVariable("BRENVIK_TRACE_FILE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

// Traces "painted" once the window's first paint is done (the paint of the window and its children, and
// the flush that follows it, come before the queued call).
class FirstPaintTrace : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
        {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this]
                {
                    Trace(QStringLiteral("painted"));
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};
} // namespace

CHalvaneDoc::~CHalvaneDoc()
{
    if (m_registered)
        m_broadcaster.Unregister(this);
}

bool CHalvaneDoc::OnNewDocument()
{
    m_broadcaster.Register(this, CGUIManager::Delivery::ReportingThread);
    m_registered = true;
    return true;
}

CHalvaneApp::CHalvaneApp(QString commandLine, Environment env)
    : m_commandLine(std::move(commandLine)), m_env(std::move(env))
{
}

CHalvaneApp::~CHalvaneApp()
{
    // the frame goes only when no worker can still call it
    if (m_frame && RunningWorkers() == 0)
        delete m_frame;
}

bool CHalvaneApp::ShouldStartWithScan() const
{
    CDataStore& store = CDataStore::GetInstance();
    auto lock = store.LockDevices();
    return store.m_devices.empty() || m_scanFirst;
}

void CHalvaneApp::SelectSkin(int skin)
{
    m_selectedSkin = skin;
    if (skin != 0 && !CDriverStyle::Current())
        QApplication::setStyle(new CDriverStyle());
}

QString CHalvaneApp::DownloadPageAddress()
{
    return kMakerSite + QStringLiteral("/redirect/getdrivers");
}

void CHalvaneApp::CheckForUpdate(CDataManager& engine, CDataStore& store)
{
    const QString announcement = engine.CheckClientVersion();
    if (announcement.isEmpty())
        return;
    // the box runs on the user-interface thread; this worker waits for the answer
    if (ShowMessageBox(platform::LoadStringRes(665), announcement, 8) == 5)
        store.OpenUrlInBrowser(DownloadPageAddress());
}

void CHalvaneApp::TellUnreadSavedScan(const CDataStore& store)
{
    if (const std::optional<CDataStore::ReadProblem> problem = store.SavedScanProblem())
        ShowAppMessage(SavedScanProblemMessage(*problem), 0);
}

void CHalvaneApp::TellUnreadSettings(const CDataStore& store)
{
    if (const std::optional<CDataStore::ReadProblem> problem = store.SettingsProblem())
        ShowAppMessage(SettingsProblemMessage(*problem), 0);
}

bool CHalvaneApp::InitInstance()
{
    // 1. the switches; "/Y:" waits before anything else, also before the instance gate
    const StartSwitches switches = ParseCommandLineSwitches(m_commandLine);
    m_scanFirst = switches.scanFirst;
    m_startupLaunchSwitch = switches.startupLaunch;
    if (switches.waitSeconds > 0)
    {
        if (m_env.sleep)
            m_env.sleep(switches.waitSeconds);
        else
            std::this_thread::sleep_for(std::chrono::seconds(switches.waitSeconds));
    }

    // 3. the resource library, from the program's folder only
    LoadResourceLibrary();

    // 4. the gate: a later start tells the first one and ends, before any window shows
    m_instance = std::make_unique<CSingleInstance>(QString::fromLatin1(kInstanceName), m_env.runtimeFolder);
    if (!m_instance->EnterSingleInstance())
        return false;
    m_passedGate = true;
    m_instance->onInstanceSignal = [this](const QString& message) { OnInstanceSignal(message); };

    // 5. the splash screen until the main window shows
    ShowSplashScreen();
    // BRENVIK_SLOW_START=<milliseconds>: start-up waits that long with the splash showing (for tests that
    // look at the splash)
    if (const int slow = qEnvironmentVariableIntValue("BRENVIK_SLOW_START"); slow > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slow, 60000)));

    // what the engine and the controls need of the application
    InstallAppMessages();
    SetStartupLaunchSwitch(m_startupLaunchSwitch);
    CHyperLink::SetDefaultOpener([](const QString& address)
                                 { CDataStore::GetInstance().OpenUrlInBrowser(address); });
    SetStoreChangeRunner([](const std::function<void()>& change) { RunOnGuiThreadBlocking(change); });
    qApp->setQuitOnLastWindowClosed(false); // closing the window hides it; only "Beenden" ends the program

    // 11. the first use of the store loads the settings and the saved scan
    CDataStore& store = CDataStore::GetInstance();
    m_storeMade = true;
    const bool startWithScan = ShouldStartWithScan();

    // 12. the frame (first handler of the broadcaster), its bars, the document, the first page, the icon
    CGUIManager& broadcaster = *CGUIManager::GetInstance();
    m_engine = std::make_unique<CEngineOperations>(*CDataManager::GetInstance());
    m_frame = new CMainFrame(*m_engine, broadcaster, m_env.tray ? m_env.tray() : MakeQtTrayBackend());
    SelectSkin(1);
    m_frame->openUrl = [](const QString& address) { CDataStore::GetInstance().OpenUrlInBrowser(address); };
    SetFrameCommands(m_frame);
    m_document = std::make_unique<CHalvaneDoc>(broadcaster);
    m_document->OnNewDocument();
    QObject::connect(m_frame, &CMainFrame::PageChanged,
                     [](int view) { Trace(QStringLiteral("view %1").arg(view)); });
    // the worker's page comes before its busy state ends: a command is taken again only after "idle"
    QObject::connect(m_frame, &CMainFrame::OperationEnded, [] { Trace(QStringLiteral("idle")); });
    m_frame->CreateFirstPage(startWithScan ? kViewScanProgress : kViewHome);
    m_frame->CreateTrayIcon();

    // 13, 14. the splash goes, the main window shows
    CloseSplashScreen();
    if (!qEnvironmentVariableIsEmpty("BRENVIK_TRACE_FILE"))
        m_frame->installEventFilter(new FirstPaintTrace(m_frame));
    m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
    Trace(QStringLiteral("shown"));

    // files that could not be read: said before the scan that replaces the last one begins
    TellUnreadSettings(store);
    TellUnreadSavedScan(store);

    // 15. the first scan once the event loop runs, or the settings written once
    if (startWithScan)
        m_frame->PostStartScan();
    else
        store.SaveConfigIniOrSay();

    // 16. a display of too few colours
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->depth() < 16)
        ShowAppMessageById(602, 0);

    // 17. the update check on its own worker
    if (store.GetCheckUpdate().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
    {
        CDataManager* engine = CDataManager::GetInstance();
        StartWorker([engine, &store] { CheckForUpdate(*engine, store); });
    }
    return true;
}

void CHalvaneApp::OnInstanceSignal(const QString& /*message*/)
{
    // the program has no documents to open: a later start only brings the window forward
    Trace(QStringLiteral("instance-signal"));
    if (!m_frame)
        return;
    m_frame->OnOpenFromTray();
    QWidget* top = QApplication::activeModalWidget();
    if (!top)
        top = m_frame;
    if (!top->isVisible() || top->isMinimized())
        top->showNormal();
    top->raise();
    top->activateWindow();
}

int CHalvaneApp::ExitInstance()
{
    // a start that another instance turned away writes nothing
    if (!m_passedGate)
        return 0;
    Trace(QStringLiteral("exit"));
    // A save just before the end (the settings page, a scan) may have asked for start-at-logon registrations
    // that still run: they are carried out before the program ends. The window is gone, so what fails now
    // is said on standard error rather than in a message box the user would no longer see.
    if (m_storeMade)
    {
        SetAppMessages(nullptr);
        CDataStore::GetInstance().FinishStartupRegistrations(std::chrono::seconds(30));
    }
    platform::UserRegistry registry =
        m_env.registryFile.isEmpty() ? platform::UserRegistry() : platform::UserRegistry(m_env.registryFile);
    errno = 0;
    if (!registry.WriteDword(kSettingsKey, QStringLiteral("SelectedSkin"),
                             static_cast<quint32>(m_selectedSkin)))
    {
        const int error = errno;
        std::fprintf(stderr,
                     "Brenvik Drivers: the registry file %s cannot be written: %s; the window's look "
                     "(\"SelectedSkin\") is not kept\n",
                     qPrintable(registry.FilePath()),
                     qPrintable(error != 0 ? platform::SystemErrorWords(error)
                                           : QStringLiteral("the file cannot be changed")));
    }
    return 0;
}
