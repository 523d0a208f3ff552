/*
 * Hands desktop tasks to the Linux session: opening URLs and paths, starting a bundle's program
 * and showing a file in the file manager. DesktopWorkspace holds no state of its own, so one
 * instance serves all callers. Revealing a file asks over D-Bus first and falls back to openURL()
 * on the parent folder.
 */
#include "platform/workspace.h"

#include "platform/bundle.h"
#include "platform/dispatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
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

bool showItemsInFileManager(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.FileManager1"_qs, u"/org/freedesktop/FileManager1"_qs,
        u"org.freedesktop.FileManager1"_qs, u"ShowItems"_qs);
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks for at most 3000 ms; a timeout arrives as an error message, so it counts as a failure
    // like a refusal does.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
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

    void revealFile(const QString& path) override {
        if (!showItemsInFileManager(path))
            openURL(QFileInfo(path).absolutePath());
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
