// The tray entry of a launcher whose window is closed: there only then, telling the state, opening
// the window, quitting the way SIGTERM does.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/ui/status_item.h"
#include "platform/ui/window.h"
#include "support/fakes.h"
#include "support/test_bundle.h"

#include <gtest/gtest.h>

namespace {

class StatusItemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
        QDir().mkpath(bundle.home.stateDirectory());
        app.buildWindow();
        app.setUpStatusItem();
        ASSERT_TRUE(app.statusItem());
    }
    void TearDown() override { app.shutdown(); }
    QString toolTipFor(const QString& key) const {
        return u"Kestrova Connect \u2014 "_qs + KCText(key);
    }
    TestBundle bundle;
    FakePermissionServices permissions;
    ConnectApp app;
};

TEST_F(StatusItemTest, ShownOnlyWhileTheWindowIsClosed) {
    EXPECT_TRUE(app.statusItem()->isVisible()) << "the window was never shown";
    app.showWindow();
    EXPECT_FALSE(app.statusItem()->isVisible());
    app.window->performClose();
    EXPECT_TRUE(app.statusItem()->isVisible());
    // The click alone has to bring the window back and hide the item; showWindow() is not called
    // again.
    app.statusItem()->performClick();
    EXPECT_TRUE(app.window->isVisible());
    EXPECT_FALSE(app.statusItem()->isVisible());
    EXPECT_EQ(app.statusItem()->menuTitles(), (QStringList{u"Kestrova Connect"_qs, u"Quit"_qs}));
}

TEST_F(StatusItemTest, ToolTipTellsTheState) {
    app.probeValid = true;
    app.renderStatus();
    EXPECT_EQ(app.statusItem()->toolTip(), toolTipFor(u"pair.setup_title"_qs));
    bundle.pair();
    app.lastScreen = false;
    app.renderStatus();
    EXPECT_EQ(app.statusItem()->toolTip(), toolTipFor(u"status.screen_needs_approval"_qs));
    // Screen goes back to true so that the missing control approval is the one left to report.
    app.lastScreen = true;
    app.lastInput = false;
    app.renderStatus();
    EXPECT_EQ(app.statusItem()->toolTip(), toolTipFor(u"status.control_needs_approval"_qs));
}

// The tooltip begins with the Latin name, and the tray's host lays it out in the direction of its
// first letter: in a right-to-left language the line carries a mark that turns it, so the name
// stands at the right and the state reads on from it; a left-to-right language needs none.
TEST_F(StatusItemTest, ToolTipReadsInTheDirectionOfTheLanguage) {
    app.probeValid = true;
    const struct {
        const char* language;
        bool rightToLeft;
    } cases[] = {{"en", false}, {"de", false}, {"ar", true}, {"he", true}, {"ur", true}};
    for (const auto& test : cases) {
        KCConfigureLocale(QString::fromLatin1(test.language));
        app.renderStatus();
        const QString toolTip = app.statusItem()->toolTip();
        EXPECT_EQ(toolTip.isRightToLeft(), test.rightToLeft) << test.language;
        EXPECT_EQ(toolTip.startsWith(u'\u200F'), test.rightToLeft) << test.language;
        EXPECT_TRUE(
            toolTip.endsWith(u"Kestrova Connect \u2014 "_qs + KCText(u"pair.setup_title"_qs)))
            << test.language;
    }
    KCConfigureLocale(u"en"_qs);
}

// A desktop without remote control never approves control: the tooltip does not wait for it.
TEST_F(StatusItemTest, ToolTipSaysControlIsNotAvailableWhereTheDesktopHasNone) {
    bundle.pair();
    permissions.limit = platform::permissions::ConsentLimit::NoRemoteControl;
    app.probeValid = true;
    app.lastScreen = true;
    app.lastInput = false;
    app.renderStatus();
    EXPECT_EQ(app.statusItem()->toolTip(), toolTipFor(u"status.control_not_available"_qs));
}

TEST_F(StatusItemTest, QuitShutsDownAsSigtermDoes) {
    app.window->performClose();
    // Entries count from 0, so 1 is Quit in the menu titles checked above. TearDown() still calls
    // shutdown() afterwards, on an app that is already stopping.
    app.statusItem()->performMenuItem(1);
    EXPECT_TRUE(app.stopping);
}

// A desktop may start its tray after the launcher: the entry is there, wanted, before the tray is.
TEST(StatusItem, ThereBeforeTheDesktopHasATrayButNotInPreview) {
    TestBundle bundle;
    ConnectApp app;
    app.buildWindow();
    app.setUpStatusItem(); // the offscreen platform has no tray
    ASSERT_TRUE(app.statusItem());
    EXPECT_TRUE(app.statusItem()->isVisible());
    app.shutdown();
    ConnectApp preview;
    preview.previewOnly = true;
    preview.previewState = u"ready"_qs;
    preview.buildWindow();
    preview.setUpStatusItem();
    EXPECT_FALSE(preview.statusItem());
}

} // namespace
