// What the window says in each state: the precedence of the rendering rules, the connection's
// 90-second edge and the preview states.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/process.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "status/state_files.h"
#include "support/fakes.h"
#include "support/test_bundle.h"
#include "support/wait.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::ui::NamedColor;

const QString ellipsis = u"\u2026"_qs;

// The defaults describe an installed, paired launcher whose probe is valid, with neither
// permission and no receiver, so a case names just what differs: {.input = true} is a paired
// launcher that may control but not see the screen. Designated initializers must follow the order
// of declaration, so a new member's place matters to the tables below.
struct State {
    bool installed = true;
    bool paired = true;
    bool installing = false;
    bool probeValid = true;
    bool screen = false;
    bool input = false;
    bool online = false;
    // A catalog key. Empty means that no failing start is made; "runtime.missing" is produced by a
    // missing interpreter and other keys by one that cannot be executed, see failReceiverStart().
    QString runtimeError = {};
};

// Holds either what the widgets show or what a case expects. On the expected side the strings may
// be catalog keys, which expectShown() looks up; windowTitle is compared as it stands and must be
// finished text. The tables and shown() fill the members by position, and neighbours share a type,
// so two swapped strings or bools would compile without a word.
struct Shown {
    QString title;
    NamedColor titleColor;
    QString windowTitle;
    QString screenLine;
    QString inputLine;
    bool screenButton;
    bool inputButton;
    QString setupTitle;
    bool setupEnabled;
    QString help;
    QString agent;
};

// Takes a string with a dot and no space for a catalog key and returns other strings unchanged.
// "status.ready" is looked up, while the ellipsis is the single character U+2026, which contains
// no '.', and passes through. A one-word literal ending in a full stop would be taken for a key.
QString text(const QString& keyOrText) {
    return keyOrText.contains(u'.') && !keyOrText.contains(u' ') ? KCText(keyOrText) : keyOrText;
}

// render() builds a bundle and an app for a state, writes the state straight into the app's
// fields, has renderStatus() draw it and reads the widgets back through shown(). Bundle and app
// stay alive afterwards, so a test can change a field, a file or the fake permissions and call
// renderStatus() again on the same window.
class RenderTest : public ::testing::Test {
  protected:
    void TearDown() override { endReceiver(); }

    // The order matters throughout: the old receiver ends while its app is alive, the app goes
    // before the bundle its paths point into, and the new receiver is started before the state's
    // fields are set, because the probe that a start runs writes to the same fields.
    Shown render(const State& state) {
        endReceiver();
        app.reset();
        bundle.reset(); // before the next one takes the place of the main bundle
        bundle =
            std::make_unique<TestBundle>(state.installed ? u"Applications"_qs : u"Downloads"_qs);
        // Paired for the receiver's sake; an unpaired state takes the pairing back below.
        bundle->pair();
        app = std::make_unique<ConnectApp>();
        // The window is built directly and not through applicationDidFinishLaunching(), so the
        // state path, its folder and the receiver's location are set by hand here.
        app->statePath = bundle->home.stateDirectory() + u"/permissions-native.json"_qs;
        QDir().mkpath(bundle->home.stateDirectory());
        app->buildWindow();
        app->receiver().setLocation({bundle->interpreterPath(), bundle->clientDirectory()});
        if (state.online)
            startReceiverReporting(0);
        if (!state.runtimeError.isEmpty())
            failReceiverStart(state.runtimeError);
        // Comes after both kinds of start, so that a case can join a start's outcome with a
        // missing pairing, as "runtime error, not paired" does.
        if (!state.paired)
            QFile::remove(bundle->home.stateDirectory() + u"/device.json"_qs);
        app->installing = state.installing;
        app->probeValid = state.probeValid;
        app->lastScreen = state.screen;
        app->lastInput = state.input;
        app->renderStatus();
        return shown();
    }

