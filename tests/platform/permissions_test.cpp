// The launcher's own privacy answers follow the file (and, without it, the session) at every
// question, although the file is read again only when it changed.

#include "platform/permissions.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemPermissionServices, AnswersFollowTheFileAndTheSession) {
    TemporaryHome home;
    home.environment.set("DISPLAY", ":0");
    home.environment.unset("XDG_SESSION_TYPE");
    auto& services = platform::permissions::systemServices();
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
    home.write(path, R"({"screen_recording":false,"accessibility":true,"x":1})");
    EXPECT_EQ(answers(), std::pair(false, true));
    QFile::remove(home.path() + u'/' + path);
    home.environment.unset("XDG_SESSION_TYPE");
    EXPECT_EQ(answers(), std::pair(true, true));
}

} // namespace
