#pragma once
// The application as the desktop starts and addresses it, for the user's launches and the links
// opened with it: a desktop that hands a link over this way never puts it on a command line.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform::desktop_activation {

// The argument the desktop starts the launcher with when a request of the user follows (to show
// the application, or to open links): the launch itself says nothing of what the user asked for.
inline constexpr const char* activatedFlag = "--dbus-activated";

struct Handlers {
    std::function<void()> activate;               // the user started the application
    std::function<void(const QStringList&)> open; // the user opened these links with it
};

// A request can be lost on its way to an application that the desktop started for it: an opener
// that sends its request and ends at once leaves nothing to deliver once the application is
// there to take it. A start for a request that brings none within this many seconds of the
// application taking requests counts as the user's launch.
inline constexpr double lostRequestWait = 2.0;

// Takes the desktop's requests for the application with this desktop id while it lives: each
// request of this user is answered at once and its handler runs on the main thread afterwards;
// requests of other users are refused. `startedForRequest`: the desktop started this process for
// a request (the launch carried `activatedFlag`), so one that never comes runs `activate`.
class Service {
  public:
    virtual ~Service() = default;
};
std::unique_ptr<Service> serve(const QString& desktopId, Handlers handlers, bool startedForRequest);

// Tells the desktop that the application's activation files have just been installed, so that a
// link opened right after the first installed start finds the application.
void announceServiceFiles();

} // namespace platform::desktop_activation