    // A receiver child that wrote its status the given number of seconds ago.
    void startReceiverReporting(double age) {
        // With exec the shell becomes the sleep, so the process id the app knows is that of the
        // sleeping process, and killing it leaves no second process behind.
        bundle->setInterpreter("#!/bin/sh\nexec sleep 300\n");
        app->receiver().startAgent();
        // ASSERT_TRUE returns from the function it stands in and needs that function to be void,
        // so these checks could not stand in render(), which returns a Shown.
        ASSERT_TRUE(app->receiver().isRunning());
        // A start refreshes: its probe has answered before the state is set.
        ASSERT_TRUE(waitUntil([&] { return !app->probe; }, busyMachineDeadline));
        // Written last because the status must carry the process id of the child that was just
        // started.
        writeStatus(age);
    }
    // A start that fails as the key says: no interpreter, or one the system cannot run.
    void failReceiverStart(const QString& key) {
        // A missing interpreter is a path with no file behind it. For other keys the file exists
        // and is executable, but has nothing runnable after the ELF magic, so it is the system
        // that turns it down. The literal is split after \x7f because E is a hexadecimal digit and
        // would be read as part of the escape.
        if (key == u"runtime.missing")
            app->receiver().setLocation(
                {bundle->home.path() + u"/no-such-python"_qs, bundle->clientDirectory()});
        else
            writeExecutable(bundle->interpreterPath(), QByteArray("\x7f"
                                                                  "ELF garbage",
                                                                  11));
        ::testing::internal::CaptureStderr(); // the start's failure, logged
        app->receiver().startAgent();
        ::testing::internal::GetCapturedStderr();
        // Confirms that the start failed in the way the case names, before the window is judged by
        // it.
        ASSERT_EQ(app->receiver().errorKey(), key);
    }
    // Called at the start of render() as well as from TearDown(), so it has to do nothing while
    // there is no app: before the first render(), or in a test that builds its own apps.
    void endReceiver() {
        if (!app)
            return;
        // The app is shut down first; a child it still holds after that is killed outright,
        // without waiting for it to end.
        app->shutdown();
        if (const auto& child = app->receiver().child())
            child->kill();
    }
    // Writes a status that differs from a fresh one in its time alone: an age of 0 is now, an age
    // of 90 puts updated_at ninety seconds back. The receiver must be running, because its process
    // id is dereferenced without a check.
    void writeStatus(double age) {
        bundle->home.write(u".kestrova-remote/connection-status.json"_qs,
                           QJsonDocument(QJsonObject{{"state", "online"},
                                                     {"pid", *app->receiver().processId()},
                                                     {"updated_at", secondsSinceEpoch() - age}})
                               .toJson());
    }

    // Reads the widgets and not the fields that render() set, so a comparison covers the whole way
    // from state to screen. The order is that of the members of Shown.
    Shown shown() const {
        return {app->titleLabel->text(),       app->titleLabel->textColor(),
                app->window->title(),          app->screenLabel->text(),
                app->inputLabel->text(),       app->screenButton->isEnabled(),
                app->inputButton->isEnabled(), app->setupButton->title(),
                app->setupButton->isEnabled(), app->helpLabel->text(),
                app->agentLabel->text()};
    }

    // The expected strings alone go through text(); the actual ones are compared as shown, so a
    // key that reached the window untranslated would fail. EXPECT rather than ASSERT lets a case
    // report all its differences at once, under its name.
    static void expectShown(const Shown& actual, const Shown& expected, const char* name) {
        EXPECT_EQ(actual.title, text(expected.title)) << name;
        EXPECT_EQ(actual.titleColor, expected.titleColor) << name;
        EXPECT_EQ(actual.windowTitle, expected.windowTitle) << name;
        EXPECT_EQ(actual.screenLine, text(expected.screenLine)) << name;
        EXPECT_EQ(actual.inputLine, text(expected.inputLine)) << name;
        EXPECT_EQ(actual.screenButton, expected.screenButton) << name;
        EXPECT_EQ(actual.inputButton, expected.inputButton) << name;
        EXPECT_EQ(actual.setupTitle, text(expected.setupTitle)) << name;
        EXPECT_EQ(actual.setupEnabled, expected.setupEnabled) << name;
        EXPECT_EQ(actual.help, text(expected.help)) << name;
        EXPECT_EQ(actual.agent, text(expected.agent)) << name;
    }

    // Declared before app, so that at the end of a test the app is destroyed while its bundle
    // still exists.
    std::unique_ptr<TestBundle> bundle;
    std::unique_ptr<ConnectApp> app;
    // One instance serves the whole test, however many apps render() creates. A limit set before
    // render() therefore holds for the new app, and stays until the test sets another.
    FakePermissionServices permissions;
};

