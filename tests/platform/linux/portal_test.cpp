// The portal consent requests against Debian's real portal frontend, with a backend whose
// dialogs answer as the test's user does.

#include "platform/linux/portal.h"
#include "support/desktop_portal.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using platform::portal::Answer;
using platform::portal::Availability;
using platform::portal::Consent;

// Turns the callback into a return value by waiting for it. The result is empty if the deadline
// passes first, so callers assert it before looking inside.
std::optional<Availability> availabilityOn(const QDBusConnection& bus) {
    std::optional<Availability> known;
    platform::portal::queryAvailability(bus, [&](const Availability& a) { known = a; });
    waitUntil([&] { return known.has_value(); }, busyMachineDeadline);
    return known;
}

// Works like availabilityOn, for the answer to one consent dialog. It suits only requests that end
// by themselves; an unanswered dialog would use up the whole deadline.
std::optional<Answer> consentOn(const QDBusConnection& bus, Consent kind,
                                const Availability& availability) {
    std::optional<Answer> answer;
    platform::portal::requestConsent(bus, kind, availability, QString(),
                                     [&](const Answer& given) { answer = given; });
    waitUntil([&] { return answer.has_value(); }, busyMachineDeadline);
    return answer;
}

TEST(Portal, OffersWhatTheFrontendAndItsBackendOffer) {
    DesktopPortal portal;
    ASSERT_TRUE(portal.isReady());
    const auto offer = availabilityOn(portal.connection());
    ASSERT_TRUE(offer);
    // Restore tokens came to the screen cast interface with version 4, which is why
    // remembersScreenCast is expected along with it.
    EXPECT_GE(offer->screenCastVersion, 4u);
    EXPECT_TRUE(offer->remembersScreenCast());
    // The modes are a bit mask, so the bit is tested alone: a backend that offers 1, 2 and 4
    // reports 7, and 7 & 2 is 2.
    EXPECT_EQ(offer->cursorModes & 2u, 2u) << "the backend offers an embedded cursor";
    // Debian 12's frontend has no restore tokens for remote desktops yet.
    EXPECT_EQ(offer->remembersRemoteDesktop(), offer->remoteDesktopVersion >= 2);
}

// A portal that runs is told apart from none at all, also where no backend of the desktop serves
// screen casts: one that was never installed (named by no portal configuration) or one that
// failed to start (named, but never on the bus; the frontend then offers its interfaces with no
// source to share, and refuses their dialogs itself).
TEST(Portal, OffersOnlyWhatTheDesktopHas) {
    struct Case {
        const char* name;
        DesktopPortalSetup setup;
        bool portalRuns;
        bool screenCast;
        bool remoteDesktop;
        // How a screen request ends where no screen cast is offered.
        Answer::Outcome screenRequest = Answer::Outcome::Failed;
    };
    // Cases that leave out the last member expect Failed. That value is looked at only where
    // screenCast is false.
    const QList<Case> cases = {
        {"frontend and a full backend", {}, true, true, true},
        {"a backend without remote desktops", {.offersRemoteDesktop = false}, true, true, false},
        {"no backend installed",
         {.offersRemoteDesktop = false, .offersScreenCast = false},
         true,
         false,
         false},
        {"a backend that failed to start",
         {.runsBackend = false},
         true,
         false,
         true,
         Answer::Outcome::Denied},
        {"no portal on the bus", {.runsFrontend = false}, false, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DesktopPortal portal(test.setup);
        ASSERT_TRUE(portal.isReady());
        const auto offer = availabilityOn(portal.connection());
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->portalRuns, test.portalRuns);
        EXPECT_EQ(offer->screenCast, test.screenCast);
        EXPECT_EQ(offer->remoteDesktop, test.remoteDesktop);
        if (!test.remoteDesktop) {
            EXPECT_FALSE(offer->remembersRemoteDesktop());
        }
        // Remembering a remote desktop needs screen casts too: with the backend that failed to
        // start, remoteDesktop is offered and still must not count as remembered.
        if (!test.screenCast) {
            EXPECT_FALSE(offer->remembersScreenCast());
            EXPECT_FALSE(offer->remembersRemoteDesktop());
            // Asks although the offer says no, because such a request must still end with an
            // answer. Where the frontend has the interface it refuses the dialog itself, which
            // arrives as Denied; in the other two cases the request fails.
            const auto failed = consentOn(portal.connection(), Consent::ScreenCast, *offer);
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->outcome, test.screenRequest);
        }
    }
}

// The answer tells the backend what its user does and also serves as the name of the test.
struct ScreenCase {
    const char* answer;
    Answer::Outcome outcome;
};

class ScreenConsent : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenConsent, AsksToRememberAMonitorAndKeepsTheTokenOfAnAllowedDialog) {
    DesktopPortal portal({.screenCastAnswer = QString::fromLatin1(GetParam().answer)});
    ASSERT_TRUE(portal.isReady());
    const auto offer = availabilityOn(portal.connection());
    ASSERT_TRUE(offer);
    const auto answer = consentOn(portal.connection(), Consent::ScreenCast, *offer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, GetParam().outcome);
    // A token comes with Granted and with nothing else. For "deny" both sides are true: the token
    // is empty and the outcome is not Granted.
    EXPECT_EQ(answer->restoreToken.isEmpty(), GetParam().outcome != Answer::Outcome::Granted);

