#include "platform/application.h"

#include "platform/bundle.h"
#include "platform/linux/ui/widgets.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

namespace platform {
namespace {
Application* sharedApplication = nullptr;
} // namespace

struct Application::Toolkit {
    QApplication application;
    Toolkit(int& argc, char** argv) : application(argc, argv) {}
};

Application::Application(int& argc, char** argv) : toolkit_(std::make_unique<Toolkit>(argc, argv)) {
    QApplication::setQuitOnLastWindowClosed(false);
    // The name a person reads where the desktop names the application: the tray entry's title,
    // the screen reader's application, the window class. The window's instance name stays the
    // executable's ("kestrova-connect", the entry's StartupWMClass); with the desktop file name it
    // lets task switchers on X11 and Wayland find the menu entry, and with it the icon.
    QApplication::setApplicationName(Bundle::main().displayName.value_or(u"Kestrova Connect"_qs));
    if (const auto& identifier = Bundle::main().identifier)
        QGuiApplication::setDesktopFileName(*identifier);
    // A small drawing: the icon is decoded here, before the first frame.
    QApplication::setWindowIcon(
        ui::iconFromFile(Bundle::main().resourcesPath + u"/Icons/AppIcon-128.png"_qs));
    sharedApplication = this;
}

Application::~Application() {
    if (sharedApplication == this)
        sharedApplication = nullptr;
}

Application* Application::shared() {
    return sharedApplication;
}

void Application::setDelegate(ApplicationDelegate* delegate) {
    delegate_ = delegate;
}

void Application::setActivationPolicy(ActivationPolicy) {}

int Application::run(const QStringList& launchLinks) {
    QObject::connect(&toolkit_->application, &QGuiApplication::applicationStateChanged,
                     &toolkit_->application, [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive && delegate_ && !terminating_)
                             delegate_->applicationDidBecomeActive();
                     });
    QTimer::singleShot(0, &toolkit_->application, [this, launchLinks] {
        if (!delegate_)
            return;
        QApplication::setQuitOnLastWindowClosed(
            delegate_->applicationShouldTerminateAfterLastWindowClosed());
        if (!launchLinks.isEmpty())
            delegate_->applicationOpenURLs(launchLinks);
        delegate_->applicationDidFinishLaunching();
    });
    QApplication::exec();
    return 0;
}

void Application::terminate() {
    if (terminating_)
        return;
    terminating_ = true;
    if (delegate_)
        delegate_->applicationWillTerminate();
    QCoreApplication::exit(0);
}

void setInitialActivationPolicy(ActivationPolicy) {}

} // namespace platform
