// The receiver runtime's child processes: the login registration, and the "run" child that is
// kept alive for as long as this Mac is paired and the launcher runs installed.

#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "localization/catalog.h"
#include "platform/activity.h"
#include "platform/bundle.h"
#include "platform/dispatch.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/ui/view.h"

namespace {

constexpr double restartDelay = 5.0;
// A user-initiated activity that still lets the system sleep when idle.
constexpr unsigned long long receiverActivityOptions = 0x00EFFFFFull;
const QString receiverActivityReason = u"Maintain the user-requested Kestrova Connect receiver"_qs;

} // namespace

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
    if (app.agentLabel)
        app.agentLabel->setText(KCText(key));
}

} // namespace

void ConnectApp::startAgent() {
    if (previewOnly || stopping || (agent && agent->isRunning()) || !isPaired() || !isInstalled())
        return;
    const QString script = root + u"/app_runtime.py"_qs;
    if (!platform::files::isExecutableFile(pythonPath) || !platform::files::exists(script)) {
        endReceiverActivity();
        showRuntimeError(*this, u"runtime.missing"_qs);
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
        platform::dispatch::after(restartDelay, [weakSelf] {
            if (weakSelf)
                weakSelf->startAgent();
        });
    });
    if (const auto error = child->launch()) {
        platform::logLine(QStringLiteral("Connect child could not start: %1").arg(*error));
        endReceiverActivity();
        showRuntimeError(*this, u"runtime.start_failed"_qs);
        return;
    }
    runtimeErrorKey.clear();
    agent = child;
    refresh();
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
