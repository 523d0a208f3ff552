#pragma once
// Runs the built bundle's executable as a user or the launcher would, with its own environment.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>

inline QString bundleExecutable(const QString& bundle = QStringLiteral(KC_BUNDLE_DIR)) {
    return bundle + QStringLiteral("/Contents/MacOS/kestrova-connect");
}

struct RunResult {
    int exitCode = -1;
    bool crashed = false;
    QByteArray output;
    QByteArray error;
    QJsonObject json() const { return QJsonDocument::fromJson(output).object(); }
};

inline RunResult runProcess(const QProcessEnvironment& environment, const QStringList& arguments,
                            const QString& executable = bundleExecutable(), int timeoutMs = 20000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(executable, arguments);
    RunResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.output = process.readAllStandardOutput();
    result.error = process.readAllStandardError();
    return result;
}

// Writes a file of a test's home (or anywhere), making its folders.
inline void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

// A home of its own for each run: nothing of the developer's leaks in or out.
class CliEnvironment {
  public:
    CliEnvironment() {
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.path() + QStringLiteral("/.config"));
        environment.remove(QStringLiteral("LANGUAGE"));
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    RunResult run(const QStringList& arguments, const QString& executable = bundleExecutable(),
                  int timeoutMs = 20000) const {
        return runProcess(environment, arguments, executable, timeoutMs);
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
};

// Processes that run an executable of the bundle, whoever started them: a launch with links goes
// on detached from the process that was started.
inline QList<qint64> processesOfBundle(const QString& bundle) {
    QList<qint64> pids;
    const QString programs = bundle + QStringLiteral("/Contents/MacOS/");
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"))
                .symLinkTarget()
                .startsWith(programs))
            pids << entry.toLongLong();
    }
    return pids;
}

// The parent of a process; 0 when it has ended.
inline qint64 parentOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after its
    // last ")".
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

// The bundle's processes that are launchers: probes, which come and go every 2 s, left out, and so
// is a child that a launcher has just made and that has not yet become the probe it will run (it
// runs the launcher's executable with the launcher's arguments until then).
inline QList<qint64> launchersOfBundle(const QString& bundle) {
    const QList<qint64> processes = processesOfBundle(bundle);
    QList<qint64> pids;
    for (const qint64 pid : processes) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly) &&
            !commandLine.readAll().contains("--permission-probe") &&
            !processes.contains(parentOf(pid)))
            pids << pid;
    }
    return pids;
}

// A copy of the built bundle at a place below the test's home; its launchers end with it.
class Installation {
  public:
    explicit Installation(const CliEnvironment& cli,
                          const QString& folder = QStringLiteral("Applications")) {
        QDir().mkpath(cli.home.path() + u'/' + folder);
        path = cli.home.path() + u'/' + folder + QStringLiteral("/Kestrova Remote MCP.app");
        QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-a"), QStringLiteral(KC_BUNDLE_DIR), path});
    }
    ~Installation() {
        for (const qint64 pid : processesOfBundle(path))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    QString executable() const { return bundleExecutable(path); }
    QString path;
};

// A launcher process in application mode, ended when the test ends.
class Launcher {
  public:
    Launcher(const CliEnvironment& cli, const QString& executable,
             const QStringList& arguments = {}) {
        process.setProcessEnvironment(cli.environment);
        process.start(executable, arguments);
        process.waitForStarted();
    }
    ~Launcher() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Still running after the given time: it became (or stayed) the application.
    bool keepsRunning(int milliseconds) { return !process.waitForFinished(milliseconds); }
    QProcess process;
};
