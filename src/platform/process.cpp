/*
 * Runs a child through the one QProcess that each ChildProcess owns. Callers fill in the public
 * fields and the end handler first, because launch() and launchDetached() copy the fields into the
 * QProcess when called. After launch() the finished signal stores the output and then calls the
 * end handler; a detached child gets neither.
 */
#include "platform/process.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>

namespace platform {

struct ChildProcess::Impl {
    // Owned through deleteLater: the last reference may go away inside the process's own signal.
    QProcess* process = new QProcess;
    EndHandler endHandler;
    bool ended = false;
    // Empty until the finished signal has been handled.
    QByteArray output;
};

// The constructor is private, which rules out make_shared; launch() needs a shared owner for
// weak_from_this().
std::shared_ptr<ChildProcess> ChildProcess::create() {
    return std::shared_ptr<ChildProcess>(new ChildProcess);
}

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

// Signals are cut first so that none reaches a half-destroyed object. deleteLater needs an
// application, hence the direct delete without one. QProcess kills a child that still runs when it
// is destroyed.
ChildProcess::~ChildProcess() {
    QObject::disconnect(impl_->process, nullptr, nullptr, nullptr);
    if (QCoreApplication::instance())
        impl_->process->deleteLater();
    else
        delete impl_->process;
}

void ChildProcess::setEndHandler(EndHandler handler) { impl_->endHandler = std::move(handler); }

namespace {

QProcessEnvironment environmentFrom(const QStringList& entries) {
    QProcessEnvironment environment;
    for (const QString& entry : entries) {
        const qsizetype equals = entry.indexOf(u'=');
        // Skips entries without = or with an empty name. Only the first = separates, so A=b=c sets
        // A to b=c.
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

// Pipe needs no call because it is QProcess's default. One channel mode covers output and error
// together, so the combinations are told apart here.
void configureStreams(QProcess* process, Stream input, Stream output, Stream error) {
    if (input == Stream::Inherit)
        process->setInputChannelMode(QProcess::ForwardedInputChannel);
    else if (input == Stream::NullDevice)
        process->setStandardInputFile(QProcess::nullDevice());
    const bool forwardOut = output == Stream::Inherit;
    const bool forwardErr = error == Stream::Inherit;
    if (forwardOut && forwardErr)
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    else if (forwardOut)
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    else if (forwardErr)
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (output == Stream::NullDevice)
        process->setStandardOutputFile(QProcess::nullDevice());
    if (error == Stream::NullDevice)
        process->setStandardErrorFile(QProcess::nullDevice());
}

} // namespace

std::optional<QString> ChildProcess::launch() {
    QProcess* process = impl_->process;
    process->setProgram(executable);
    process->setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    if (environment)
        process->setProcessEnvironment(environmentFrom(*environment));
    configureStreams(process, standardInput, standardOutput, standardError);
    // A shared pointer in the connection would keep the child alive through its own QProcess.
    // Locking the weak one holds the child while its handler runs.
    std::weak_ptr<ChildProcess> weakSelf = weak_from_this();
    QObject::connect(process, &QProcess::finished, process, [this, weakSelf] {
        const auto self = weakSelf.lock();
        if (!self || impl_->ended)
            return;
        // State and output are set before the handler runs, so it can query both.
        impl_->ended = true;
        impl_->output = impl_->process->readAllStandardOutput();
        // The local copy stays alive during the call even if the handler sets another one.
        if (auto handler = std::move(impl_->endHandler))
            handler(self);
    });
    process->start(QIODevice::ReadWrite);
    // Waits without a time limit. A child that fails to start emits no finished signal, so the
    // error returned here is the only notice.
    if (!process->waitForStarted(-1))
        return process->errorString();
    return std::nullopt;
}

bool ChildProcess::launchDetached() {
    QProcess* process = impl_->process;
    process->setProgram(executable);
    process->setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    if (environment)
        process->setProcessEnvironment(environmentFrom(*environment));
    if (standardOutput == Stream::NullDevice)
        process->setStandardOutputFile(QProcess::nullDevice());
    if (standardError == Stream::NullDevice)
        process->setStandardErrorFile(QProcess::nullDevice());
    // QProcess does not track a detached child: isRunning() stays false, and terminate() and
    // kill() do nothing.
    return process->startDetached();
}

bool ChildProcess::isRunning() const { return impl_->process->state() != QProcess::NotRunning; }

qint64 ChildProcess::processId() const { return impl_->process->processId(); }

int ChildProcess::terminationStatus() const { return impl_->process->exitCode(); }

bool ChildProcess::endedBySignal() const {
    // False until the finished signal has been handled, so ask after the end.
    return impl_->ended && impl_->process->exitStatus() == QProcess::CrashExit;
}

QByteArray ChildProcess::standardOutputData() const { return impl_->output; }

void ChildProcess::writeStandardInput(const QByteArray& bytes) {
    impl_->process->write(bytes);
    // Sends the bytes without needing the event loop; the wait has no time limit.
    impl_->process->waitForBytesWritten(-1);
}

void ChildProcess::closeStandardInput() { impl_->process->closeWriteChannel(); }

void ChildProcess::terminate() {
    // processId() is 0 when nothing runs, and signalling pid 0 would hit the launcher's own
    // process group.
    if (isRunning())
        ::kill(static_cast<pid_t>(processId()), SIGTERM);
}

void ChildProcess::kill() {
    if (isRunning())
        ::kill(static_cast<pid_t>(processId()), SIGKILL);
}

} // namespace platform
