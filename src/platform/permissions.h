#pragma once
// The two privacy answers and the services that ask the system for them.
// The answers use the C++ standard library and POSIX only: the permission probe answers from
// here without loading Qt, and it runs every two seconds. The services are realized in
// platform/linux/consent.cpp, on the desktop portal.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform::permissions {

// Where the answers come from: a privacy file fixes them; without one the session decides, and
// in a Wayland session the consent kept from the desktop portal.
enum class AnswerSource { PrivacyFile, X11Session, Portal, Nothing };

// Both answers at one moment.
struct Answers {
    bool screenCapture = false;
    bool accessibility = false;
    AnswerSource source = AnswerSource::Nothing;
};

// Where the privacy answers of this user are kept when a file fixes them.
std::string privacyFilePath();
// Where the consent that the desktop portal granted is kept, as restore tokens:
// {"screen_cast": "<token>", "remote_desktop": "<token>"}. The receiver restores its sessions
// with them and writes back the new token each restore hands out.
std::string portalFilePath();
// The receiver keeps members of its own in that file: it is read up to the small-file limit.
inline constexpr std::size_t maximumPortalFileSize = 1024 * 1024;

// A Wayland session, where only the desktop portal grants screen capture and input.
bool isWaylandSession();
// What the answers without a privacy file depend on in the environment.
std::string sessionKey();

// What kept portal consent grants: the screen with either token, control with a remote-desktop
// token; a token is a non-empty string, and of a repeated name the last one counts.
Answers portalAnswersOf(std::string_view content);

// The answers as they stand now: the privacy file when there is one; otherwise everything in an
// X11 session, the kept portal consent in a Wayland session, and nothing elsewhere.
Answers readAnswers();

// The probe's one line: {"screen_recording":<bool>,"accessibility":<1|0>} and a line feed.
std::string probePayload();

// Whether the command line asks for the probe: "--permission-probe" right after the program.
bool isProbeCommandLine(int argc, char** argv);
// Writes the probe's line to standard output; the probe's exit status (0).
int answerProbe();

// What this desktop cannot do for the two permissions, which the window explains.
enum class ConsentLimit {
    None,
    NoConsentService,     // a Wayland session without the portal's screen-cast service
    NothingRemembered,    // the portal asks, but keeps no consent for later sessions
    ControlNotRemembered, // screen consent is kept; control is confirmed at each session
    NoRemoteControl,      // the portal shares the screen but offers no remote control at all
};

// Whether "Allow control" can show the desktop's dialog under that limit: a portal without remote
// control, or one whose consent would be forgotten at once, is never asked.
inline bool controlCanBeAsked(ConsentLimit limit) {
    return limit == ConsentLimit::None;
}

// How a request ended, as far as the user can act on it: the desktop's dialog was allowed (or
// nothing needed asking), cancelled by the user, or refused by the desktop (its dialog failed or
// could not be shown).
enum class RequestOutcome { Answered, Cancelled, Refused };

// The requests and settings panes that the system offers. Requests may end after the call
// returns (a consent dialog waits on the user); `answered` then runs on the main thread once the
// answer is kept, with how the request ended, so that the caller can look again.
class Services {
  public:
    virtual ~Services() = default;
    virtual bool preflightScreenCapture() = 0;
    virtual void requestScreenCapture(std::function<void(RequestOutcome)> answered) = 0;
    virtual bool accessibilityTrusted() = 0;
    virtual void promptForAccessibility(std::function<void(RequestOutcome)> answered) = 0;
    virtual void openScreenCapturePane() = 0;
    virtual void openAccessibilityPane() = 0;
    virtual ConsentLimit consentLimit() { return ConsentLimit::None; }
    virtual Answers currentAnswers() { return {preflightScreenCapture(), accessibilityTrusted()}; }
};

// The product's realization: answers as above; requests through the desktop portal in a Wayland
// session, none elsewhere; panes are the desktop's settings pages where it has them.
Services& systemServices();

// The services the launcher uses: an installed replacement (an Overridable<Services>), or the
// system's.
Services& services();

} // namespace platform::permissions
