#pragma once
// The application controller: it owns every piece of mutable state of the running launcher.
// Its operations are defined in the folder of the subsystem they belong to.

#include "platform/application.h"
#include "platform/broadcast.h"
#include "platform/ui/geometry.h"
#include "runtime/receiver_supervisor.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class ChildProcess;
class RepeatingTimer;
class TerminationSignalSource;
namespace link_delivery {
class Receiver;
}
namespace desktop_activation {
class Service;
}
namespace dispatch {
class Deadline;
}
namespace activity {
class Token;
}
namespace permissions {
enum class RequestOutcome;
}
namespace ui {
class Window;
class Label;
class Button;
class PopUpButton;
class ImageView;
class ProgressIndicator;
class Alert;
class View;
class StatusItem;
} // namespace ui
} // namespace platform

struct StatusModel;
struct StatusView;

class ConnectApp : public QObject, public platform::ApplicationDelegate {
    Q_OBJECT
  public:
    using Child = std::shared_ptr<platform::ChildProcess>;
    using Action = void (ConnectApp::*)();

    static constexpr double defaultRestartDelay = ReceiverSupervisor::defaultRestartDelay;
    explicit ConnectApp(double restartDelay = defaultRestartDelay);
    ~ConnectApp() override;

    // --- Properties, in their declaration order. All are used on the main thread only.
    std::unique_ptr<platform::ui::Window> window;
    platform::ui::Label* titleLabel = nullptr;
    platform::ui::Label* helpLabel = nullptr;
    platform::ui::Button* screenButton = nullptr;
    platform::ui::Button* inputButton = nullptr;
    Child probe;
    bool hasProbe = false;
    bool probeValid = false;
    bool online = false;
    platform::ui::Label* screenLabel = nullptr;
    platform::ui::Label* inputLabel = nullptr;
    platform::ui::Label* agentLabel = nullptr;
    std::unique_ptr<platform::RepeatingTimer> timer;
    platform::ui::Button* setupButton = nullptr;
    QString statePath;
    std::unique_ptr<platform::TerminationSignalSource> termSource;
    bool stopping = false;
    bool installing = false;
    Child installTask;
    bool lastScreen = false;
    bool lastInput = false;
    Child pairTask;
    std::optional<QString> pendingPairURL; // the link as written
    platform::ui::Label* introLabel = nullptr;
    platform::ui::Label* languageLabel = nullptr;
    platform::ui::PopUpButton* languagePicker = nullptr;
    platform::ui::Button* findButton = nullptr;
    platform::ui::Button* checkButton = nullptr;
    platform::ui::ImageView* iconView = nullptr;
    bool previewOnly = false;
    QString previewState;
    // Turns while a pairing run links this computer, beside "Connecting to your account…".
    platform::ui::ProgressIndicator* pairingIndicator = nullptr;
    // The install lock, held from the copy's start until this process ends or the copy fails.
    int installLock = -1;
    // While the pairing confirmation is open, a new pair link only brings the window forward.
    bool pairConfirmationOpen = false;
    // Permission links that arrived with the launch, before it decided about the window.
    QStringList pendingPermissionLinks;
    // What the help line says about the last request that the desktop's dialog cancelled or
    // refused, until the next request or the next change of the permissions; empty otherwise.
    QString requestOutcomeKey;
    // One reveal at a time: while the desktop answers the last one, the find button does nothing.
    bool revealing = false;
    // The folder that the help line names after a reveal that nothing on the desktop could show,
    // until the next press of a button or the next change of the permissions; empty otherwise.
    QString unrevealedFolder;