const QString plain = u"Kestrova Connect"_qs;
// A function and not a constant like the plain title, because the text depends on the language
// configured at the moment of the call.
QString doneTitle() {
    return u"Kestrova Connect \u2014 "_qs + KCText(u"status.done_short"_qs);
}

// The rows in which two rules compete fix the precedence. Not installed wins over both permissions
// being granted; not paired wins over an invalid probe in the title, though the two permission
// lines still show the ellipsis. In the agent line, not paired wins over a runtime error, and a
// runtime error wins over "connecting".
TEST_F(RenderTest, StatesByPrecedence) {
    // Must come before the table, since doneTitle() reads the catalog while the list is being
    // built.
    KCConfigureLocale(u"en"_qs);
    struct Case {
        const char* name;
        State state;
        Shown expected;
    };
    // The two bools after the permission lines are the buttons, enabled while their permission is
    // missing: {.input = true} gives true, false and {.screen = true} gives false, true. The setup
    // button offers the next step, so it moves from screen to control to keeping the connection.
    const QList<Case> cases = {
        {"checking",
         {.probeValid = false},
         {u"status.checking"_qs, NamedColor::Label, plain, ellipsis, ellipsis, true, true,
          u"action.allow_screen"_qs, true, u"permission.pending_help"_qs, u"status.connecting"_qs}},
        {"screen needed",
         {.input = true},
         {u"window.setup_title"_qs, NamedColor::Label, plain, u"status.screen_needs_approval"_qs,
          u"status.control_allowed"_qs, true, false, u"action.allow_screen"_qs, true,
          u"permission.pending_help"_qs, u"status.connecting"_qs}},
        {"control needed",
         {.screen = true},
         {u"window.setup_title"_qs, NamedColor::Label, plain, u"status.screen_allowed"_qs,
          u"status.control_needs_approval"_qs, false, true, u"action.allow_control"_qs, true,
          u"permission.pending_help"_qs, u"status.connecting"_qs}},
        {"permissions complete",
         {.screen = true, .input = true},
         {u"status.permissions_complete"_qs, NamedColor::SystemGreen, plain,
          u"status.screen_allowed"_qs, u"status.control_allowed"_qs, false, false,
          u"action.keep_connected"_qs, true, u"permission.granted_help"_qs,
          u"status.connecting"_qs}},
        {"ready",
         {.screen = true, .input = true, .online = true},
         {u"status.ready"_qs, NamedColor::SystemGreen, doneTitle(), u"status.screen_allowed"_qs,
          u"status.control_allowed"_qs, false, false, u"action.keep_connected"_qs, true,
          u"permission.granted_help"_qs, u"status.connected"_qs}},
        {"not installed, installing",
         {.installed = false, .installing = true, .screen = true, .input = true},
         {u"install.title"_qs, NamedColor::Label, plain, u"status.screen_allowed"_qs,
          u"status.control_allowed"_qs, false, false, u"status.installing"_qs, false,
          u"install.permissions_help"_qs, u"install.help"_qs}},
        {"not paired, probe not valid",
         {.paired = false, .probeValid = false},
         {u"pair.setup_title"_qs, NamedColor::Label, plain, ellipsis, ellipsis, true, true,
          u"action.open_website"_qs, true, u"permission.pending_help"_qs,
          u"pair.not_linked_help"_qs}},
        {"runtime error, not paired",
         {.paired = false, .runtimeError = u"runtime.missing"_qs},
         {u"pair.setup_title"_qs, NamedColor::Label, plain, u"status.screen_needs_approval"_qs,
          u"status.control_needs_approval"_qs, true, true, u"action.open_website"_qs, true,
          u"permission.pending_help"_qs, u"pair.not_linked_help"_qs}},
        {"runtime error, probe not valid",
         {.probeValid = false, .runtimeError = u"runtime.start_failed"_qs},
         {u"status.checking"_qs, NamedColor::Label, plain, ellipsis, ellipsis, true, true,
          u"action.allow_screen"_qs, true, u"permission.pending_help"_qs,
          u"runtime.start_failed"_qs}},
    };
    for (const Case& test : cases) {
        expectShown(render(test.state), test.expected, test.name);
    }
}

