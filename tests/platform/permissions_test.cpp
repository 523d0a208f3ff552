// The launcher's own privacy answers follow the file (and, without it, the session) at every
// question, although the file is read again only when it changed.

#include "platform/permissions.h"
#include "support/temp_home.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>

namespace {

TEST(SystemPermissionServices, AnswersFollowTheFileAndTheSession) {
    TemporaryHome home;
    home.environment.set("DISPLAY", ":0");
    home.environment.unset("XDG_SESSION_TYPE");
    // The same object answers throughout the test, so anything it remembers from an earlier
    // question has to give way to the changed file or environment.
    auto& services = platform::permissions::systemServices();
    // The pair is always screen capture first, then accessibility.
    const auto answers = [&] {
        const auto now = services.currentAnswers();
        return std::pair(now.screenCapture, now.accessibility);
    };
    EXPECT_EQ(answers(), std::pair(true, true)) << "X11 without answers";
    home.environment.set("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(answers(), std::pair(false, false)) << "Wayland without answers";
    const QString path = u".config/kestrova-connect/privacy.json"_qs;
    home.write(path, R"({"screen_recording":true,"accessibility":false})");
    EXPECT_EQ(answers(), std::pair(true, false));
    // Both answers are swapped, and the unknown name is ignored. It also makes the file longer, so
    // the change shows in its size.
    home.write(path, R"({"screen_recording":false,"accessibility":true,"x":1})");
    EXPECT_EQ(answers(), std::pair(false, true));
    QFile::remove(home.path() + u'/' + path);
    // With the file and the session type both gone, DISPLAY alone decides again, as at the start.
    home.environment.unset("XDG_SESSION_TYPE");
    EXPECT_EQ(answers(), std::pair(true, true));
}

// In a Wayland session the kept portal consent answers: any token grants the screen, only a
// remote-desktop token grants control, and a privacy file still wins.
TEST(SystemPermissionServices, WaylandAnswersFollowTheKeptPortalTokens) {
    struct Case {
        const char* name;
        // Empty means that no portal file is written, which differs from a file without usable
        // tokens.
        std::optional<QByteArray> portalFile;
        std::pair<bool, bool> expected;
    };
    // Only a string that is not empty counts as a token. With a name given twice the later value
    // decides, so null withdraws the token before it, and a text lacking its closing brace grants
    // nothing even though the token in it is complete.
    const Case cases[] = {
        {"nothing kept", std::nullopt, {false, false}},
        {"screen cast", R"({"screen_cast":"t1"})", {true, false}},
        {"remote desktop", R"({"remote_desktop":"t2"})", {true, true}},
        {"both", R"({"screen_cast":"t1","remote_desktop":"t2","other":3})", {true, true}},
        {"empty tokens", R"({"screen_cast":"","remote_desktop":""})", {false, false}},
        {"not strings", R"({"screen_cast":true,"remote_desktop":1})", {false, false}},
        {"last duplicate counts",
         R"({"remote_desktop":"t","remote_desktop":null})",
         {false, false}},
        {"not an object", R"(["screen_cast","remote_desktop"])", {false, false}},
        {"truncated", R"({"remote_desktop":"t2")", {false, false}},
    };
    TemporaryHome home;
    // Without DISPLAY and a session type, WAYLAND_DISPLAY is what marks the session as Wayland.
    home.environment.unset("DISPLAY");
    home.environment.unset("XDG_SESSION_TYPE");
    home.environment.set("WAYLAND_DISPLAY", "wayland-0");
    auto& services = platform::permissions::systemServices();
    for (const Case& test : cases) {
        // Removes the file of the previous case, so that a case without one really starts with
        // nothing kept.
        QFile::remove(home.stateDirectory() + u"/portal.json"_qs);
        if (test.portalFile)
            home.write(u".kestrova-remote/portal.json"_qs, *test.portalFile);
        const auto now = services.currentAnswers();
        EXPECT_EQ(std::pair(now.screenCapture, now.accessibility), test.expected) << test.name;
        // The probe has to agree with the services, in its own notation: the screen as true or
        // false, accessibility as 1 or 0, and a line end. A screen cast token alone gives
        // {"screen_recording":true,"accessibility":0}.
        EXPECT_EQ(platform::permissions::probePayload(),
                  std::string("{\"screen_recording\":") + (test.expected.first ? "true" : "false") +
                      ",\"accessibility\":" + (test.expected.second ? "1" : "0") + "}\n")
            << test.name;
    }
    home.write(u".config/kestrova-connect/privacy.json"_qs, R"({"screen_recording":false})");
    EXPECT_FALSE(services.currentAnswers().screenCapture) << "the privacy file wins";
    QFile::remove(home.configPath() + u"/kestrova-connect/privacy.json"_qs);
    // The truncated portal file of the last case is still there and grants nothing, so the yes
    // below comes from the session alone.
    home.environment.set("DISPLAY", ":0");
    EXPECT_TRUE(services.currentAnswers().accessibility)
        << "both displays and no session type: an X11 session, where nothing needs consent";
}

} // namespace
