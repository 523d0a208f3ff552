// The receiver runtime's child processes: the login registration, and the "run" child that is
// kept alive for as long as this computer is paired and the launcher runs installed.

#include "runtime/supervision.h"
#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "platform/activity.h"
#include "platform/bundle.h"
#include "platform/dispatch.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/process.h"

#include <algorithm>

namespace {

// A start that failed is tried again: the cause (a process limit, an interpreter being replaced
// by an upgrade) is often gone a moment later, and a supervisor that gives up leaves remote
// access down until someone restarts the launcher.
constexpr double firstRetryDelay = 5.0;
constexpr double longestRetryDelay = 60.0;
// A user-initiated activity that still lets the system sleep when idle.
constexpr unsigned long long receiverActivityOptions = 0x00EFFFFFull;
const QString receiverActivityReason = u"Maintain the user-requested Kestrova Connect receiver"_qs;

} // namespace

double receiverRetryDelay(int failedStarts) {
    double delay = firstRetryDelay;
    for (int failure = 1; failure < failedStarts && delay < longestRetryDelay; ++failure)
        delay *= 2;
    return std::min(delay, longestRetryDelay);
}

ConnectApp::Child ConnectApp::runtimeTask(const QString& command) {
    auto child = platform::ChildProcess::create();
    child->executable = pythonPath;
    child->arguments = {u"-I"_qs, u"-B"_qs, root + u"/app_runtime.py"_qs, command};
    child->workingDirectory = root;
    return child;
}

void ConnectApp::registerStartup() {
    if (previewOnly || !isInstalled() || !isPaired())
        return;
    const Child child = runtimeTask(u"startup"_qs);
    // A packaged copy is started at login through its link in the binaries folder, which goes
    // with the package.
    if (isPackagedLocation(platform::Bundle::main().bundlePath)) {
        child->arguments.insert(child->arguments.size() - 1, u"--launcher"_qs);
        child->arguments.insert(child->arguments.size() - 1, packagedLauncherPath());
    }
    child->standardOutput = platform::Stream::NullDevice;
    child->standardError = platform::Stream::NullDevice;
    child->launchDetached();
}

namespace {

void showRuntimeError(ConnectApp& app, const QString& key) {
    app.runtimeErrorKey = key;
    app.renderStatus();
}

} // namespace

void ConnectApp::startAgent() {
    if (previewOnly || stopping || (agent && agent->isRunning()) || !isPaired() || !isInstalled())
        return;
    const QString script = root + u"/app_runtime.py"_qs;
    if (!platform::files::isExecutableFile(pythonPath) || !platform::files::exists(script)) {
        endReceiverActivity();
        showRuntimeError(*this, u"runtime.missing"_qs);
        retryStartLater(u"Connect receiver runtime is missing"_qs);
        return;
    }
    beginReceiverActivity();
    auto child = platform::ChildProcess::create();
    child->executable = pythonPath;
    child->arguments = {u"-I"_qs, u"-B"_qs, u"-u"_qs, script, u"run"_qs};
    child->workingDirectory = root;
    child->environment = platform::environment::all();
    WeakConnectApp weakSelf(this);
    child->setEndHandler([weakSelf](const Child& ended) {
        if (!weakSelf || weakSelf->stopping)
            return;
        if (weakSelf->agent == ended)
            weakSelf->agent.reset();
        platform::dispatch::after(weakSelf->restartDelay_, [weakSelf] {
            if (weakSelf)
                weakSelf->startAgent();
        });
    });
    if (const auto error = child->launch()) {
        endReceiverActivity();
        showRuntimeError(*this, u"runtime.start_failed"_qs);
        retryStartLater(QStringLiteral("Connect child could not start: %1").arg(*error));
        return;
    }
    failedStarts_ = 0;
    ++retryGeneration_; // a retry still pending finds a running receiver and is dropped
    runtimeErrorKey.clear();
    agent = child;
    refresh();
}

// Each failure in a row doubles the wait, up to its bound; only the latest retry counts, so a
// start asked for meanwhile (after a pairing) never doubles the attempts.
void ConnectApp::retryStartLater(const QString& cause) {
    const double delay = receiverRetryDelay(++failedStarts_);
    platform::logLine(QStringLiteral("%1; trying again in %2 s").arg(cause).arg(delay));
    const unsigned generation = ++retryGeneration_;
    WeakConnectApp weakSelf(this);
    platform::dispatch::after(delay, [weakSelf, generation] {
        if (weakSelf && weakSelf->retryGeneration_ == generation)
            weakSelf->startAgent();
    });
}

void ConnectApp::beginReceiverActivity() {
    if (previewOnly || stopping || receiverActivity || !isInstalled() || !isPaired())
        return;
    receiverActivity = platform::activity::begin(receiverActivityOptions, receiverActivityReason);
}

void ConnectApp::endReceiverActivity() {
    if (auto token = std::move(receiverActivity))
        platform::activity::end(std::move(token));
}