// The child keeps running and both permissions stay granted, so the age of the status is the one
// thing that changes. It is at least 90 seconds by the time renderStatus() reads it, and the limit
// itself no longer counts as connected; the title falls back to "permissions complete" and the
// window loses its "Done".
TEST_F(RenderTest, ReadyEndsWhenTheStatusIsNinetySecondsOld) {
    KCConfigureLocale(u"en"_qs);
    render({.screen = true, .input = true, .online = true});
    EXPECT_EQ(app->window->title(), doneTitle());
    writeStatus(90);
    app->renderStatus();
    EXPECT_EQ(app->titleLabel->text(), KCText(u"status.permissions_complete"_qs));
    EXPECT_EQ(app->agentLabel->text(), KCText(u"status.connecting"_qs));
    EXPECT_EQ(app->window->title(), plain);
    EXPECT_FALSE(app->online);
}

// The title of a ready window begins with the Latin name; in a right-to-left language a mark
// turns the whole title, so the window manager sets the name at the right and "Done" after it.
TEST_F(RenderTest, ReadyWindowTitleReadsInTheDirectionOfTheLanguage) {
    for (const QString& language : {u"en"_qs, u"he"_qs, u"ar"_qs}) {
        KCConfigureLocale(language);
        render({.screen = true, .input = true, .online = true});
        const QString title = app->window->title();
        // isRightToLeft() goes by the first strongly directional character. A title that began
        // with the K of the name would give false in Hebrew and Arabic too, so true shows that a
        // mark stands before it.
        EXPECT_EQ(title.isRightToLeft(), language != u"en") << language.toStdString();
        // Compares the end and not the whole, because the mark precedes the text that doneTitle()
        // builds.
        EXPECT_TRUE(title.endsWith(doneTitle())) << language.toStdString();
    }
}

// Goes through applicationDidFinishLaunching() with its own bundle and app instead of render(), so
// the fixture's app stays null. The two preview fields have to be set before the launch that reads
// them.
TEST_F(RenderTest, PreviewStatesDisableTheButtonsAndPublishNothing) {
    KCConfigureLocale(u"en"_qs);
    struct Case {
        QString state;
        QString title, agent, setup;
    };
    const QList<Case> cases = {
        {u"ready"_qs, u"status.ready"_qs, u"status.connected"_qs, u"action.keep_connected"_qs},
        {u"waiting"_qs, u"window.setup_title"_qs, u"status.connecting"_qs,
         u"action.allow_screen"_qs},
        {u"unpaired"_qs, u"pair.setup_title"_qs, u"pair.not_linked_help"_qs,
         u"action.open_website"_qs},
        {u"install"_qs, u"install.title"_qs, u"install.help"_qs, u"action.install_open"_qs},
    };
    for (const Case& test : cases) {
        // Declared before the app, which is thus destroyed first.
        TestBundle fresh;
        ConnectApp preview;
        preview.previewOnly = true;
        preview.previewState = test.state;
        preview.applicationDidFinishLaunching();
        const std::string name = test.state.toStdString();
        EXPECT_EQ(preview.titleLabel->text(), KCText(test.title)) << name;
        EXPECT_EQ(preview.agentLabel->text(), KCText(test.agent)) << name;
        EXPECT_EQ(preview.setupButton->title(), KCText(test.setup)) << name;
        // Holds for "ready" as well, where a real window in the same state keeps this button
        // enabled.
        EXPECT_FALSE(preview.setupButton->isEnabled()) << name;
        EXPECT_FALSE(preview.screenButton->isEnabled()) << name;
        EXPECT_FALSE(preview.inputButton->isEnabled()) << name;
        // Nothing in this test creates the folder, unlike render(), so its mere existence would
        // show that the preview had written something.
        EXPECT_FALSE(QFileInfo::exists(fresh.home.stateDirectory())) << name;
    }
}

