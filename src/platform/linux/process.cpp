/*
 * Starts child processes with optional pipes, collects their output and reports their end through
 * the Qt event loop. launch prepares the streams, spawns the child and hands its pid to an
 * ExitWatch, which reaps it and calls back; the callback records the status, reads the remaining
 * output, closes the pipes and then runs the end handler. A ChildProcess that is destroyed early
 * does not stop its child: the watch moves to the orphans list, where the child is still reaped.
 * Callbacks hold weak pointers, so watching a child does not keep its ChildProcess alive.
 */
#include "platform/process.h"

#include "platform/linux/spawn.h"

// Children are started with platform/spawn (vfork and execve) and watched through a pidfd on
// the event loop. QProcess forks the whole launcher for every child, and a fork of a Qt process
// costs more than the launcher may spend on a probe every two seconds; vfork does not copy the
// address space.

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// Writing to a child that has already ended must not end the launcher; children get the default
// disposition back when they start.
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Owns an ended-or-running child's pid until the system has reaped it, so that no child is ever
// left a zombie, also when nobody waits for it any more.
class ExitWatch {
  public:
    // Without a QCoreApplication neither notifier nor timer is set up, so onExit does not run and
    // the owner has to call waitpid.
    ExitWatch(pid_t pid, std::function<void(int status)> onExit)
        : pid_(pid), onExit_(std::move(onExit)) {
        // A process without an event loop (a command-line mode) waits for its children itself.
        if (!QCoreApplication::instance())
            return;
        const int pidfd = openPidfd(pid);
        if (pidfd >= 0) {
            pidfd_ = pidfd;
            notifier_ = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { poll(); });
        } else {
            // Kernels without pidfds: look every tenth of a second.
            timer_ = std::make_unique<QTimer>();
            QObject::connect(timer_.get(), &QTimer::timeout, [this] { poll(); });
            timer_->start(100);
        }
    }
    ~ExitWatch() {
        // The notifier goes before the descriptor is closed, so that it does not watch a closed or
        // reused number.
        notifier_.reset();
        if (pidfd_ >= 0)
            ::close(pidfd_);
    }
    void setOnExit(std::function<void(int status)> onExit) { onExit_ = std::move(onExit); }
    bool ended() const { return ended_; }

  private:
    void poll() {
        if (ended_)
            return;
        int status = 0;
        const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
        // Zero means the child still runs, and an interrupted call is repeated at the next
        // wake-up. Other errors count as an end with status 0, because there is nothing left to
        // wait for.
        if (reaped == 0 || (reaped < 0 && errno == EINTR))
            return;
        ended_ = true;
        // A pidfd stays readable once its process has ended; left enabled, the notifier would fire
        // again and again.
        if (notifier_)
            notifier_->setEnabled(false);
        if (timer_)
            timer_->stop();
        // The callback may destroy this watch by releasing the last ChildProcess reference.
        // Running it from a local keeps the closure alive, and no member is touched afterwards.
        if (auto onExit = std::move(onExit_))
            onExit(reaped == pid_ ? status : 0);
    }

    pid_t pid_;
    int pidfd_ = -1;
    bool ended_ = false;
    std::function<void(int status)> onExit_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> timer_;
};

// Children nobody holds any more, kept until they end.
std::vector<std::unique_ptr<ExitWatch>>& orphans() {
    static std::vector<std::unique_ptr<ExitWatch>> watches;
    return watches;
}

// Accepts null. Ended orphans are swept here, at the next adoption, not when they end. The empty
// callback replaces the one meant for the former owner.
void adopt(std::unique_ptr<ExitWatch> watch) {
    auto& list = orphans();
    std::erase_if(list, [](const auto& w) { return w->ended(); });
    if (watch && !watch->ended()) {
        watch->setOnExit([](int) {});
        list.push_back(std::move(watch));
    }
}

// Has no destructor: whoever opens it must close both ends. O_CLOEXEC keeps them out of unrelated
// children, where a stray write end would hold back the end of file.
struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
};

void closeDescriptor(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::vector<QByteArray> encoded(const QStringList& strings) {
    std::vector<QByteArray> list;
    for (const QString& string : strings)
        list.push_back(string.toLocal8Bit());
    return list;
}

// The pointers lead into the given byte arrays, which must stay alive and unchanged until the
// spawn. The final null is what ends argv and envp for execve.
std::vector<char*> pointers(std::vector<QByteArray>& strings) {
    std::vector<char*> list;
    for (QByteArray& string : strings)
        list.push_back(string.data());
    list.push_back(nullptr);
    return list;
}

} // namespace

