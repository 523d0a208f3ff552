#pragma once
// The desktop's services: opening links and folders, starting an installed copy, showing a file,
// and the tool that copies a bundle.

#include <QString>
#include <QStringList>
#include <functional>

namespace platform::workspace {

// How a request to show a file ended.
enum class RevealOutcome {
    Shown,    // a file manager, or the desktop's viewer of folders, took it
    NotShown, // nothing on this desktop could show it, or nothing answered in time
};

class Workspace {
  public:
    virtual ~Workspace() = default;
    // A web link or a folder, with the desktop's default handler.
    virtual void openURL(const QString& url) = 0;
    // Starts <bundle>/Contents/MacOS/<CFBundleExecutable> detached with exactly these arguments;
    // the completion, on the main thread, tells whether it is running.
    virtual void openApplication(const QString& bundlePath, const QStringList& arguments,
                                 std::function<void(bool running)> completion) = 0;
    // Shows the file manager with the item selected, or else its folder in the desktop's viewer of
    // folders; never in a program that is no such viewer. The completion runs once, on the main
    // thread, when the desktop has taken the request or cannot, and at the latest after a bounded
    // time, so that a file manager that hangs holds nobody up.
    virtual void revealFile(const QString& path, std::function<void(RevealOutcome)> completion) = 0;
};

// The desktop's realization.
Workspace& desktopWorkspace();
// The workspace the launcher uses: an installed replacement (an Overridable<Workspace>), or the
// desktop's.
Workspace& shared();

// The bundle-copying tool: an exact copy of the source at the destination.
struct Command {
    QString executable;
    QStringList arguments;
};
Command copyBundleCommand(const QString& source, const QString& destination);

} // namespace platform::workspace
