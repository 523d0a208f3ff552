#pragma once
// The two privacy answers and the services that ask the system for them.
// The answers use the C++ standard library and POSIX only: the permission probe answers from
// here without loading Qt, and it runs every two seconds.

#include <functional>
#include <string>

namespace platform::ui {
class Window;
}

namespace platform::permissions {

// Where the answers come from: a privacy file fixes them; without one the session decides,
// either for everything or through consent that the desktop's dialogs granted and that is kept.
enum class AnswerSource { PrivacyFile, Session, KeptConsent, Nothing };

// Both answers at one moment.
struct Answers {
    bool screenCapture = false;
    bool accessibility = false;
    AnswerSource source = AnswerSource::Nothing;
};

// The answers as they stand now, as the system keeps them (platform/linux/privacy.h says how).
Answers readAnswers();

// The probe's one line: {"screen_recording":<bool>,"accessibility":<1|0>} and a line feed.
std::string probePayload();

// Whether the command line asks for the probe: "--permission-probe" right after the program.
bool isProbeCommandLine(int argc, char** argv);
// Writes the probe's line to standard output; the probe's exit status (0).
int answerProbe();

// Whether the command line asks for one consent dialog in a process of its own:
// "--consent-request" right after the program. A system's consent service may serve only
// processes that it can inspect, which the launcher, closed for the sake of its secrets, is not.
bool isConsentRequestCommandLine(int argc, char** argv);
// Asks the system for that consent and tells the launcher how it ended; the exit status.
int answerConsentRequest(int argc, char** argv);

// What this desktop cannot do for the two permissions, which the window explains.
enum class ConsentLimit {
    None,
    NoConsentService, // the session grants capture only through a service that is missing
    // The consent service runs, but nothing behind it shares the screen of this desktop: the
    // desktop's own part for screen sharing is missing or failed to start.
    ConsentServiceWithoutScreenSharing,
    NothingRemembered,    // the desktop asks, but keeps no consent for later sessions
    ControlNotRemembered, // screen consent is kept; control is confirmed at each session
    NoRemoteControl,      // the desktop shares the screen but offers no remote control at all
};

// Whether "Allow control" can show the desktop's dialog under that limit: a desktop without remote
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
// answer is kept, with how the request ended, so that the caller can look again. `over` is the
// window the user asked from, if any: where the system can, its dialog is attached to it.
class Services {
  public:
    virtual ~Services() = default;
    virtual bool preflightScreenCapture() = 0;
    virtual void requestScreenCapture(const ui::Window* over,
                                      std::function<void(RequestOutcome)> answered) = 0;
    virtual bool accessibilityTrusted() = 0;
    virtual void promptForAccessibility(const ui::Window* over,
                                        std::function<void(RequestOutcome)> answered) = 0;
    virtual void openScreenCapturePane() = 0;
    virtual void openAccessibilityPane() = 0;
    virtual ConsentLimit consentLimit() { return ConsentLimit::None; }
    virtual Answers currentAnswers() { return {preflightScreenCapture(), accessibilityTrusted()}; }
};

// The product's realization: answers as above; requests through the desktop's consent dialogs
// where it has them; panes are the desktop's settings pages where it has them.
Services& systemServices();

// The services the launcher uses: an installed replacement (an Overridable<Services>), or the
// system's.
Services& services();

} // namespace platform::permissions
