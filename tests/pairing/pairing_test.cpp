// Pairing links: intake, validation, confirmation and the receiver runtime's "pair" run, with the
// development runtime itself or small scripts that answer as a runtime might.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/defaults.h"
#include "platform/process.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "support/fakes.h"
#include "support/test_bundle.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString validCode = u"AB12-CD34"_qs;
const QString validSecret = u"abcdefghij_KLMNOPQRS-0123"_qs;

QString pairLink(const QString& query) {
    return u"kestrova-connect://pair?"_qs + query;
}

QString validLink() {
    return pairLink(u"code="_qs + validCode + u"&secret="_qs + validSecret);
}

// A runtime that records its standard input and answers as told.
QByteArray answeringRuntime(const QByteArray& output, int status) {
    return "#!/bin/sh\ncat > \"$HOME/pair-request\"\necho \"$*\" >> \"$HOME/starts.log\"\n"
           "printf '%s\\n' '" +
           output + "'\nexit " + QByteArray::number(status) + "\n";
}

class PairingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.root = bundle.clientDirectory();
        app.pythonPath = bundle.interpreterPath();
        app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
        QDir().mkpath(bundle.home.stateDirectory());
        app.buildWindow();
        app.closeWindow();
    }
    void TearDown() override {
        app.shutdown();
        for (const auto& child : {app.agent, app.pairTask})
            if (child)
                child->kill();
        KCConfigureLocale(u"en"_qs);
    }
    // Opens the link and waits for the pairing run it may start to be handled.
    void openAndSettle(const QString& link) {
        app.applicationOpenURLs({link});
        waitUntil([&] { return !app.pairTask; }, 10000);
        runEventLoopFor(100);
    }
    QString homeFile(const QString& name) const {
        QFile file(bundle.home.path() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    TestBundle bundle;
    FakePermissionServices permissions;
    AlertAnswers alerts;
    ConnectApp app;
};

TEST_F(PairingTest, CodeAndSecretAreValidatedBeforeAnyQuestion) {
    bundle.setInterpreter(answeringRuntime(R"({"ok":false})", 0));
    alerts.answer = 1001; // cancel, so that nothing runs
    struct Case {
        QString query;
        bool confirmed;
    };
    const QString secret19 = QString(19, u'a'), secret20 = QString(20, u'a');
    const QList<Case> cases = {
        {u"code=AB12-CD34&secret="_qs + validSecret, true},
        {u"code=ab12-cd34&secret="_qs + validSecret, false},
        {u"code=%20AB12-CD34&secret="_qs + validSecret, false},
        {u"code=AB12-CD34%20&secret="_qs + validSecret, false},
        {u"code=AB12%2DCD34&secret="_qs + validSecret, true},
        {u"code=AB12-CD34&secret="_qs + secret19, false},
        {u"code=AB12-CD34&secret="_qs + secret20, true},
        {u"code=AB12-CD34&secret="_qs + QString(128, u'Z'), true},
        {u"code=AB12-CD34&secret="_qs + QString(129, u'Z'), false},
        {u"code=AB12-CD34&secret="_qs + secret20 + u"+"_qs, false},
        {u"code=AB12-CD34&secret="_qs + secret20 + u"%2F"_qs, false},
        {u"code=AB12-CD34&secret="_qs + secret20 + u"="_qs, false},
        {u"secret="_qs + validSecret, false},
        {u"code=ZZZZ&code=AB12-CD34&secret="_qs + validSecret, true},
        {u"code=AB12-CD34&code&secret="_qs + validSecret, true},
        {u"code=AB12-CD34&code=bad&secret="_qs + validSecret, false},
        // A malformed escape makes the value invalid instead of vanishing from it.
        {u"code=AB12-CD34&secret=abcdefghij%4klmnopqrst"_qs, false},
        {u"code=AB12-CD34&secret="_qs + secret20 + u"%G0"_qs, false},
        {u"code=AB12-CD34&secret="_qs + secret20 + u"%%41"_qs, false},
        {u"code=AB12-CD34&secret="_qs + secret20 + u"%4"_qs, false},
        {u"code=AB12-CD34&secret="_qs + validSecret + u"&secret=%zz"_qs, false},
        {u"code=AB12-CD3%34&secret="_qs + validSecret, true},
    };
    for (const Case& test : cases) {
        alerts.shown.clear();
        app.closeWindow();
        openAndSettle(pairLink(test.query));
        EXPECT_TRUE(app.window->isVisible()) << test.query.toStdString();
        EXPECT_EQ(alerts.shown.size(), test.confirmed ? 1 : 0) << test.query.toStdString();
    }
    EXPECT_TRUE(homeFile(u"starts.log"_qs).isEmpty()) << "a cancelled confirmation runs nothing";
}

TEST_F(PairingTest, ConfirmedLinkPairsThroughTheDevelopmentRuntime) {
    // The real runtime script on the system's Python.
    QFile::remove(bundle.clientDirectory() + u"/app_runtime.py"_qs);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KC_SOURCE_DIR "/resources/Client/app_runtime.py"),
                            bundle.clientDirectory() + u"/app_runtime.py"_qs));
    QDir().mkpath(QFileInfo(bundle.interpreterPath()).absolutePath());
    ASSERT_TRUE(QFile::link(u"/usr/bin/python3"_qs, bundle.interpreterPath()));
    QDir().mkpath(bundle.path + u"/Contents"_qs);
    QFile::copy(QStringLiteral(KC_BUNDLE_DIR "/Contents/Info.plist"),
                bundle.path + u"/Contents/Info.plist"_qs);
    ::testing::internal::CaptureStderr();
    openAndSettle(validLink());
    const std::string logged = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message, KCText(u"pair.confirm_title"_qs));
    EXPECT_EQ(alerts.shown.first().buttons,
              (QStringList{KCText(u"action.connect"_qs), KCText(u"action.cancel"_qs)}));
    EXPECT_TRUE(app.isPaired());
    EXPECT_TRUE(app.agent && app.agent->isRunning()) << "the receiver starts with the new pairing";
    EXPECT_TRUE(waitUntil(
        [&] {
            return QFile::exists(bundle.home.configPath() +
                                 u"/autostart/com.kestrova.remote-mcp.desktop"_qs);
        },
        10000))
        << "the start at login is registered";
    EXPECT_EQ(logged.find(validSecret.toStdString()), std::string::npos);
    EXPECT_EQ(logged.find(validCode.toStdString()), std::string::npos);
}

