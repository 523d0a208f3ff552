#pragma once
// The two privacy answers and the services that ask the system for them.
// This header and its source use the C++ standard library and POSIX only: the permission probe
// answers from here without loading Qt, and it runs every two seconds.

#include <string>

namespace platform::permissions {

// Where the privacy answers of this user are kept when a file fixes them.
std::string privacyFilePath();

// True when this process may record the screen. Never prompts.
bool screenCaptureAllowed();

// True when this process is trusted to send input. Never prompts.
bool accessibilityTrusted();

// The probe's one line: {"screen_recording":<bool>,"accessibility":<1|0>} and a line feed.
std::string probePayload();

// Whether the command line asks for the probe: "--permission-probe" right after the program.
bool isProbeCommandLine(int argc, char** argv);
// Writes the probe's line to standard output; the probe's exit status (0).
int answerProbe();

// The requests and settings panes that the system offers; on Linux they change nothing, but they
// still go through this interface so that callers and tests see that they were asked for.
class Services {
  public:
    virtual ~Services() = default;
    virtual bool preflightScreenCapture() = 0;
    virtual void requestScreenCapture() = 0;
    virtual bool accessibilityTrusted() = 0;
    virtual void promptForAccessibility() = 0;
    virtual void openScreenCapturePane() = 0;
    virtual void openAccessibilityPane() = 0;

    // Both answers of this process at one moment.
    struct Answers {
        bool screenCapture = false;
        bool accessibility = false;
    };
    virtual Answers currentAnswers() { return {preflightScreenCapture(), accessibilityTrusted()}; }
};

// The product's realization: answers from the privacy source above, requests do nothing.
Services& systemServices();

// Replaces the services the launcher uses (tests install a recording fake); nullptr restores the
// system's.
void setServicesForTesting(Services* services);
Services& services();

} // namespace platform::permissions