struct ChildProcess::Impl {
    pid_t pid = -1;
    bool started = false;
    bool ended = false;
    int waitStatus = 0;
    int inputWrite = -1;
    int outputRead = -1;
    QByteArray output;
    EndHandler endHandler;
    std::unique_ptr<ExitWatch> exitWatch;
    std::unique_ptr<QSocketNotifier> outputNotifier;

    // The first 64 KiB of the output are kept, the rest is read and dropped: a child that floods
    // its output must neither stall nor take the launcher's memory.
    void keep(const char* bytes, ssize_t count) {
        // With 65000 bytes kept and 4096 arriving, 536 are appended and the rest is dropped.
        const qsizetype room = ChildProcess::keptOutputLimit - output.size();
        if (room > 0)
            output.append(bytes, std::min<qsizetype>(room, count));
    }

    // Reads what the pipe holds now; the read end never blocks.
    void drainOutput() {
        if (outputRead < 0)
            return;
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(outputRead, buffer, sizeof buffer);
            if (count > 0) {
                keep(buffer, count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            // Zero means that no write end is open any more. Such a pipe stays readable, so its
            // notifier has to go too.
            if (count == 0) {
                outputNotifier.reset();
                closeDescriptor(outputRead);
            }
            return;
        }
    }
};

// launch and stop call weak_from_this, which works only on an object owned by a shared_ptr.
std::shared_ptr<ChildProcess> ChildProcess::create() {
    return std::shared_ptr<ChildProcess>(new ChildProcess);
}

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
    impl_->outputNotifier.reset();
    closeDescriptor(impl_->inputWrite);
    closeDescriptor(impl_->outputRead);
    adopt(std::move(impl_->exitWatch));
}

void ChildProcess::setEndHandler(EndHandler handler) {
    impl_->endHandler = std::move(handler);
}

namespace {

// Returns 0 or the error number.
int prepareStream(Stream stream, spawning::StreamSetup& setup, Pipe* pipe, bool childReads) {
    // A stream without a Pipe to fill, as standard error is passed, answers EINVAL when a pipe is
    // asked for.
    switch (stream) {
    case Stream::Inherit:
        return 0;
    case Stream::NullDevice:
        setup.nullDevice = true;
        return 0;
    case Stream::Pipe:
        if (!pipe || !pipe->open())
            return pipe ? errno : EINVAL;
        setup.descriptor = childReads ? pipe->read : pipe->write;
        return 0;
    }
    return EINVAL;
}

int deathSignal(ParentDeath parentDeath) {
    switch (parentDeath) {
    case ParentDeath::Terminate:
        return SIGTERM;
    case ParentDeath::Kill:
        return SIGKILL;
    case ParentDeath::Survive:
        return 0;
    }
    return SIGTERM;
}

} // namespace

std::optional<QString> ChildProcess::launch() {
    ignoreBrokenPipes();
    spawning::Plan plan;
    Pipe input, output;
    const auto fail = [&](int error) -> std::optional<QString> {
        for (int* fd : {&input.read, &input.write, &output.read, &output.write})
            closeDescriptor(*fd);
        return QString::fromLocal8Bit(std::strerror(error));
    };
    // All three streams are prepared before the first result is looked at, so pipes may be open
    // even when an earlier stream failed; fail closes whichever are.
    for (const int error : {prepareStream(standardInput, plan.streams[0], &input, true),
                            prepareStream(standardOutput, plan.streams[1], &output, false),
                            prepareStream(standardError, plan.streams[2], nullptr, false)}) {
        if (error != 0)
            return fail(error);
    }
    // The plan holds raw pointers, so the encoded strings are named locals that outlive the spawn.
    const QByteArray directory = QFile::encodeName(workingDirectory);
    if (!workingDirectory.isEmpty())
        plan.workingDirectory = directory.constData();
    const QByteArray program = QFile::encodeName(executable);
    std::vector<QByteArray> argumentStrings = encoded(QStringList{executable} + arguments);
    std::vector<char*> argv = pointers(argumentStrings);
    std::vector<QByteArray> environmentStrings = encoded(environment.value_or(QStringList{}));
    std::vector<char*> envp = pointers(environmentStrings);
    plan.program = program.constData();
    plan.argv = argv.data();
    // A given environment replaces the launcher's entirely, even when it is an empty list; without
    // one the child gets the launcher's own.
    plan.envp = environment ? envp.data() : environ;
    plan.parentDeathSignal = deathSignal(parentDeath);
    const pid_t pid = spawning::spawn(plan);
    if (pid < 0)
        return fail(errno);
    // The child has its own copies of these ends. Keeping the output's write end here would mean
    // that drainOutput never sees the end of file.
    closeDescriptor(input.read);
    closeDescriptor(output.write);
    impl_->pid = pid;
    impl_->started = true;
    impl_->inputWrite = input.write;
    impl_->outputRead = output.read;
    // drainOutput reads until nothing is left and would otherwise hang on an empty pipe. The
    // child's write end is not affected and keeps blocking.
    if (impl_->outputRead >= 0)
        ::fcntl(impl_->outputRead, F_SETFL, O_NONBLOCK);
    if (impl_->outputRead >= 0 && !readsOutputAtEnd) {
        impl_->outputNotifier =
            std::make_unique<QSocketNotifier>(impl_->outputRead, QSocketNotifier::Read);
        QObject::connect(impl_->outputNotifier.get(), &QSocketNotifier::activated,
                         [impl = impl_.get()] { impl->drainOutput(); });
    }
    // A shared pointer would form a cycle, as this object owns the watch that owns the closure.
    // The one locked inside keeps the object alive while the handler runs.
    std::weak_ptr<ChildProcess> weakSelf = weak_from_this();
    impl_->exitWatch = std::make_unique<ExitWatch>(pid, [weakSelf](int status) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        Impl& impl = *self->impl_;
        // Marked as ended first, so the handler sees isRunning as false; the last output is read
        // before the pipe is closed.
        impl.ended = true;
        impl.waitStatus = status;
        impl.drainOutput();
        impl.outputNotifier.reset();
        closeDescriptor(impl.outputRead);
        closeDescriptor(impl.inputWrite);
        if (auto handler = std::move(impl.endHandler))
            handler(self);
    });
    return std::nullopt;
}

