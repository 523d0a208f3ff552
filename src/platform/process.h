#pragma once
// A child process: how it is started, its standard streams, its end and the signals it can be
// sent. The end notice arrives on the main thread, with the output of a piped standard output.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

enum class Stream { Inherit, NullDevice, Pipe };

// What happens to a child when the launcher ends without ending it (killed, crashed): it is sent
// SIGTERM or SIGKILL then, or it survives (only detached children do).
enum class ParentDeath { Terminate, Kill, Survive };

class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
  public:
    using EndHandler = std::function<void(const std::shared_ptr<ChildProcess>& child)>;

    static std::shared_ptr<ChildProcess> create();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    QString executable;
    QStringList arguments;
    QString workingDirectory;               // empty: the launcher's own
    std::optional<QStringList> environment; // NAME=value entries; none: the launcher's own
    Stream standardInput = Stream::Inherit;
    Stream standardOutput = Stream::Inherit;
    Stream standardError = Stream::Inherit;
    ParentDeath parentDeath = ParentDeath::Terminate;
    // For a child whose whole output fits into the pipe (64 KiB): it is read once the child has
    // ended, which spares the launcher a wakeup per child. A child that writes more waits until
    // it is killed.
    bool readsOutputAtEnd = false;

    // Called once, on the main thread, when the child has ended, whatever its status.
    void setEndHandler(EndHandler handler);

    // Starts the child; on failure returns the platform's description of the error.
    std::optional<QString> launch();
    // Starts the child detached from this process (reaped by the system, no end notice); it
    // outlives the launcher.
    bool launchDetached();

    bool isRunning() const;
    qint64 processId() const;
    // The exit status of a child that exited, or the number of the signal that ended it.
    int terminationStatus() const;
    bool endedBySignal() const;
    // Ended by itself with status 0.
    bool exitedWithZero() const { return !endedBySignal() && terminationStatus() == 0; }
    // What the child wrote to a piped standard output, once it has ended: the first
    // keptOutputLimit bytes of it.
    QByteArray standardOutputData() const;
    static constexpr qsizetype keptOutputLimit = 64 * 1024;

    // Writes to a piped standard input; closeStandardInput() sends the end of input.
    void writeStandardInput(const QByteArray& bytes);
    void closeStandardInput();

    void terminate(); // SIGTERM
    void kill();      // SIGKILL
    // SIGTERM, and SIGKILL when the child has not ended after the grace period (in seconds).
    void stop(double gracePeriod);

  private:
    ChildProcess();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

enum class ProcessSignal { Terminate, Kill };

// Sends the signal to any process of this user; false when there is no such process.
bool signalProcess(qint64 pid, ProcessSignal signal);

} // namespace platform
