// The permission services of a Linux desktop: in a Wayland session the portal's own consent
// dialogs, whose restore tokens are kept for the receiver; in an X11 session nothing to ask.

#include "platform/files.h"
#include "platform/linux/consent_request.h"
#include "platform/linux/portal.h"
#include "platform/linux/privacy.h"
#include "platform/linux/small_file.h"
#include "platform/linux/ui/widgets.h"
#include "platform/permissions.h"
#include "platform/process.h"
#include "platform/ui/window.h"

#include <QPointer>
#include <QStandardPaths>
#include <QWindow>
#include <optional>

namespace platform::permissions {
namespace {

using portal::Consent;

// The desktops whose settings have a page for screen sharing and privacy, by the name in
// XDG_CURRENT_DESKTOP and the program that opens the page.
std::optional<QStringList> settingsPage(Consent kind) {
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':');
    if (!desktops.contains(u"GNOME"_qs, Qt::CaseInsensitive))
        return std::nullopt;
    const QString program = QStandardPaths::findExecutable(u"gnome-control-center"_qs);
    if (program.isEmpty())
        return std::nullopt;
    return QStringList{program, kind == Consent::ScreenCast ? u"sharing"_qs : u"privacy"_qs};
}

void openSettingsPage(Consent kind) {
    const auto page = settingsPage(kind);
    if (!page)
        return;
    auto child = ChildProcess::create();
    child->executable = page->first();
    child->arguments = page->mid(1);
    child->standardOutput = Stream::NullDevice;
    child->standardError = Stream::NullDevice;
    child->launchDetached();
}

// The toolkit's window behind the setup window, while it exists.
QPointer<QWindow> nativeWindowOf(const ui::Window* window) {
    if (!window)
        return nullptr;
    QWidget* widget = ui::widgetOf(window->contentView());
    return widget ? widget->windowHandle() : nullptr;
}

RequestOutcome outcomeOf(portal::Answer::Outcome outcome) {
    switch (outcome) {
    case portal::Answer::Outcome::Granted:
        return RequestOutcome::Answered;
    case portal::Answer::Outcome::Cancelled:
        return RequestOutcome::Cancelled;
    case portal::Answer::Outcome::Denied:
    case portal::Answer::Outcome::Failed:
        break;
    }
    return RequestOutcome::Refused;
}

class SystemServices final : public Services {
  public:
    bool preflightScreenCapture() override { return currentAnswers().screenCapture; }
    void requestScreenCapture(const ui::Window* over,
                              std::function<void(RequestOutcome)> answered) override {
        ask(Consent::ScreenCast, nativeWindowOf(over), std::move(answered));
    }
    bool accessibilityTrusted() override { return currentAnswers().accessibility; }
    // Like a system prompt, nothing is asked once the consent is kept.
    void promptForAccessibility(const ui::Window* over,
                                std::function<void(RequestOutcome)> answered) override {
        if (!currentAnswers().accessibility)
            ask(Consent::RemoteDesktop, nativeWindowOf(over), std::move(answered));
    }
    // While the desktop's dialog is up, that dialog is where the user answers.
    void openScreenCapturePane() override {
        if (!pending(Consent::ScreenCast))
            openSettingsPage(Consent::ScreenCast);
    }
    void openAccessibilityPane() override {
        if (!pending(Consent::RemoteDesktop))
            openSettingsPage(Consent::RemoteDesktop);
    }

    ConsentLimit consentLimit() override {
        if (currentAnswers().source != AnswerSource::KeptConsent)
            return ConsentLimit::None;
        if (!availability_) {
            lookAtPortal();
            return ConsentLimit::None;
        }
        if (!availability_->portalRuns)
            return ConsentLimit::NoConsentService;
        if (!availability_->screenCast)
            return ConsentLimit::ConsentServiceWithoutScreenSharing;
        if (!availability_->remembersScreenCast())
            return ConsentLimit::NothingRemembered;
        if (!availability_->remoteDesktop)
            return ConsentLimit::NoRemoteControl;
        if (!availability_->remembersRemoteDesktop())
            return ConsentLimit::ControlNotRemembered;
        return ConsentLimit::None;
    }

    // One reading of the answer files serves both answers; the launcher asks at every refresh,
    // so they are read again only when another state of either stands there.
    Answers currentAnswers() override {
        const Identities identities{files::identify(privacyFilePath().c_str()),
                                    files::identify(portalFilePath().c_str()), sessionKey()};
        if (!lastReading_ || lastReading_->identities != identities)
            lastReading_ = Reading{identities, readAnswers()};
        return lastReading_->answers;
    }

  private:
    bool& pending(Consent kind) {
        return kind == Consent::RemoteDesktop ? remoteDesktopPending_ : screenCastPending_;
    }

    void lookAtPortal() {
        if (lookingAtPortal_)
            return;
        lookingAtPortal_ = true;
        portal::queryAvailability(QDBusConnection::sessionBus(),
                                  [this](const portal::Availability& a) {
                                      lookingAtPortal_ = false;
                                      availability_ = a;
                                  });
    }

    // Asks only where the answer can be kept: a dialog whose consent is forgotten at once would
    // only pretend. The window explains what the desktop allows instead.
    void ask(Consent kind, QPointer<QWindow> over, std::function<void(RequestOutcome)> answered) {
        // Only the portal's consent is asked for: a privacy file fixes the answers, and an X11
        // session has nothing to ask.
        if (currentAnswers().source != AnswerSource::KeptConsent || pending(kind))
            return;
        pending(kind) = true;
        auto askIfKept = [this, kind, over, answered] {
            const bool remembers = kind == Consent::RemoteDesktop
                                       ? availability_->remembersRemoteDesktop()
                                       : availability_->remembersScreenCast();
            if (!remembers) {
                pending(kind) = false;
                answered(RequestOutcome::Answered);
                return;
            }
            portal::requestConsentInChild(kind, over.data(),
                                          [this, kind, answered](portal::Answer::Outcome outcome) {
                                              pending(kind) = false;
                                              answered(outcomeOf(outcome));
                                          });
        };
        // The portal may have come or gone since it was last asked: look again.
        availability_.reset();
        lookingAtPortal_ = false;
        portal::queryAvailability(QDBusConnection::sessionBus(),
                                  [this, askIfKept](const portal::Availability& a) {
                                      availability_ = a;
                                      askIfKept();
                                  });
    }

    struct Identities {
        files::FileIdentity privacy, portal;
        std::string session;
        bool operator==(const Identities&) const = default;
    };
    struct Reading {
        Identities identities;
        Answers answers;
    };
    std::optional<Reading> lastReading_;
    std::optional<portal::Availability> availability_;
    bool lookingAtPortal_ = false;
    bool screenCastPending_ = false;
    bool remoteDesktopPending_ = false;
};

} // namespace

Services& systemServices() {
    static SystemServices services;
    return services;
}

} // namespace platform::permissions