bool ChildProcess::launchDetached() {
    parentDeath = ParentDeath::Survive;
    // launch returns the error text, so a value means failure. True from this method says that the
    // child started, not that it succeeded.
    if (launch())
        return false;
    // Without an event loop nobody would reap it later: a process that has none waits for it.
    if (!QCoreApplication::instance()) {
        // Here the call blocks until the child has ended.
        impl_->exitWatch.reset();
        int status = 0;
        while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
        }
        impl_->ended = true;
        impl_->waitStatus = status;
        return true;
    }
    impl_->endHandler = nullptr;
    closeDescriptor(impl_->inputWrite);
    adopt(std::move(impl_->exitWatch));
    return true;
}

bool ChildProcess::isRunning() const {
    return impl_->started && !impl_->ended;
}

qint64 ChildProcess::processId() const {
    return impl_->started ? impl_->pid : 0;
}

// An exit with code 3 gives 3 and a death by SIGKILL gives 9; endedBySignal tells a signal number
// from an equal exit code. Before the end it is 0.
int ChildProcess::terminationStatus() const {
    const int status = impl_->waitStatus;
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

bool ChildProcess::endedBySignal() const {
    return impl_->ended && WIFSIGNALED(impl_->waitStatus);
}

QByteArray ChildProcess::standardOutputData() const {
    return impl_->output;
}

// Blocks while the pipe is full, and a short write continues from where it stopped. On an error,
// such as EPIPE from a child that has ended, the remaining bytes are dropped without a report.
void ChildProcess::writeStandardInput(const QByteArray& bytes) {
    qsizetype written = 0;
    while (impl_->inputWrite >= 0 && written < bytes.size()) {
        const ssize_t count = ::write(impl_->inputWrite, bytes.constData() + written,
                                      static_cast<size_t>(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += count;
    }
}

void ChildProcess::closeStandardInput() {
    closeDescriptor(impl_->inputWrite);
}

void ChildProcess::terminate() {
    // Once a child is reaped its pid may belong to another process, hence the check before
    // signalling.
    if (isRunning())
        ::kill(impl_->pid, SIGTERM);
}

void ChildProcess::stop(double gracePeriod) {
    if (!isRunning())
        return;
    terminate();
    std::weak_ptr<ChildProcess> weakSelf = weak_from_this();
    // A grace period of 2.5 gives 2500 ms. The timer needs a running event loop, and no SIGKILL
    // follows if the object is gone by then; kill itself checks again whether the child still
    // runs.
    QTimer::singleShot(static_cast<int>(gracePeriod * 1000), [weakSelf] {
        if (const auto self = weakSelf.lock())
            self->kill();
    });
}

void ChildProcess::kill() {
    if (isRunning())
        ::kill(impl_->pid, SIGKILL);
}

bool signalProcess(qint64 pid, ProcessSignal signal) {
    // To kill(), 0 means the caller's own process group and negative numbers mean groups or all
    // reachable processes, so just a positive pid is passed on.
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), signal == ProcessSignal::Kill ? SIGKILL : SIGTERM) == 0;
}

} // namespace platform