TEST_F(PairingTest, RequestGoesOnStandardInputOnly) {
    bundle.setInterpreter(answeringRuntime(R"({"ok":true})", 0));
    openAndSettle(validLink());
    EXPECT_EQ(homeFile(u"pair-request"_qs),
              uR"({"code":"AB12-CD34","secret":"abcdefghij_KLMNOPQRS-0123"})"_qs);
    EXPECT_FALSE(homeFile(u"starts.log"_qs).contains(validSecret));
    EXPECT_EQ(homeFile(u"starts.log"_qs).trimmed(),
              u"-I -B "_qs + bundle.clientDirectory() + u"/app_runtime.py pair"_qs);
}

TEST_F(PairingTest, AnythingButAnOkAnswerWithStatusZeroShowsTheFailureOnce) {
    struct Case {
        QByteArray output;
        int status;
        bool succeeds;
    };
    const QList<Case> cases = {
        {R"({"ok":true})", 0, true},
        {R"(  {"ok":1}  )", 0, true},
        {R"({"ok":false})", 0, false},
        {R"({"ok":true})", 1, false},
        {R"({"ok":"true"})", 0, false},
        {R"({"ok":0})", 0, false},
        {R"({})", 0, false},
        {"pairing...\n{\"ok\":true}", 0, false},
        {"", 0, false},
    };
    for (const Case& test : cases) {
        bundle.setInterpreter(answeringRuntime(test.output, test.status));
        alerts.shown.clear();
        openAndSettle(validLink());
        const int failures = static_cast<int>(
            std::count_if(alerts.shown.begin(), alerts.shown.end(), [](const ShownAlert& alert) {
                return alert.message == KCText(u"pair.failure_title"_qs);
            }));
        EXPECT_EQ(failures, test.succeeds ? 0 : 1) << test.output.constData();
        EXPECT_FALSE(app.pairTask);
    }
}

