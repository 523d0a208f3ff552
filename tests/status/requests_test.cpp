// Asking for the two permissions, and the running instance's side of the show-setup hand-off.

#include "launcher/connect_app.h"
#include "platform/permissions.h"
#include "platform/process.h"
#include "platform/ui/window.h"
#include "support/fakes.h"
#include "support/test_bundle.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Drives ConnectApp's permission requests against a fake that only records them, so each test
// compares a list of calls instead of meeting real prompts. The fixture builds the window and
// closes it again, so a window seen visible later was shown by the call under test. A probe held
// by the app is the sign that a refresh began, and the fake keeps the last answer handler so that
// a test can answer when it likes.
class RequestsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
        bundle.pair();
        app.buildWindow();
        app.closeWindow();
    }
    void TearDown() override { app.shutdown(); }
    // Members are destroyed in reverse order, so the app goes first, while the fake services are
    // still installed.
    TestBundle bundle;
    FakePermissionServices permissions;
    ConnectApp app;
};

TEST_F(RequestsTest, ScreenRecordingIsRequestedOnlyWhileMissing) {
    app.requestScreen();
    EXPECT_EQ(permissions.calls, (QStringList{u"request screen"_qs, u"screen pane"_qs}));
    EXPECT_TRUE(app.window->isVisible());
    EXPECT_TRUE(app.probe) << "a refresh was started";

    permissions.calls.clear();
    // With the access granted, the same call must neither ask again nor open the pane.
    permissions.screenAllowed = true;
    app.requestScreen();
    EXPECT_TRUE(permissions.calls.isEmpty());
}

// A dialog answered later refreshes at once; one answered after the launcher ended does nothing.
TEST_F(RequestsTest, AnAnsweredDialogStartsAFreshLook) {
    app.requestScreen();
    ASSERT_TRUE(permissions.lastAnswered);
    ASSERT_TRUE(app.probe);
    // The request itself started a probe; it is removed so that the one expected below can only
    // come from the answer.
    app.probe->kill();
    app.probe.reset();
    permissions.lastAnswered(platform::permissions::RequestOutcome::Answered);
    EXPECT_TRUE(app.probe) << "the answer is looked at without waiting for the next tick";
}

// The handler outlives its launcher: a late answer must reach nothing, not even a new launcher
// that happens to stand at the ended one's address.
TEST_F(RequestsTest, AnAnswerAfterTheLauncherEndedReachesNothing) {
    std::optional<ConnectApp> launcher;
    launcher.emplace();
    const std::function<void(platform::permissions::RequestOutcome)> late =
        launcher->answeredHandler();
    launcher.reset();
    // std::optional holds its value inside itself, so the second launcher is certain to get the
    // first one's address. A handler that kept a bare pointer would reach it.
    launcher.emplace();
    late(platform::permissions::RequestOutcome::Cancelled);
    EXPECT_TRUE(launcher->requestOutcomeKey.isEmpty()) << "the answer reached the new launcher";
    EXPECT_FALSE(launcher->probe);
}

TEST_F(RequestsTest, AccessibilityPromptAndPaneOnEveryCall) {
    // Unlike the screen request, this one asks even when access is already there.
    permissions.trusted = true;
    app.requestInput();
    app.requestInput();
    EXPECT_EQ(permissions.calls,
              (QStringList{u"prompt accessibility"_qs, u"accessibility pane"_qs,
                           u"prompt accessibility"_qs, u"accessibility pane"_qs}));
    EXPECT_TRUE(app.window->isVisible());
}

TEST_F(RequestsTest, UninstalledCopyOnlyRendersTheInstallStep) {
    TestBundle downloaded(u"Downloads"_qs);
    app.requestScreen();
    app.requestInput();
    EXPECT_TRUE(permissions.calls.isEmpty());
    EXPECT_FALSE(app.window->isVisible());
    EXPECT_FALSE(app.probe);
}

TEST_F(RequestsTest, PreviewRequestsNothing) {
    app.previewOnly = true;
    app.previewState = u"waiting"_qs;
    app.requestScreen();
    app.requestInput();
    EXPECT_TRUE(permissions.calls.isEmpty());
    EXPECT_FALSE(app.window->isVisible());
}

TEST_F(RequestsTest, HandOffStepsAreMatchedExactly) {
    struct Case {
        std::optional<QString> step;
        QStringList calls;
    };
    const QList<Case> cases = {
        {u"screen"_qs, {u"request screen"_qs, u"screen pane"_qs}},
        {u"control"_qs, {u"prompt accessibility"_qs, u"accessibility pane"_qs}},
        {u"Screen"_qs, {}},
        {u"screen "_qs, {}},
        {u""_qs, {}},
        {std::nullopt, {}},
    };
    for (const Case& test : cases) {
        app.closeWindow();
        permissions.calls.clear();
        platform::broadcast::UserInfo userInfo;
        // Without a step the key is left out, which is a different case from an empty string.
        if (test.step)
            userInfo.insert(u"step"_qs, *test.step);
        app.handleSetupNotification(userInfo);
        // The window comes up for every row; only an exact step also asks for a permission.
        EXPECT_TRUE(app.window->isVisible()) << test.step.value_or(u"(none)"_qs).toStdString();
        EXPECT_EQ(permissions.calls, test.calls) << test.step.value_or(u"(none)"_qs).toStdString();
    }
}

} // namespace
