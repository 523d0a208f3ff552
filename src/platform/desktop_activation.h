#pragma once
// The application as desktops start it over D-Bus (a desktop entry with DBusActivatable=true):
// org.freedesktop.Application on the bus name that is the entry's id. Desktops that open links
// this way hand them over as a method call, so a link never reaches a command line.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform::desktop_activation {

inline constexpr const char* interfaceName = "org.freedesktop.Application";
// The argument the bus's service file starts the launcher with: the Activate or Open call that
// follows says what the user asked for.
inline constexpr const char* activatedFlag = "--dbus-activated";

// The object path of the application with this desktop-file id: "/" and the id with "." as "/"
// and "-" as "_".
QString objectPath(const QString& desktopId);

struct Handlers {
    std::function<void()> activate;               // the user started the application
    std::function<void(const QStringList&)> open; // the user opened these links with it
};

// Serves org.freedesktop.Application while it lives: owns the bus name (or waits in its queue
// until it is freed), answers each call of this user at once and runs its handler on the main
// thread afterwards; ActivateAction does nothing. A caller of another user gets an error reply.
class Service {
  public:
    virtual ~Service() = default;
};
std::unique_ptr<Service> serve(const QString& desktopId, Handlers handlers);

// Asks the session bus to read its service folders again. dbus-daemon rereads them by itself when
// asked for a name it does not know, but other buses (dbus-broker) only when told: without this
// a link opened over D-Bus right after the first installed start could find no one to start.
void announceServiceFiles();

} // namespace platform::desktop_activation
