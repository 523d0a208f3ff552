#pragma once
// The application object: its event loop, its delegate and its activation policy.

#include <QStringList>
#include <memory>

namespace platform {

// What the application tells its delegate, always on the main thread.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    // Links handed to this process at launch or by another process, before and after launching.
    // Links are passed as written (see base/url.h).
    virtual void applicationOpenURLs(const QStringList& links) { (void)links; }
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationDidBecomeActive() {}
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
        (void)hasVisibleWindows;
        return true;
    }
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    virtual void applicationWillTerminate() {}
};

enum class ActivationPolicy { Regular, Accessory };

class Application {
  public:
    // The one application of the process; creates the toolkit's application object.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* shared();

    void setDelegate(ApplicationDelegate* delegate);
    // Whether the application shows in the system's list of running applications; Linux has no
    // Dock or menu bar to show or hide, so there it changes nothing.
    void setActivationPolicy(ActivationPolicy policy);

    // Delivers the launch links, finishes launching and runs the event loop until terminate().
    int run(const QStringList& launchLinks = {});
    // Tells the delegate that the application will terminate, then ends the event loop with 0.
    void terminate();

  private:
    struct Toolkit;
    std::unique_ptr<Toolkit> toolkit_;
    ApplicationDelegate* delegate_ = nullptr;
    bool terminating_ = false;
};

// The policy for the application once it exists (see setActivationPolicy).
void setInitialActivationPolicy(ActivationPolicy policy);

} // namespace platform
