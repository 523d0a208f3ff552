// The refresh cycle: one probe child of the launcher's own executable at a time, its answer
// stored on the controller, the receiver restarted when a permission changed.

#include "launcher/connect_app.h"
#include "platform/bundle.h"
#include "platform/dispatch.h"
#include "platform/json.h"
#include "platform/overridable.h"
#include "platform/process.h"
#include "status/probe.h"

namespace {

constexpr double probeTimeLimit = 3.0;

} // namespace

QString probeExecutable() {
    if (const ProbeLocation* replacement = platform::Overridable<ProbeLocation>::replacement())
        return replacement->executable;
    return platform::Bundle::main().executablePath;
}

namespace {

// The probe prints the same line tick after tick: the answer to the last line read is kept, so
// that a launcher at rest parses it once. The answer depends on nothing but its arguments.
ProbeAnswer answerOf(bool exitedWithZero, const QByteArray& output) {
    static QByteArray lastOutput;
    static ProbeAnswer lastAnswer;
    if (!exitedWithZero)
        return {};
    if (lastOutput.isNull() || output != lastOutput) {
        lastAnswer = readProbeAnswer(true, output);
        lastOutput = output;
    }
    return lastAnswer;
}

void takeProbeAnswer(ConnectApp& app, const ProbeAnswer& answer) {
    const bool changed =
        app.hasProbe && answer.valid &&
        (answer.screenRecording != app.lastScreen || answer.accessibility != app.lastInput);
    app.probeValid = answer.valid;
    if (answer.valid) {
        app.hasProbe = true;
        app.lastScreen = answer.screenRecording;
        app.lastInput = answer.accessibility;
    }
    // A receiver started under the old permissions starts again; what the last dialog said, and
    // the folder that no file manager could show, are told only until the permissions change.
    if (changed) {
        app.receiver().restartRunning();
        app.requestOutcomeKey.clear();
        app.unrevealedFolder.clear();
    }
    app.renderStatus();
}

} // namespace

void ConnectApp::refresh() {
    if (previewOnly) {
        renderStatus();
        return;
    }
    if (stopping || (probe && probe->isRunning()))
        return;
    auto child = platform::ChildProcess::create();
    child->executable = probeExecutable();
    child->arguments = {u"--permission-probe"_qs};
    child->standardOutput = platform::Stream::Pipe;
    // Its answer is one short line.
    child->readsOutputAtEnd = true;
    child->standardError = platform::Stream::NullDevice;
    // A probe has nothing to finish: it ends at once with a launcher that died.
    child->parentDeath = platform::ParentDeath::Kill;
    WeakConnectApp weakSelf(this);
    child->setEndHandler([weakSelf](const Child& ended) {
        const bool exitedWithZero = ended->exitedWithZero();
        const ProbeAnswer answer = answerOf(exitedWithZero, ended->standardOutputData());
        if (!weakSelf || weakSelf->stopping || weakSelf->probe != ended)
            return;
        weakSelf->probe.reset();
        weakSelf->probeDeadline_.reset();
        takeProbeAnswer(*weakSelf, answer);
    });
    probe = child;
    if (child->launch()) {
        probe.reset();
        probeValid = false;
        renderStatus();
        return;
    }
    probeDeadline_ =
        std::make_unique<platform::dispatch::Deadline>(probeTimeLimit, [weakSelf, child] {
            if (weakSelf && weakSelf->probe == child && child->isRunning())
                child->kill();
        });
}