TEST_F(PairingTest, LinkWhileARunIsGoingOnOnlyShowsTheWindow) {
    bundle.setInterpreter("#!/bin/sh\ncat > /dev/null\nsleep 2\necho '{\"ok\":false}'\n");
    app.applicationOpenURLs({validLink()});
    ASSERT_TRUE(app.pairTask && app.pairTask->isRunning());
    app.closeWindow();
    app.applicationOpenURLs({validLink()});
    EXPECT_TRUE(app.window->isVisible());
    EXPECT_EQ(alerts.shown.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return !app.pairTask; }, 10000));
    runEventLoopFor(100);
    EXPECT_EQ(alerts.shown.size(), 2) << "the run's own failure";
}

// While a run links the computer, the window says so and shows work under way; after it, the
// window tells the outcome as before.
TEST_F(PairingTest, ARunningPairingShowsThatTheComputerIsBeingLinked) {
    KCConfigureLocale(u"en"_qs);
    bundle.setInterpreter("#!/bin/sh\ncat > /dev/null\nsleep 1\necho '{\"ok\":false}'\n");
    app.renderStatus();
    EXPECT_EQ(app.agentLabel->text(), KCText(u"pair.not_linked_help"_qs));
    EXPECT_FALSE(app.pairingIndicator->isAnimating());
    app.applicationOpenURLs({validLink()});
    ASSERT_TRUE(app.pairTask && app.pairTask->isRunning());
    EXPECT_EQ(app.agentLabel->text(), KCText(u"status.connecting"_qs));
    EXPECT_TRUE(app.pairingIndicator->isAnimating());
    app.renderStatus();
    EXPECT_TRUE(app.pairingIndicator->isAnimating()) << "every rendering while it runs";
    ASSERT_TRUE(waitUntil([&] { return !app.pairTask; }, 10000));
    EXPECT_FALSE(app.pairingIndicator->isAnimating());
    EXPECT_EQ(app.agentLabel->text(), KCText(u"pair.not_linked_help"_qs));
}

TEST_F(PairingTest, LinkWhileARunsOutcomeIsOnItsWayOnlyShowsTheWindow) {
    bundle.setInterpreter(answeringRuntime(R"({"ok":true})", 0));
    // A run that has ended and whose outcome has not been handled yet.
    const ConnectApp::Child ended = platform::ChildProcess::create();
    ended->executable = u"/bin/true"_qs;
    ASSERT_FALSE(ended->launch());
    ASSERT_TRUE(waitUntil([&] { return !ended->isRunning(); }, 5000));
    app.pairTask = ended;
    app.applicationOpenURLs({validLink()});
    EXPECT_TRUE(app.window->isVisible());
    EXPECT_TRUE(alerts.shown.isEmpty()) << "no second confirmation";
    EXPECT_EQ(app.pairTask, ended);
    EXPECT_TRUE(homeFile(u"starts.log"_qs).isEmpty());
    app.pairTask.reset();
}

TEST_F(PairingTest, UninstalledOrPreviewCopiesDoNotPair) {
    {
        TestBundle downloaded(u"Downloads"_qs);
        openAndSettle(validLink());
        EXPECT_TRUE(alerts.shown.isEmpty());
        EXPECT_TRUE(app.window->isVisible());
    }
    app.closeWindow();
    app.previewOnly = true;
    app.previewState = u"ready"_qs;
    openAndSettle(validLink());
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_FALSE(app.window->isVisible());
}

