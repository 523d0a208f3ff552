/*
 * Runs the portal's consent dialog in a child process and carries its outcome back to the
 * launcher. requestConsentInChild starts the application executable with the request flag; in that
 * child, answerConsentRequest queries the portal, asks, stores a granted restore token and prints
 * one outcome line. The launcher reads that line from the pipe after the child exits and passes
 * the outcome to the caller's callback. Both sides share the flag strings and kind names, so these
 * form a small protocol that has to match at both ends.
 */
#include "platform/linux/consent_request.h"

#include "platform/app_exec.h"
#include "platform/bundle.h"
#include "platform/files.h"
#include "platform/linux/parent_window.h"
#include "platform/linux/portal_file.h"
#include "platform/linux/privacy.h"
#include "platform/linux/session_bus.h"
#include "platform/log.h"
#include "platform/permissions.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace platform::portal {
namespace {

constexpr const char* requestFlag = "--consent-request";
constexpr const char* parentFlag = "--parent-window";

const char* kindName(Consent kind) {
    return kind == Consent::RemoteDesktop ? "remote-desktop" : "screen-cast";
}

// Inverts kindName by trying each kind, so the spelling stands in one place; an unknown word gives
// none and ends as a usage error.
std::optional<Consent> kindNamed(const char* name) {
    for (const Consent kind : {Consent::ScreenCast, Consent::RemoteDesktop}) {
        if (std::strcmp(name, kindName(kind)) == 0)
            return kind;
    }
    return std::nullopt;
}

QString tokenKey(Consent kind) {
    return kind == Consent::RemoteDesktop ? u"remote_desktop"_qs : u"screen_cast"_qs;
}

// The receiver writes this file too: it and the launcher take turns by its lock, and each keeps
// the other's members.
bool keepToken(Consent kind, const QString& token) {
    const QString path = QString::fromStdString(permissions::portalFilePath());
    // Section 0 to -2 drops the last component, so /a/b/file gives /a/b; the folder must exist
    // before the token can be written into it.
    return files::createDirectory(path.section(u'/', 0, -2), 0700) &&
           portal_file::keepToken(path, tokenKey(kind), token);
}

// The children that ask now. Each end handler holds the window handle its child was given, valid
// until the child ends; they go with the event loop, so that a handle is revoked while the
// toolkit's display connection is still there.
std::vector<std::shared_ptr<ChildProcess>>& askingChildren() {
    static std::vector<std::shared_ptr<ChildProcess>> children;
    return children;
}

void keepAsking(const std::shared_ptr<ChildProcess>& child) {
    // The initialiser runs on the first call only, so a single connection clears the list for all
    // children; the application object must exist by then.
    static const bool endsWithTheLoop = [] {
        if (auto* application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit,
                             [] { askingChildren().clear(); });
        return true;
    }();
    (void)endsWithTheLoop;
    askingChildren().push_back(child);
}

void forget(const ChildProcess* child) {
    std::erase_if(askingChildren(), [child](const auto& asking) { return asking.get() == child; });
}

QString childExecutable() {
    return QFileInfo(Bundle::main().executablePath).absolutePath() + u'/' +
           QString::fromLatin1(applicationExecutableName);
}

} // namespace

void requestConsentInChild(Consent kind, QWindow* over, std::function<void(Answer::Outcome)> done) {
    auto parent = std::make_shared<ParentWindow>(over);
    auto child = ChildProcess::create();
    child->executable = childExecutable();
    child->arguments = {QString::fromLatin1(requestFlag), QString::fromLatin1(kindName(kind))};
    // An empty identifier leaves the flag out altogether, since the child accepts the flag only
    // together with a value.
    if (!parent->identifier().isEmpty())
        child->arguments << QString::fromLatin1(parentFlag) << parent->identifier();
    child->standardInput = Stream::NullDevice;
    child->standardOutput = Stream::Pipe;
    child->readsOutputAtEnd = true;
    child->setEndHandler([parent, done](const std::shared_ptr<ChildProcess>& ended) {
        forget(ended.get());
        // The output counts only after exit status zero; a crash or the usage error's status 2
        // becomes Failed.
        done(ended->exitedWithZero() ? outcomeOfLine(ended->standardOutputData())
                                     : Answer::Outcome::Failed);
    });
    if (const auto error = child->launch()) {
        logLine(u"Connect could not ask the desktop for consent: %1"_qs.arg(*error));
        // No child runs here, so the callback is called directly, before this function returns.
        done(Answer::Outcome::Failed);
        return;
    }
    keepAsking(child);
}

} // namespace platform::portal

namespace platform::permissions {

bool isConsentRequestCommandLine(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], portal::requestFlag) == 0;
}

// program --consent-request screen-cast|remote-desktop [--parent-window IDENTIFIER]
int answerConsentRequest(int argc, char** argv) {
    using namespace portal;
    const std::optional<Consent> kind = argc > 2 ? kindNamed(argv[2]) : std::nullopt;
    // The program name counts too: a kind alone makes argc 3, a kind with flag and identifier
    // makes 5, and 4 is refused.
    const bool parentNamed = argc == 5 && std::strcmp(argv[3], parentFlag) == 0;
    if (!kind || (argc != 3 && !parentNamed)) {
        std::fputs("usage: kestrova-connect-app --consent-request screen-cast|remote-desktop "
                   "[--parent-window IDENTIFIER]\n",
                   stderr);
        return 2;
    }
    // Copied before QCoreApplication is constructed, as that may remove arguments it recognises
    // from argv.
    const QString parentWindow = parentNamed ? QString::fromUtf8(argv[4]) : QString();
    QCoreApplication application(argc, argv);
    const std::optional<QDBusConnection> bus = session_bus::connection();
    if (!bus) {
        std::fputs(outcomeLine(Answer::Outcome::Failed).constData(), stdout);
        // Zero means that an outcome line was printed, even when the outcome is Failed.
        return 0;
    }
    queryAvailability(*bus, [&](const Availability& availability) {
        requestConsent(*bus, *kind, availability, parentWindow, [&](const Answer& answer) {
            // Stored before the outcome is reported, so that the launcher's next look at the file
            // can find it; the token itself is not printed.
            if (answer.outcome == Answer::Outcome::Granted && !answer.restoreToken.isEmpty())
                keepToken(*kind, answer.restoreToken);
            std::fputs(outcomeLine(answer.outcome).constData(), stdout);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    return application.exec();
}

} // namespace platform::permissions
