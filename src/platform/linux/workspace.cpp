#include "platform/workspace.h"

#include "platform/bundle.h"
#include "platform/dispatch.h"
#include "platform/linux/reveal.h"
#include "platform/linux/session_bus.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace platform::workspace {
namespace {

QUrl urlFor(const QString& text) {
    // fromLocalFile keeps # and ? as part of a file name, where QUrl(text) would read them as
    // fragment and query.
    if (text.startsWith(u'/'))
        return QUrl::fromLocalFile(text);
    return QUrl(text);
}

class DesktopWorkspace final : public Workspace {
  public:
    void openURL(const QString& url) override { QDesktopServices::openUrl(urlFor(url)); }

    void openApplication(const QString& bundlePath, const QStringList& arguments,
                         std::function<void(bool)> completion) override {
        const auto name =
            infoPlistString(bundlePath + u"/Contents/Info.plist"_qs, u"CFBundleExecutable"_qs);
        bool running = false;
        if (name && isExecutableName(*name)) {
            running = QProcess::startDetached(bundlePath + u"/Contents/MacOS/"_qs + *name,
                                              arguments, QString());
        }
        // Reports failure too, so completion must hold a callable; true says that the program
        // started, not that it kept running.
        dispatch::onMain([completion = std::move(completion), running] { completion(running); });
    }

    void revealFile(const QString& path, std::function<void(RevealOutcome)> completion) override {
        reveal::reveal(session_bus::connection(), path, std::move(completion));
    }
};

} // namespace

Workspace& desktopWorkspace() {
    static DesktopWorkspace desktop;
    return desktop;
}

Command copyBundleCommand(const QString& source, const QString& destination) {
    // After -- cp reads no more options, so a source that begins with a dash is still taken as a
    // path.
    return {u"/bin/cp"_qs, {u"-a"_qs, u"--"_qs, source, destination}};
}

} // namespace platform::workspace