// What the desktop cannot do for the permissions replaces the request to approve, until both
// are allowed; the install texts still come first. Control that cannot be asked for is offered
// neither by its button nor as the next step, and once the screen is allowed the line no longer
// asks for it.
TEST_F(RenderTest, TheHelpLineSaysWhatTheDesktopCannotDo) {
    KCConfigureLocale(u"en"_qs);
    using platform::permissions::ConsentLimit;
    // The member controlOffered is whether the control button is enabled, and setup is the key of
    // the next step's title.
    struct Case {
        ConsentLimit limit;
        State state;
        QString help;
        bool controlOffered;
        QString setup;
    };
    const QString allowScreen = u"action.allow_screen"_qs,
                  allowControl = u"action.allow_control"_qs,
                  keepConnected = u"action.keep_connected"_qs;
    // The second row and the seventh differ just in the limit: with the screen allowed and nothing
    // in the way the next step is to allow control, but where control is not remembered it is to
    // keep connected. The last row has a limit too, yet shows the install text, because not being
    // installed comes first.
    const Case cases[] = {
        {ConsentLimit::None, {}, u"permission.pending_help"_qs, true, allowScreen},
        {ConsentLimit::None, {.screen = true}, u"permission.pending_help"_qs, true, allowControl},
        {ConsentLimit::NoConsentService,
         {},
         u"permission.portal_missing_help"_qs,
         false,
         allowScreen},
        {ConsentLimit::ConsentServiceWithoutScreenSharing,
         {},
         u"permission.screen_sharing_backend_missing_help"_qs,
         false,
         allowScreen},
        {ConsentLimit::NothingRemembered,
         {},
         u"permission.each_session_help"_qs,
         false,
         allowScreen},
        {ConsentLimit::ControlNotRemembered,
         {},
         u"permission.control_each_session_help"_qs,
         false,
         allowScreen},
        {ConsentLimit::ControlNotRemembered,
         {.screen = true},
         u"permission.control_each_session_screen_allowed_help"_qs,
         false,
         keepConnected},
        {ConsentLimit::ControlNotRemembered,
         {.screen = true, .input = true},
         u"permission.granted_help"_qs,
         false,
         keepConnected},
        {ConsentLimit::NoRemoteControl,
         {},
         u"permission.no_remote_control_help"_qs,
         false,
         allowScreen},
        {ConsentLimit::NoRemoteControl,
         {.screen = true},
         u"permission.no_remote_control_screen_allowed_help"_qs,
         false,
         keepConnected},
        {ConsentLimit::NoConsentService,
         {.installed = false},
         u"install.permissions_help"_qs,
         false,
         u"action.install_open"_qs},
    };
    for (const Case& test : cases) {
        // Set before render(), whose renderStatus() call has to see the limit already.
        permissions.limit = test.limit;
        render(test.state);
        // The help key alone would not tell the rows apart: the first two share it and differ in
        // their setup title.
        const std::string name = test.help.toStdString() + " " + test.setup.toStdString();
        EXPECT_EQ(app->helpLabel->text(), KCText(test.help)) << name;
        // If the catalog gave an empty text for a key, both sides of the comparison above would be
        // empty and agree; this catches that.
        EXPECT_FALSE(app->helpLabel->text().isEmpty());
        EXPECT_EQ(app->inputButton->isEnabled(), test.controlOffered) << name;
        EXPECT_EQ(app->setupButton->title(), KCText(test.setup)) << name;
        // Checks the wording itself, which works because the language is fixed to English above: a
        // user who has allowed the screen must not be told to allow it.
        if (test.state.screen) {
            EXPECT_FALSE(app->helpLabel->text().startsWith(u"Allow screen sharing"_qs)) << name;
        }
    }
}

