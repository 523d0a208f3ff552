// The bundle's executable is the one its Info.plist names, as long as that name stays inside
// Contents/MacOS; otherwise it is the running image itself.

#include "platform/bundle.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace {

TEST(Bundle, ExecutableNamedByInfoPlistStaysInsideContentsMacOS) {
    TemporaryHome home;
    const QString contents = home.path() + u"/K.app/Contents"_qs;
    const QString running = contents + u"/MacOS/kestrova-connect-app"_qs;
    struct Case {
        QString name;
        QString executable;
    };
    const QList<Case> cases = {
        {u"kestrova-connect"_qs, contents + u"/MacOS/kestrova-connect"_qs},
        {u".."_qs, running},
        {u"."_qs, running},
        {u"../Resources/x"_qs, running},
        {u""_qs, running},
    };
    for (const Case& test : cases) {
        home.write(u"K.app/Contents/Info.plist"_qs,
                   "<plist><dict><key>CFBundleExecutable</key><string>" + test.name.toUtf8() +
                       "</string></dict></plist>");
        const platform::Bundle bundle = platform::Bundle::forExecutable(running);
        EXPECT_EQ(bundle.executablePath, test.executable) << test.name.toStdString();
        EXPECT_EQ(bundle.bundlePath, home.path() + u"/K.app"_qs);
    }
}

} // namespace