    // Looks at the options that reached the portal, since the outcome alone would not show what
    // was asked for.
    const QJsonObject selected = portal.lastCall(u"ScreenCast.SelectSources"_qs);
    const QJsonObject options = selected.value(u"options"_qs).toObject();
    // toInt gives 0 for a missing option, so leaving one out fails these checks just as a wrong
    // value does.
    EXPECT_EQ(options.value(u"types"_qs).toInt(), 1) << "a monitor";
    EXPECT_EQ(options.value(u"persist_mode"_qs).toInt(), 2) << "remembered until revoked";
    EXPECT_EQ(options.value(u"cursor_mode"_qs).toInt(), 2) << "the cursor drawn in";
    // The session is closed once the dialog has answered.
    EXPECT_TRUE(waitUntil([&] { return portal.methods().contains(u"Session.Close"_qs); },
                          busyMachineDeadline))
        << portal.methods().join(u' ').toStdString();
}

// GoogleTest builds the test names from these strings, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, ScreenConsent,
                         ::testing::Values(ScreenCase{"allow", Answer::Outcome::Granted},
                                           ScreenCase{"deny", Answer::Outcome::Denied},
                                           ScreenCase{"cancel", Answer::Outcome::Cancelled}),
                         [](const auto& info) { return std::string(info.param.answer); });

TEST(Portal, ARemoteDesktopAsksForKeyboardPointerAndScreen) {
    DesktopPortal portal;
    ASSERT_TRUE(portal.isReady());
    const auto offer = availabilityOn(portal.connection());
    ASSERT_TRUE(offer);
    const auto answer = consentOn(portal.connection(), Consent::RemoteDesktop, *offer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, Answer::Outcome::Granted);
    const QJsonObject devices =
        portal.lastCall(u"RemoteDesktop.SelectDevices"_qs).value(u"options"_qs).toObject();
    // The device types are bits: keyboard 1 and pointer 2 make 3. Touchscreen, bit 4, is not asked
    // for.
    EXPECT_EQ(devices.value(u"types"_qs).toInt(), 3) << "keyboard and pointer";
    // The option may be sent only where the frontend knows it, and a token can be expected only
    // where it was sent. Both checks follow the offer, so they hold with and without restore
    // tokens.
    EXPECT_EQ(devices.contains(u"persist_mode"_qs), offer->remembersRemoteDesktop());
    EXPECT_EQ(answer->restoreToken.isEmpty(), !offer->remembersRemoteDesktop());
    EXPECT_TRUE(portal.methods().contains(u"RemoteDesktop.Start"_qs));
}

// Where the remote desktop can remember, its devices ask for it and the token comes back.
TEST(Portal, ARemoteDesktopOfVersionTwoIsRemembered) {
    DesktopPortal portal({.remembersRemoteDesktop = true});
    ASSERT_TRUE(portal.isReady());
    const auto offer = availabilityOn(portal.connection());
    ASSERT_TRUE(offer);
    // Makes sure the setup took effect. Without it, a frontend lacking restore tokens would fail
    // further down for a less obvious reason.
    ASSERT_TRUE(offer->remembersRemoteDesktop());
    const auto answer = consentOn(portal.connection(), Consent::RemoteDesktop, *offer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, Answer::Outcome::Granted);
    EXPECT_FALSE(answer->restoreToken.isEmpty());
    EXPECT_EQ(portal.lastCall(u"RemoteDesktop.SelectDevices"_qs)
                  .value(u"options"_qs)
                  .toObject()
                  .value(u"persist_mode"_qs)
                  .toInt(),
              2);
    // A remote desktop session selects its screen through the ScreenCast interface, so one request
    // makes both calls and each has its own options.
    const QJsonObject sources =
        portal.lastCall(u"ScreenCast.SelectSources"_qs).value(u"options"_qs).toObject();
    EXPECT_EQ(sources.value(u"types"_qs).toInt(), 1);
    EXPECT_FALSE(sources.contains(u"persist_mode"_qs)) << "the devices carry the consent";
    EXPECT_TRUE(waitUntil([&] { return portal.methods().contains(u"Session.Close"_qs); },
                          busyMachineDeadline));
}

// A dialog nobody answers keeps the request open; a portal that ends meanwhile ends it.
TEST(Portal, APortalThatEndsWhileItsDialogIsUpEndsTheRequest) {
    DesktopPortal portal({.screenCastAnswer = u"ignore"_qs});
    ASSERT_TRUE(portal.isReady());
    const auto offer = availabilityOn(portal.connection());
    ASSERT_TRUE(offer);
    std::optional<Answer> answer;
    // Called directly, because consentOn would sit waiting for an answer that does not come while
    // the frontend runs.
    platform::portal::requestConsent(portal.connection(), Consent::ScreenCast, *offer, QString(),
                                     [&](const Answer& given) { answer = given; });
    // Stopping the frontend before Start has been called would test a failed setup step and not an
    // open dialog.
    ASSERT_TRUE(waitUntil([&] { return portal.methods().contains(u"ScreenCast.Start"_qs); },
                          busyMachineDeadline));
    // Keeps the event loop running for a while, so that an answer given too early has time to
    // arrive and be caught.
    runEventLoopFor(300);
    EXPECT_FALSE(answer) << "the user has not answered yet";
    // A frontend that is gone can no longer send the response the request waits for, so the
    // request has to notice the end itself or stay open forever.
    portal.stopFrontend();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, busyMachineDeadline));
    EXPECT_EQ(answer->outcome, Answer::Outcome::Failed);
}

} // namespace