// Where the desktop has no remote control at all, the control row says so rather than waiting for
// an approval that cannot come, and its button is not shown; elsewhere the button stays, if only
// disabled. The preview of such a desktop shows the same row.
TEST_F(RenderTest, ControlThatTheDesktopCannotGiveIsNotAvailableAndHasNoButton) {
    KCConfigureLocale(u"en"_qs);
    using platform::permissions::ConsentLimit;
    // The member buttonShown is about the button being visible, not enabled.
    struct Case {
        const char* name;
        ConsentLimit limit;
        State state;
        QString controlLine;
        bool buttonShown;
    };
    // Both conditions are needed to hide the button: the limit NoRemoteControl and control not
    // being allowed. The third row has the limit but control is allowed by other means, so the
    // line says so and the button stays.
    const Case cases[] = {
        {"no remote control",
         ConsentLimit::NoRemoteControl,
         {},
         u"status.control_not_available"_qs,
         false},
        {"no remote control, screen allowed",
         ConsentLimit::NoRemoteControl,
         {.screen = true},
         u"status.control_not_available"_qs,
         false},
        {"no remote control, control allowed otherwise",
         ConsentLimit::NoRemoteControl,
         {.screen = true, .input = true},
         u"status.control_allowed"_qs,
         true},
        {"control not remembered",
         ConsentLimit::ControlNotRemembered,
         {.screen = true},
         u"status.control_needs_approval"_qs,
         true},
        {"no screen-sharing backend",
         ConsentLimit::ConsentServiceWithoutScreenSharing,
         {},
         u"status.control_needs_approval"_qs,
         true},
        {"everything offered", ConsentLimit::None, {}, u"status.control_needs_approval"_qs, true},
    };
    for (const Case& test : cases) {
        permissions.limit = test.limit;
        render(test.state);
        EXPECT_EQ(app->inputLabel->text(), KCText(test.controlLine)) << test.name;
        // The colour follows the permission alone: "not available" is as muted as "needs
        // approval", and green is kept for allowed.
        EXPECT_EQ(app->inputLabel->textColor(),
                  test.state.input ? NamedColor::SystemGreen : NamedColor::SecondaryLabel)
            << test.name;
        EXPECT_EQ(app->inputButton->isHidden(), !test.buttonShown) << test.name;
    }
    // The limit can go (another portal took over): the button comes back.
    permissions.limit = ConsentLimit::NoRemoteControl;
    render({});
    permissions.limit = ConsentLimit::None;
    // Draws again on the same window, without render(), so the button that the previous drawing
    // hid has to be shown again explicitly.
    app->renderStatus();
    EXPECT_FALSE(app->inputButton->isHidden());
    EXPECT_EQ(app->inputLabel->text(), KCText(u"status.control_needs_approval"_qs));

    TestBundle fresh;
    ConnectApp preview;
    preview.previewOnly = true;
    // The fake's limit is back at None here, so the missing control in this window comes from the
    // preview state and not from the desktop.
    preview.previewState = u"no-control"_qs;
    preview.applicationDidFinishLaunching();
    EXPECT_EQ(preview.inputLabel->text(), KCText(u"status.control_not_available"_qs));
    EXPECT_TRUE(preview.inputButton->isHidden());
    EXPECT_EQ(preview.helpLabel->text(), KCText(u"permission.no_remote_control_help"_qs));
}

// The window says why the launcher stays unlinked when its state folder is not the user's own,
// and publishes nothing into it.
TEST_F(RenderTest, AStateFolderThatIsNotTheUsersOwnIsNamedInTheHelpLine) {
    KCConfigureLocale(u"en"_qs);
    struct Case {
        const char* name;
        unsigned owner; // 0: the user running the tests
        unsigned mode;
    };
    // One thing is wrong in each row: the first keeps a private mode and changes the owner, the
    // second keeps the owner and opens the mode. Giving a folder to another user takes privileges
    // on Linux, so the first row relies on the tests having them.
    const Case cases[] = {
        {"owned by another user", 65534, 0700},
        {"writable by everyone", 0, 0777},
    };
    for (const Case& test : cases) {
        render({.screen = true, .input = true, .online = true});
        const QString folder = bundle->home.stateDirectory();
        // render() has just published into the folder; without this removal the check at the end
        // could not tell an old file from a new one.
        QFile::remove(app->statePath);
        ::chmod(QFile::encodeName(folder).constData(), test.mode);
        ::chown(QFile::encodeName(folder).constData(), test.owner ? test.owner : ::geteuid(), -1);
        app->renderStatus();
        EXPECT_EQ(app->helpLabel->text(), KCText(u"state.folder_refused_help"_qs)) << test.name;
        // The pairing file is still in the folder, but a folder that is refused counts as not
        // linked.
        EXPECT_EQ(app->agentLabel->text(), KCText(u"pair.not_linked_help"_qs)) << test.name;
        EXPECT_FALSE(QFile::exists(app->statePath)) << test.name;
        ::chown(QFile::encodeName(folder).constData(), ::geteuid(), -1);
    }
}

