#pragma once
// The desktop portal's consent for screen capture and remote input, asked for on the session bus
// the way the portal's Request/Response protocol wants it, one dialog per request.

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace platform::portal {

enum class Consent { ScreenCast, RemoteDesktop };

// What the portal on this session bus offers, read from its interfaces' properties.
struct Availability {
    // The frontend runs (or was started by the reading), whatever its backends offer.
    bool portalRuns = false;
    // Screen casts of a monitor: the frontend offers them only while a backend of this desktop
    // serves them, and reads no source types from a backend that is not there.
    bool screenCast = false;
    unsigned screenCastVersion = 0;
    unsigned cursorModes = 0;
    bool remoteDesktop = false;
    unsigned remoteDesktopVersion = 0;

    // Restore tokens came to screen casts with version 4 and to remote desktops with version 2;
    // a remote desktop needs the screen-cast interface for its screen.
    bool remembersScreenCast() const { return screenCast && screenCastVersion >= 4; }
    bool remembersRemoteDesktop() const {
        return screenCast && remoteDesktop && remoteDesktopVersion >= 2;
    }
};

// Reads the offer of the portal on the bus; `known` runs on the main thread. A bus without a
// portal answers an offer of nothing, a portal without backends one that runs and offers nothing.
void queryAvailability(const QDBusConnection& bus, std::function<void(const Availability&)> known);

struct Answer {
    // Denied: the dialog ended otherwise than allowed or cancelled; a desktop says so when it
    // could not capture or the user refused. Failed: no dialog answered at all.
    enum class Outcome { Granted, Cancelled, Denied, Failed };
    Outcome outcome = Outcome::Failed;
    // The token that restores this consent without a dialog; empty when the portal keeps none.
    QString restoreToken;
};

// The source type of a whole monitor, the one the launcher asks to share.
constexpr unsigned monitorSource = 1;

// The response codes of a request: success, cancelled by the user; anything else failed.
constexpr unsigned responseSuccess = 0;
constexpr unsigned responseCancelled = 1;

// What the portal's answers say, read strictly: only a string is a token or a handle (or an
// object path, for a handle), only an unsigned or a non-negative integer is a version or a set of
// modes. Whatever else arrives stands for none.
Answer answerOfStart(uint response, const QVariantMap& results);
QString sessionHandleOf(const QVariantMap& results);
// The two interfaces' properties, each with whether its interface answered at all; a portal
// that answered for either runs.
Availability availabilityOf(bool screenCastAnswered, const QVariantMap& screenCast,
                            bool remoteDesktopAnswered, const QVariantMap& remoteDesktop);

// Opens a session of that kind, selects the monitor (and, for a remote desktop, keyboard and
// pointer) asking the portal to remember the choice where it can, starts it so that the desktop
// shows its dialog, attached to the window that `parentWindow` names (parent_window.h; empty for
// none), and closes it again. `done` runs on the main thread with the user's answer.
void requestConsent(const QDBusConnection& bus, Consent kind, const Availability& availability,
                    const QString& parentWindow, std::function<void(const Answer&)> done);

// The process that asks the portal for consent hands the outcome to the launcher as one word and
// a line feed; any other output reads as a request that failed.
QByteArray outcomeLine(Answer::Outcome outcome);
Answer::Outcome outcomeOfLine(const QByteArray& output);

} // namespace platform::portal