TEST(PairLinks, EarlyLinksWaitForTheWindowAndOnlyTheLastCounts) {
    TestBundle bundle;
    bundle.setInterpreter(answeringRuntime(R"({"ok":false})", 0));
    AlertAnswers alerts(1001);
    ConnectApp app;
    app.applicationOpenURLs({pairLink(u"code=AAAA-AAAA&secret="_qs + validSecret)});
    app.applicationOpenURLs(
        {pairLink(u"code=BBBB-BBBB&secret="_qs + validSecret + u"&lang=de"_qs)});
    EXPECT_EQ(app.pendingPairURL.value_or(QString()).left(44),
              u"kestrova-connect://pair?code=BBBB-BBBB&secre"_qs);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(KCResolvedLanguage, u"de"_qs) << "the language applies at once";
    app.applicationDidFinishLaunching();
    EXPECT_FALSE(app.pendingPairURL);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message, KCText(u"pair.confirm_title"_qs));
    app.shutdown();
    KCConfigureLocale(u"en"_qs);
}

TEST(PairLinks, ForeignSchemesHostsAndShapesLeaveNoTrace) {
    TestBundle bundle;
    AlertAnswers alerts;
    FakePermissionServices permissions;
    ConnectApp app;
    app.buildWindow();
    app.closeWindow();
    KCConfigureLocale(u"en"_qs);
    for (const QString& link :
         {u"Kestrova-Connect://permissions?step=screen&lang=de"_qs,
          u"kestrova-connect://Pair?code=AB12-CD34&secret="_qs + validSecret + u"&lang=de"_qs,
          u"kestrova-connect:permissions?step=screen&lang=de"_qs,
          u"kestrova-connect://other?lang=de"_qs, u"https://pair?lang=de"_qs}) {
        app.applicationOpenURLs({link});
        EXPECT_FALSE(app.window->isVisible()) << link.toStdString();
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(permissions.calls.isEmpty());
    EXPECT_EQ(KCResolvedLanguage, u"en"_qs);
    EXPECT_FALSE(platform::defaults::value(KCDisplayLanguagePreference).isValid());
    app.shutdown();
}

TEST(PermissionLinks, StepsRunInTheOrderWritten) {
    TestBundle bundle;
    bundle.pair();
    FakePermissionServices permissions;
    ConnectApp app;
    app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
    app.buildWindow();
    struct Case {
        QString query;
        QStringList calls;
    };
    const QList<Case> cases = {
        {u""_qs, {}},
        {u"step=control&step=screen"_qs,
         {u"prompt accessibility"_qs, u"accessibility pane"_qs, u"request screen"_qs,
          u"screen pane"_qs}},
        {u"step=other&step"_qs, {}},
        {u"STEP=screen"_qs, {}},
        {u"step=scree%6E"_qs, {u"request screen"_qs, u"screen pane"_qs}},
        {u"step=scre%6"_qs, {}},
        {u"step=%73creen%"_qs, {}},
        // A "?" inside the fragment starts no query.
        {u"#x?step=screen"_qs, {}},
        {u"step=control#step=screen"_qs, {u"prompt accessibility"_qs, u"accessibility pane"_qs}},
    };
    for (const Case& test : cases) {
        app.closeWindow();
        permissions.calls.clear();
        const QString link = test.query.startsWith(u'#')
                                 ? u"kestrova-connect://permissions"_qs + test.query
                                 : u"kestrova-connect://permissions?"_qs + test.query;
        app.applicationOpenURLs({link});
        EXPECT_TRUE(app.window->isVisible()) << test.query.toStdString();
        EXPECT_EQ(permissions.calls, test.calls) << test.query.toStdString();
    }
    app.shutdown();
}

TEST(SetupWebsite, OpenedInTheResolvedLanguageExceptInPreview) {
    TestBundle bundle;
    FakeWorkspace workspace;
    ConnectApp app;
    KCConfigureLocale(u"pt"_qs);
    app.openWebsite();
    KCConfigureLocale(u"zh-Hant"_qs);
    app.openWebsite();
    app.previewOnly = true;
    app.previewState = u"unpaired"_qs;
    app.openWebsite();
    EXPECT_EQ(workspace.openedURLs,
              (QStringList{u"https://connect.kestrova.com/?setup=linux&lang=pt"_qs,
                           u"https://connect.kestrova.com/?setup=linux&lang=zh-Hant"_qs}));
    KCConfigureLocale(u"en"_qs);
}

} // namespace