// A dialog that was cancelled or refused is explained until the next press or the next change of
// the permissions; a dialog that was answered leaves the line as the state makes it.
TEST_F(RenderTest, ACancelledOrRefusedDialogIsExplainedUntilThePermissionsChange) {
    KCConfigureLocale(u"en"_qs);
    using platform::permissions::RequestOutcome;
    struct Case {
        RequestOutcome outcome;
        QString help;
    };
    const Case cases[] = {
        {RequestOutcome::Cancelled, u"permission.dialog_cancelled_help"_qs},
        {RequestOutcome::Refused, u"permission.dialog_refused_help"_qs},
        {RequestOutcome::Answered, u"permission.pending_help"_qs},
    };
    const QByteArray neither =
        "#!/bin/sh\necho '{\"screen_recording\":false,\"accessibility\":0}'\n";
    const QByteArray screenOnly =
        "#!/bin/sh\necho '{\"screen_recording\":true,\"accessibility\":0}'\n";
    for (const Case& test : cases) {
        const std::string name = test.help.toStdString();
        render({});
        // Set after render(), which replaces the bundle and with it an earlier script.
        bundle->setProbe(neither);
        app->requestScreen();
        // Stops the test here if the request left no callback, before it is called.
        ASSERT_TRUE(permissions.lastAnswered) << name;
        permissions.lastAnswered(test.outcome);
        EXPECT_EQ(app->helpLabel->text(), KCText(test.help)) << name;
        // The line was checked as soon as the dialog ended; now the probe has answered as well,
        // with the same permissions as before, and the explanation must have survived that.
        ASSERT_TRUE(waitUntil([&] { return !app->probe; }, busyMachineDeadline)) << name;
        EXPECT_EQ(app->helpLabel->text(), KCText(test.help)) << "an unchanged answer: " << name;

        // The next press asks again and says so no more.
        app->requestScreen();
        EXPECT_EQ(app->helpLabel->text(), KCText(u"permission.pending_help"_qs)) << name;
        // Brings the explanation back, so that the change of permissions below has something to
        // end.
        permissions.lastAnswered(test.outcome);
        ASSERT_TRUE(waitUntil([&] { return !app->probe; }, busyMachineDeadline)) << name;

        // A change of the permissions ends it too.
        bundle->setProbe(screenOnly);
        app->refresh();
        // Waits for the new value as well as for the end of the probe, so that the line is not
        // judged by an earlier answer.
        ASSERT_TRUE(waitUntil([&] { return app->lastScreen && !app->probe; }, busyMachineDeadline))
            << name;
        // Still the pending text, since control has not been allowed yet.
        EXPECT_EQ(app->helpLabel->text(), KCText(u"permission.pending_help"_qs)) << name;
    }
}

// A permission that changes while the window is shown is told once, in the words of its line; a
// switch of language or a check under way tells nothing. Each button carries its line.
TEST_F(RenderTest, AChangeWhileTheWindowIsShownIsAnnouncedOnce) {
    KCConfigureLocale(u"en"_qs);
    render({.screen = true, .input = true});
    // The window is drawn once before it is shown; the empty announcement below confirms that
    // neither this drawing nor the repeated one counts as a change.
    app->window->makeKeyAndOrderFront();
    app->renderStatus();
    EXPECT_EQ(app->window->lastAnnouncement(), QString()) << "nothing changed";

    // Changes the field directly, without a probe, so the test decides which drawing sees which
    // change.
    app->lastScreen = false;
    app->renderStatus();
    EXPECT_EQ(app->window->lastAnnouncement(), KCText(u"status.screen_needs_approval"_qs));
    EXPECT_EQ(app->screenButton->accessibilityDescription(),
              KCText(u"status.screen_needs_approval"_qs));
    // The control line has not changed, so its button keeps its description while the other
    // button's follows.
    EXPECT_EQ(app->inputButton->accessibilityDescription(), KCText(u"status.control_allowed"_qs));

    app->lastInput = false;
    app->renderStatus();
    EXPECT_EQ(app->window->lastAnnouncement(), KCText(u"status.control_needs_approval"_qs))
        << "the screen's change is not told again";

    // Three drawings without a change of permission: another language, a check under way, and the
    // check over again. An announcement made by one of them would replace the last one.
    KCConfigureLocale(u"de"_qs);
    app->renderStatus();
    app->probeValid = false;
    app->renderStatus();
    app->probeValid = true;
    app->renderStatus();
    // Back to English before comparing, because the last announcement was made in English; a
    // repeat in German would differ from the text looked up here.
    KCConfigureLocale(u"en"_qs);
    EXPECT_EQ(app->window->lastAnnouncement(), KCText(u"status.control_needs_approval"_qs));
}

} // namespace
