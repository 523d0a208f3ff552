#pragma once
// Stand-ins for what Linux cannot do for real in a test: the desktop's workspace services, a
// person answering alerts, and the system's permission prompts. Each installs itself in place of
// the product's for its lifetime (support/scoped_override.h).

#include "platform/permissions.h"
#include "platform/ui/alert.h"
#include "platform/workspace.h"
#include "support/scoped_override.h"

#include <QStringList>
#include <functional>

class FakeWorkspace : public platform::workspace::Workspace {
  public:
    void openURL(const QString& url) override { openedURLs.append(url); }
    void openApplication(const QString& bundlePath, const QStringList& arguments,
                         std::function<void(bool running)> completion) override {
        openedApplications.append(bundlePath + u' ' + arguments.join(u' '));
        completion(applicationStarts);
    }
    void revealFile(const QString& path,
                    std::function<void(platform::workspace::RevealOutcome)> completion) override {
        revealed.append(path);
        completion(revealOutcome);
    }

    bool applicationStarts = true;
    platform::workspace::RevealOutcome revealOutcome = platform::workspace::RevealOutcome::Shown;
    QStringList openedURLs;
    QStringList openedApplications;
    QStringList revealed;

  private:
    platform::ScopedOverride<platform::workspace::Workspace> installed_{*this};
};

struct ShownAlert {
    QString message;
    QString informative;
    QStringList buttons;
};

// Answers the launcher's alerts instead of a person: the function sees the prepared alert and
// returns the answer (1000 for the first button).
class FakeAlertPresenter : public platform::ui::AlertPresenter {
  public:
    using Responder = std::function<int(platform::ui::Alert&)>;
    explicit FakeAlertPresenter(Responder responder) : responder_(std::move(responder)) {}
    int present(platform::ui::Alert& alert) override { return responder_(alert); }

  private:
    Responder responder_;
    platform::ScopedOverride<platform::ui::AlertPresenter> installed_{*this};
};

// Answers every alert with the given button (1000 is the first) and remembers what it showed.
class AlertAnswers {
  public:
    explicit AlertAnswers(int answer = platform::ui::Alert::firstButtonReturn) : answer(answer) {}
    int answer;
    QList<ShownAlert> shown;

  private:
    FakeAlertPresenter presenter_{[this](platform::ui::Alert& alert) {
        shown.append({alert.messageText(), alert.informativeText(), alert.buttonTitles()});
        return answer;
    }};
};

class FakePermissionServices : public platform::permissions::Services {
  public:
    bool preflightScreenCapture() override { return screenAllowed; }
    void requestScreenCapture(
        const platform::ui::Window*,
        std::function<void(platform::permissions::RequestOutcome)> answered) override {
        calls.append(u"request screen"_qs);
        lastAnswered = std::move(answered);
    }
    bool accessibilityTrusted() override { return trusted; }
    void promptForAccessibility(
        const platform::ui::Window*,
        std::function<void(platform::permissions::RequestOutcome)> answered) override {
        calls.append(u"prompt accessibility"_qs);
        lastAnswered = std::move(answered);
    }
    platform::permissions::ConsentLimit consentLimit() override { return limit; }
    void openScreenCapturePane() override { calls.append(u"screen pane"_qs); }
    void openAccessibilityPane() override { calls.append(u"accessibility pane"_qs); }
    bool screenAllowed = false;
    bool trusted = false;
    platform::permissions::ConsentLimit limit = platform::permissions::ConsentLimit::None;
    // What the last request runs once the desktop has the user's answer.
    std::function<void(platform::permissions::RequestOutcome)> lastAnswered;
    QStringList calls;

  private:
    platform::ScopedOverride<platform::permissions::Services> installed_{*this};
};
