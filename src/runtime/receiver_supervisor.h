#pragma once
// Keeping the receiver runtime alive: its "run" child, started again whenever it ends, for as
// long as this computer is paired and the launcher runs installed; and its login registration.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class ChildProcess;
namespace activity {
class Token;
}
} // namespace platform

// The wait before the next start after this many failed starts in a row (1 or more): 5 s after
// the first, doubling, never more than 60 s.
double receiverRetryDelay(int failedStarts);

// Where the receiver runtime lives in the bundle, and what login starts.
struct RuntimeLocation {
    QString interpreter;
    QString clientFolder;
    // The launcher that login starts, where it is not the bundle's own executable (a packaged
    // copy is started through its link in the binaries folder, which goes with the package);
    // empty otherwise.
    QString loginLauncher = {};
};

class ReceiverSupervisor : public QObject {
  public:
    using Child = std::shared_ptr<platform::ChildProcess>;
    // What the supervisor asks of the rest of the launcher, and tells it.
    struct Hooks {
        // Whether a receiver should run: an installed, paired copy, not a preview.
        std::function<bool()> receiverWanted;
        // A receiver has started.
        std::function<void()> started;
        // A start failed; errorKey() tells why until a start succeeds.
        std::function<void()> failed;
    };

    // The launcher waits this long before it starts a receiver that ended again, so that one
    // that cannot stay up does not take the computer's time in a loop.
    static constexpr double defaultRestartDelay = 5.0;
    explicit ReceiverSupervisor(Hooks hooks, double restartDelay = defaultRestartDelay);
    ~ReceiverSupervisor() override;

    void setLocation(RuntimeLocation location);
    const RuntimeLocation& location() const { return location_; }

    // A child of the runtime for one command ("startup", "pair"), not started yet.
    Child runtimeTask(const QString& command) const;
    // Registers the launcher to start at login, through the runtime.
    void registerStartup();

    // Starts the receiver, unless it runs, is not wanted, or the supervisor has stopped; a start
    // that fails is tried again later, ever less often.
    void startAgent();
    // Ends a running receiver, which starts again after the restart delay: what it was started
    // with no longer holds.
    void restartRunning();
    // Ends the receiver for good.
    void stop();

    bool isRunning() const;
    std::optional<qint64> processId() const;
    // The running child, or the last one while its end is handled; none before the first start.
    const Child& child() const { return agent_; }
    // The catalog key of the last failed start; empty once a start succeeds.
    const QString& errorKey() const { return errorKey_; }
    bool holdsActivity() const { return activity_ != nullptr; }

    void beginReceiverActivity();
    void endReceiverActivity();

  private:
    void failStart(const QString& key, const QString& cause);
    // Schedules the next start after a failed one, saying why and when in the log.
    void retryStartLater(const QString& cause);

    const Hooks hooks_;
    const double restartDelay_;
    RuntimeLocation location_;
    Child agent_;
    std::unique_ptr<platform::activity::Token> activity_;
    QString errorKey_;
    bool stopped_ = false;
    int failedStarts_ = 0;
    unsigned retryGeneration_ = 0;
};
