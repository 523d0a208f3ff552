#pragma once
// The desktop's services: opening links and folders, starting an installed copy, showing a file,
// and the tool that copies a bundle.

#include <QString>
#include <QStringList>
#include <functional>

namespace platform::workspace {

class Workspace {
  public:
    virtual ~Workspace() = default;
    // A web link or a folder, with the desktop's default handler.
    virtual void openURL(const QString& url) = 0;
    // Starts <bundle>/Contents/MacOS/<CFBundleExecutable> detached with exactly these arguments;
    // the completion, on the main thread, tells whether it is running.
    virtual void openApplication(const QString& bundlePath, const QStringList& arguments,
                                 std::function<void(bool running)> completion) = 0;
    // Shows the file manager with the item selected (or its folder when none answers).
    virtual void revealFile(const QString& path) = 0;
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
