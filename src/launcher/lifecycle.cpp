// The application's life: the launch sequence, activation and reopening, and shutdown.

#include "launcher/command_line.h"
#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "platform/activity.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/defaults.h"
#include "platform/desktop_activation.h"
#include "platform/dispatch.h"
#include "platform/files.h"
#include "platform/link_delivery.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/timer.h"
#include "platform/ui/status_item.h"
#include "platform/ui/window.h"

#include "build_settings.h"

#include <utility>

ConnectApp::ConnectApp(double restartDelay)
    : receiver_(ReceiverSupervisor::Hooks{[this] { return receiverWanted(); },
                                          [this] { refresh(); }, [this] { renderStatus(); }},
                restartDelay) {}

ConnectApp::~ConnectApp() = default;

namespace {

constexpr double refreshInterval = 2.0;
constexpr double desktopIntegrationDelay = 1.0;

bool isFirstRun() {
    if (platform::defaults::boolValue(u"setupWindowPresented"_qs))
        return false;
    return !platform::files::exists(homeStateDirectory() + u"/permissions-native.json"_qs);
}

// A launch by the user (the menu entry, a command) shows the window by itself. One at login keeps
// running without it; for one that carries links, or that the bus started for an Activate or Open
// call, the links or the call decide.
bool launchShowsWindow(const CommandLine& commandLine) {
    return commandLine.links().isEmpty() && !startedForDesktopRequest(commandLine) &&
           !startedAtLogin();
}

} // namespace

// A second launch hands its request, and any link it was opened with, to this instance.
void ConnectApp::subscribeToHandOffs() {
    using platform::broadcast::UserInfo;
    WeakConnectApp weakSelf(this);
    setupNotificationObserver_ = platform::broadcast::observe(
        showSetupNotification(), receiverBundleIdentifier(), [weakSelf](const UserInfo& info) {
            if (weakSelf)
                weakSelf->handleSetupNotification(info);
        });
    linkReceiver_ = platform::link_delivery::receive(linkDeliveryBusName(),
                                                     [weakSelf](const QStringList& links) {
                                                         if (weakSelf)
                                                             weakSelf->applicationOpenURLs(links);
                                                     });
    // Desktops that start the entry over D-Bus: Activate is a user's launch, Open opens links.
    platform::desktop_activation::Handlers requests{[weakSelf] {
                                                        if (weakSelf)
                                                            weakSelf->showWindow();
                                                    },
                                                    [weakSelf](const QStringList& links) {
                                                        if (weakSelf)
                                                            weakSelf->applicationOpenURLs(links);
                                                    }};
    desktopActivation_ =
        platform::desktop_activation::serve(receiverBundleIdentifier(), std::move(requests),
                                            startedForDesktopRequest(processCommandLine()));
}

void ConnectApp::fixPaths() {
    const QString resources = platform::Bundle::main().resourcesPath;
    const bool packaged = isPackagedLocation(platform::Bundle::main().bundlePath);
    receiver_.setLocation({resources + QStringLiteral("/Runtime/%1/bin/python3.11")
                                           .arg(QLatin1String(build_settings::architecture)),
                           resources + u"/Client"_qs,
                           packaged ? packagedLauncherPath() : QString()});
}

bool ConnectApp::receiverWanted() {
    return !previewOnly && isInstalled() && isPaired();
}

void ConnectApp::prepareStateFolder() {
    if (stateFolderRefused()) {
        platform::logLine(QStringLiteral("Connect does not use %1: another user owns it or others "
                                         "can write to it")
                              .arg(homeStateDirectory()));
        return;
    }
    platform::files::createDirectory(homeStateDirectory(), 0700);
    statePath = homeStateDirectory() + u"/permissions-native.json"_qs;
}

// The refresh every two seconds, and SIGTERM turned into an orderly shutdown with status 0.
void ConnectApp::startRefreshTimerAndSignalSource() {
    WeakConnectApp weakSelf(this);
    timer = std::make_unique<platform::RepeatingTimer>(refreshInterval, [weakSelf] {
        if (weakSelf)
            weakSelf->refresh();
    });
    termSource = std::make_unique<platform::TerminationSignalSource>([weakSelf] {
        if (weakSelf)
            weakSelf->shutdown();
        if (auto* application = platform::Application::shared())
            application->terminate();
    });
}

void ConnectApp::applicationDidFinishLaunching() {
    if (previewOnly) {
        probeValid = true;
        lastScreen = previewState == u"ready";
        lastInput = lastScreen;
        buildWindow();
        renderStatus();
        showWindow();
        return;
    }
    const bool firstRun = isFirstRun();
    fixPaths();
    // Scaling and writing the icons can wait until the window has drawn its first frame.
    WeakConnectApp weakSelf(this);
    platform::dispatch::after(desktopIntegrationDelay, [weakSelf] {
        if (!weakSelf)
            return;
        weakSelf->integrateWithDesktop();
        // The last work of the start: what it freed (icons scaled, the user's files edited) goes
        // back to the system before the launcher settles down.
        platform::memory::returnUnused();
    });
    launched_ = true;
    const CommandLine& commandLine = processCommandLine();
    if (firstRun || !isPaired() || commandLine.contains(u"--permissions"_qs) ||
        launchShowsWindow(commandLine))
        showWindow();
    // The window is drawn first; what it does not show follows on the next turns of the loop.
    afterWindowDrawn([weakSelf] {
        if (weakSelf)
            weakSelf->startBackgroundWork();
    });
    if (commandLine.contains(u"--request-screen"_qs))
        requestScreen();
    else if (commandLine.contains(u"--request-control"_qs))
        requestInput();
    // Links of the launch that show the window do so now that it exists.
    for (const QString& link : std::exchange(pendingPermissionLinks, {}))
        openPermissionsLink(link);
    if (pendingPairURL) {
        const QString link = *pendingPairURL;
        pendingPairURL.reset();
        pairURL(link);
    }
}

// The state folder and what the launcher does there and on the bus, once the window has been
// drawn (or at once, when it is not shown).
void ConnectApp::startBackgroundWork() {
    if (stopping)
        return;
    prepareStateFolder();
    // Linux announces no change of the preferred languages; activation reloads them instead.
    if (isInstalled())
        subscribeToHandOffs();
    // No event tells of another application becoming active on Linux: the refresh timer notices
    // what the user changed there.
    receiver_.registerStartup();
    receiver_.startAgent();
    renderStatus();
    startRefreshTimerAndSignalSource();
    setUpStatusItem();
}

void ConnectApp::applicationDidBecomeActive() {
    reloadDisplayLanguage();
    refresh();
}

bool ConnectApp::applicationShouldHandleReopen(bool) {
    showWindow();
    return true;
}

bool ConnectApp::applicationShouldTerminateAfterLastWindowClosed() {
    return false;
}

void ConnectApp::shutdown() {
    stopping = true;
    if (timer)
        timer->invalidate();
    if (probe && probe->isRunning())
        probe->terminate();
    receiver_.stop();
}

void ConnectApp::applicationWillTerminate() {
    shutdown();
}