    // --- Operations, in their declaration order.
    void continueSetup();
    void openInstalledApp(const QString& bundlePath);
    void installAndOpen();
    void handleSetupNotification(const platform::broadcast::UserInfo& userInfo);
    void revealApp();
    void applicationOpenURLs(const QStringList& links) override;
    // Shows the window and asks for the link's steps, with the window on screen.
    void openPermissionsLink(const QString& link);
    bool isPaired();
    bool isInstalled();
    // Overwrites the link's text, wherever it is shared, before it returns.
    void pairURL(QString link);
    platform::ui::Frame layoutRect(double x, double y, double width, double height);
    double textHeightForKeys(const QStringList& keys, double width, double size, double minimum);
    void applyDirectionToView(platform::ui::View& view);
    void prepareAlert(platform::ui::Alert& alert);
    platform::ui::Label* label(const QString& text, platform::ui::Frame frame, double size);
    platform::ui::Button* button(const QString& title, Action action, platform::ui::Frame frame);
    void layoutLocalizedWindow();
    void applyLocalizedInterface();
    // The picker's action.
    void languageChanged();
    // Stores and applies a chosen language: a code, or "system".
    void chooseDisplayLanguage(const QString& value);
    // The window, where it exists, takes the active language.
    void relocalizeWindow();
    void reloadDisplayLanguage();
    // Whether the link named a language that was taken.
    bool acceptDisplayLanguageFromURL(const QString& link);
    void buildWindow();
    // What the desktop's dialogs are attached to: the setup window, or none before it is built.
    const platform::ui::Window* dialogParent() const;
    // Runs the work once the window has drawn its first frame, or at the next turn of the loop
    // when there is no window.
    void afterWindowDrawn(std::function<void()> work);
    // Whether the launch sequence has run (a window is built only from then on): links that come
    // before it wait for it.
    bool launched() const { return launched_ || window; }
    void forgetUnrevealedFolder();
    void showWindow();
    void closeWindow();
    void windowWillClose();
    void openWebsite();
    void requestScreen();
    void requestInput();
    // What a permission request runs once the desktop has the user's answer.
    std::function<void(platform::permissions::RequestOutcome)> answeredHandler();
    void refresh();
    void renderStatus();
    void applicationDidBecomeActive() override;
    void applicationDidFinishLaunching() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    bool applicationShouldTerminateAfterLastWindowClosed() override;
    void shutdown();
    void applicationWillTerminate() override;
    // The menu entry, link handler and icons of an installed copy.
    void integrateWithDesktop();
    // The tray entry that stands for the launcher while its window is closed.
    void setUpStatusItem();
    void showStatusItem(bool visible);
    platform::ui::StatusItem* statusItem() const { return statusItem_.get(); }
    // The receiver runtime and its child.
    ReceiverSupervisor& receiver() { return receiver_; }

  private:
    // Whether a receiver should run: an installed, paired copy, not a preview.
    bool receiverWanted();
    // What renderStatus gathers, publishes and shows.
    StatusModel statusModel(double now);
    void publishStatus(const StatusModel& model, double now);
    void showStatus(const StatusView& view);
    void showToolTip(const StatusModel& model);
    void buildWindowOnce();
    bool launched_ = false;
    void fixPaths();
    // Creates the state folder, and names the file the state is published in.
    void prepareStateFolder();
    void startBackgroundWork();
    void layOutNow();
    // Lays out a window whose layout waited for it to be shown.
    void layOutPendingWindow();
    bool layoutPending_ = false;
    void subscribeToHandOffs();
    void startRefreshTimerAndSignalSource();
    ReceiverSupervisor receiver_;
    // Subscriptions made by the launch sequence; they end with the controller.
    std::unique_ptr<platform::broadcast::Observer> setupNotificationObserver_;
    std::unique_ptr<platform::link_delivery::Receiver> linkReceiver_;
    std::unique_ptr<platform::desktop_activation::Service> desktopActivation_;
    std::unique_ptr<platform::ui::StatusItem> statusItem_;
    // The running probe's time limit, called off when the probe ends in time.
    std::unique_ptr<platform::dispatch::Deadline> probeDeadline_;
};

// The weak reference that delayed and completion work holds.
using WeakConnectApp = QPointer<ConnectApp>;
