// The receiver runtime's child processes: the login registration, and the "run" child that is
// kept alive for as long as this computer is paired and the launcher runs installed.

#include "runtime/receiver_supervisor.h"
#include "platform/activity.h"
#include "platform/dispatch.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/process.h"

#include <QPointer>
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

ReceiverSupervisor::ReceiverSupervisor(Hooks hooks, double restartDelay)
    : hooks_(std::move(hooks)), restartDelay_(restartDelay) {}

ReceiverSupervisor::~ReceiverSupervisor() = default;

void ReceiverSupervisor::setLocation(RuntimeLocation location) {
    location_ = std::move(location);
}

ReceiverSupervisor::Child ReceiverSupervisor::runtimeTask(const QString& command) const {
    auto child = platform::ChildProcess::create();
    child->executable = location_.interpreter;
    child->arguments = {u"-I"_qs, u"-B"_qs, location_.clientFolder + u"/app_runtime.py"_qs,
                        command};
    child->workingDirectory = location_.clientFolder;
    return child;
}

void ReceiverSupervisor::registerStartup() {
    if (!hooks_.receiverWanted())
        return;
    const Child child = runtimeTask(u"startup"_qs);
    if (!location_.loginLauncher.isEmpty()) {
        child->arguments.insert(child->arguments.size() - 1, u"--launcher"_qs);
        child->arguments.insert(child->arguments.size() - 1, location_.loginLauncher);
    }
    child->standardOutput = platform::Stream::NullDevice;
    child->standardError = platform::Stream::NullDevice;
    child->launchDetached();
}

bool ReceiverSupervisor::isRunning() const {
    return agent_ && agent_->isRunning();
}

std::optional<qint64> ReceiverSupervisor::processId() const {
    return isRunning() ? std::optional(agent_->processId()) : std::nullopt;
}

void ReceiverSupervisor::startAgent() {
    if (stopped_ || isRunning() || !hooks_.receiverWanted())
        return;
    const QString script = location_.clientFolder + u"/app_runtime.py"_qs;
    if (!platform::files::isExecutableFile(location_.interpreter) ||
        !platform::files::exists(script)) {
        failStart(u"runtime.missing"_qs, u"Connect receiver runtime is missing"_qs);
        return;
    }
    beginReceiverActivity();
    auto child = platform::ChildProcess::create();
    child->executable = location_.interpreter;
    child->arguments = {u"-I"_qs, u"-B"_qs, u"-u"_qs, script, u"run"_qs};
    child->workingDirectory = location_.clientFolder;
    child->environment = platform::environment::all();
    QPointer<ReceiverSupervisor> weakSelf(this);
    child->setEndHandler([weakSelf](const Child& ended) {
        if (!weakSelf || weakSelf->stopped_)
            return;
        if (weakSelf->agent_ == ended)
            weakSelf->agent_.reset();
        platform::dispatch::after(weakSelf->restartDelay_, [weakSelf] {
            if (weakSelf)
                weakSelf->startAgent();
        });
    });
    if (const auto error = child->launch()) {
        failStart(u"runtime.start_failed"_qs,
                  QStringLiteral("Connect child could not start: %1").arg(*error));
        return;
    }
    failedStarts_ = 0;
    ++retryGeneration_; // a retry still pending finds a running receiver and is dropped
    errorKey_.clear();
    agent_ = child;
    if (hooks_.started)
        hooks_.started();
}

void ReceiverSupervisor::restartRunning() {
    if (isRunning())
        agent_->terminate();
}

void ReceiverSupervisor::stop() {
    stopped_ = true;
    if (isRunning())
        agent_->terminate();
    endReceiverActivity();
}

void ReceiverSupervisor::failStart(const QString& key, const QString& cause) {
    endReceiverActivity();
    errorKey_ = key;
    if (hooks_.failed)
        hooks_.failed();
    retryStartLater(cause);
}

// Each failure in a row doubles the wait, up to its bound; only the latest retry counts, so a
// start asked for meanwhile (after a pairing) never doubles the attempts.
void ReceiverSupervisor::retryStartLater(const QString& cause) {
    const double delay = receiverRetryDelay(++failedStarts_);
    platform::logLine(QStringLiteral("%1; trying again in %2 s").arg(cause).arg(delay));
    const unsigned generation = ++retryGeneration_;
    QPointer<ReceiverSupervisor> weakSelf(this);
    platform::dispatch::after(delay, [weakSelf, generation] {
        if (weakSelf && weakSelf->retryGeneration_ == generation)
            weakSelf->startAgent();
    });
}

void ReceiverSupervisor::beginReceiverActivity() {
    if (stopped_ || activity_ || !hooks_.receiverWanted())
        return;
    activity_ = platform::activity::begin(receiverActivityOptions, receiverActivityReason);
}

void ReceiverSupervisor::endReceiverActivity() {
    if (auto token = std::move(activity_))
        platform::activity::end(std::move(token));
}
