#pragma once
// The desktop portal as a Wayland desktop runs it, on a session bus of the test's own: Debian's
// real frontend (xdg-desktop-portal) and permission store, in front of a small backend whose
// dialogs answer the way the test says the user answers them.

#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <optional>
#include <unistd.h>

struct DesktopPortalSetup {
    QString screenCastAnswer = QStringLiteral("allow"); // allow, deny, cancel or ignore
    QString remoteDesktopAnswer = QStringLiteral("allow");
    bool offersRemoteDesktop = true;
    // false: the desktop's portal configuration names no screen-cast backend, as where the
    // desktop's own backend is not installed.
    bool offersScreenCast = true;
    // false: the backend the configuration names never comes, as when it failed to start.
    bool runsBackend = true;
    bool runsFrontend = true; // false: a bus where no portal answers
    // A frontend whose RemoteDesktop interface is version 2, which Debian 12's is not: the tests'
    // own, which allows every dialog, in place of the real frontend and its backend.
    bool remembersRemoteDesktop = false;
    // The bus and the portal's processes run as this user (the test itself stays root), so that
    // the frontend's look at a caller's process is what a user's session makes of it.
    std::optional<uint> user = std::nullopt;
};

class DesktopPortal {
  public:
    using Setup = DesktopPortalSetup;
    DesktopPortal() : DesktopPortal(Setup{}) {}
    explicit DesktopPortal(const Setup& setup) {
        environment_ = QProcessEnvironment::systemEnvironment();
        // The permission store and the frontend keep their state in this home, not the user's.
        environment_.insert(QStringLiteral("HOME"), home_.path());
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + u"/.local/share"_qs);
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + u"/.config"_qs);
        environment_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("kestrova-test"));
        environment_.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"),
                            home_.path() + u"/portals"_qs);
        environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        user_ = setup.user;
        if (user_ && ::chown(QFile::encodeName(home_.path()).constData(), *user_, *user_) != 0)
            return;
        if (!startBus())
            return;
        writePortalFile(setup);
        if (!setup.runsFrontend) {
            ready_ = true;
            return;
        }
        if (setup.remembersRemoteDesktop) {
            start(
                frontend_, u"frontend"_qs, QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(KC_SOURCE_DIR "/tests/support/portal_frontend_v2.py"), logPath()});
            ready_ = waitForName(u"org.freedesktop.portal.Desktop"_qs);
            return;
        }
        if (setup.runsBackend) {
            start(backend_, u"backend"_qs, QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(KC_SOURCE_DIR "/tests/support/portal_backend.py"), logPath(),
                   u"--screen-cast"_qs, setup.screenCastAnswer, u"--remote-desktop"_qs,
                   setup.remoteDesktopAnswer});
            if (!waitForName(u"org.kestrova.TestPortal"_qs))
                return;
        }
        start(frontend_, u"frontend"_qs, QStringLiteral("/usr/libexec/xdg-desktop-portal"), {});
        ready_ = waitForName(u"org.freedesktop.portal.Desktop"_qs);
    }
    ~DesktopPortal() {
        QDBusConnection::disconnectFromBus(connectionName());
        for (QProcess* process : {&frontend_, &backend_, &bus_}) {
            process->kill();
            process->waitForFinished();
        }
    }
    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

    // The portal ends, as when the desktop's portal service crashes.
    void stopFrontend() {
        frontend_.kill();
        frontend_.waitForFinished();
    }

    // Everything needed could be started.
    bool isReady() const { return ready_; }
    QString address() const { return address_; }
    QDBusConnection connection() const { return QDBusConnection(connectionName()); }

    // The backend's record of the frontend's calls (or the version-2 frontend's of the
    // launcher's): {"method": ..., "options": {...}} each.
    QList<QJsonObject> calls() const {
        QFile log(logPath());
        QList<QJsonObject> entries;
        if (!log.open(QIODevice::ReadOnly))
            return entries;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (!line.isEmpty())
                entries.append(QJsonDocument::fromJson(line).object());
        }
        return entries;
    }
    QJsonObject lastCall(const QString& method) const {
        QJsonObject found;
        for (const QJsonObject& call : calls()) {
            if (call.value(u"method"_qs).toString() == method)
                found = call;
        }
        return found;
    }
    QStringList methods() const {
        QStringList names;
        for (const QJsonObject& call : calls())
            names.append(call.value(u"method"_qs).toString());
        return names;
    }

  private:
    QString logPath() const { return home_.path() + u"/backend-calls.jsonl"_qs; }
    QString connectionName() const {
        return QStringLiteral("portal-bus-%1").arg(reinterpret_cast<quintptr>(this));
    }

    // A bus that can start the permission store and nothing else: no portal is started behind
    // the test's back, and no document portal mounts anything in the home.
    QString writeBusConfiguration() const {
        const QString services = home_.path() + u"/services"_qs;
        QDir().mkpath(services);
        const QString store = u"org.freedesktop.impl.portal.PermissionStore.service"_qs;
        QFile::copy(u"/usr/share/dbus-1/services/"_qs + store, services + u'/' + store);
        const QString path = home_.path() + u"/bus.conf"_qs;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=/tmp</listen>"
                   "<auth>EXTERNAL</auth><servicedir>" +
                   services.toUtf8() +
                   "</servicedir><policy context=\"default\"><allow user=\"*\"/>"
                   "<allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                   "</policy></busconfig>\n");
        return path;
    }

    bool startBus() {
        bus_.setProcessEnvironment(environment_);
        const QStringList daemon = {
            u"dbus-daemon"_qs, u"--config-file="_qs + writeBusConfiguration(),
            QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
        const QStringList command = asTheUser(daemon);
        bus_.start(command.first(), command.mid(1));
        if (!bus_.waitForStarted(busyMachineDeadline) ||
            !bus_.waitForReadyRead(busyMachineDeadline))
            return false;
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        return QDBusConnection::connectToBus(address_, connectionName()).isConnected();
    }

    void writePortalFile(const Setup& setup) const {
        QDir().mkpath(home_.path() + u"/portals"_qs);
        QFile file(home_.path() + u"/portals/kestrova-test.portal"_qs);
        file.open(QIODevice::WriteOnly);
        file.write("[portal]\nDBusName=org.kestrova.TestPortal\nInterfaces=");
        if (setup.offersScreenCast)
            file.write("org.freedesktop.impl.portal.ScreenCast;");
        if (setup.offersRemoteDesktop)
            file.write("org.freedesktop.impl.portal.RemoteDesktop;");
        file.write("\nUseIn=kestrova-test\n");
    }

    // The command as the portal's user runs it.
    QStringList asTheUser(const QStringList& command) const {
        if (!user_)
            return command;
        const QString id = QString::number(*user_);
        return QStringList{u"setpriv"_qs, u"--reuid="_qs + id, u"--regid="_qs + id,
                           u"--clear-groups"_qs} +
               command;
    }

    // Their messages go to a log in the portal's home, read when a test needs to know why.
    void start(QProcess& process, const QString& name, const QString& program,
               const QStringList& arguments) {
        const QStringList command = asTheUser(QStringList{program} + arguments);
        process.setProcessEnvironment(environment_);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(home_.path() + u'/' + name + u".log"_qs);
        process.start(command.first(), command.mid(1));
        process.waitForStarted(busyMachineDeadline);
    }

    bool waitForName(const QString& name) const {
        const QDBusConnection bus = connection();
        return waitUntil([&] { return bus.interface()->isServiceRegistered(name).value(); },
                         busyMachineDeadline);
    }

    QTemporaryDir home_;
    std::optional<uint> user_;
    QProcessEnvironment environment_;
    QProcess bus_, backend_, frontend_;
    QString address_;
    bool ready_ = false;
};
