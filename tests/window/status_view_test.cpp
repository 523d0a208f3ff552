// What the window says as a function of the launcher's state alone: which rule wins where
// several apply, with no window, widget or file involved.

#include "localization/catalog.h"
#include "window/status_view.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>

namespace {

using platform::permissions::ConsentLimit;

// Installed, linked, checked, nothing allowed yet, the receiver not connected.
StatusModel settingUp() {
    // Fields not set here keep the defaults of StatusModel, and the rows below count on them: a
    // row names only what differs from this state, so a change here shifts the expectations of
    // nearly all of them.
    StatusModel model;
    model.installed = true;
    model.paired = true;
    model.checked = true;
    return model;
}

// The texts are catalog keys, looked up when compared, so a new wording breaks no row. Rows are
// filled by position: swapping two neighbouring fields of one type would still compile and check
// the wrong thing.
struct Case {
    const char* name;
    std::function<void(StatusModel&)> state;
    const char* title;
    const char* receiverLine;
    const char* help;
    const char* setupTitle;
    bool screenOffered, controlOffered, setupOffered;
};

TEST(StatusView, TheRuleOfTheMostGeneralStateWins) {
    const QList<Case> cases = {
        {"setting up", [](StatusModel&) {}, "window.setup_title", "status.connecting",
         "permission.pending_help", "action.allow_screen", true, true, true},
        {"ready", [](StatusModel& m) { m.screenAllowed = m.controlAllowed = m.online = true; },
         "status.ready", "status.connected", "permission.granted_help", "action.keep_connected",
         false, false, true},
        {"a check under way, with a receiver that failed to start",
         [](StatusModel& m) {
             // Each line of the view has its own order of rules: the unfinished check takes the
             // title, while the failed start takes the receiver line and leaves the help alone.
             m.checked = false;
             m.runtimeErrorKey = u"runtime.missing"_qs;
         },
         "status.checking", "runtime.missing", "permission.pending_help", "action.allow_screen",
         true, true, true},
        {"not linked, a pairing run under way, the receiver failed",
         [](StatusModel& m) {
             // Here the same runtime error stays hidden: the receiver line says connecting. The
             // setup button remains offered during the pairing run.
             m.paired = false;
             m.linking = true;
             m.runtimeErrorKey = u"runtime.missing"_qs;
         },
         "pair.setup_title", "status.connecting", "permission.pending_help", "action.open_website",
         true, true, true},
        {"not installed, not linked, the state folder refused, a dialog's answer",
         [](StatusModel& m) {
             // Not installed beats not linked, so the title is install.title and not
             // pair.setup_title. The refused folder takes only the help line, ahead of the
             // dialog's answer.
             m.installed = m.paired = false;
             m.stateFolderRefused = true;
             m.requestOutcomeKey = u"permission.dialog_refused_help"_qs;
         },
         "install.title", "install.help", "state.folder_refused_help", "action.install_open", false,
         false, true},
        {"installing while not installed",
         [](StatusModel& m) {
             // Still paired, as in the starting state. The run turns the setup button into a
             // progress text that can't be pressed.
             m.installed = false;
             m.installing = true;
         },
         "install.title", "install.help", "install.permissions_help", "status.installing", false,
         false, false},
        {"a dialog's answer, on a desktop with no remote control",
         [](StatusModel& m) {
             // controlAllowed stays false, yet control is not offered and the setup button moves
             // on to action.keep_connected: a permission the desktop can't give holds nothing up.
             m.screenAllowed = true;
             m.requestOutcomeKey = u"permission.dialog_cancelled_help"_qs;
             m.consentLimit = ConsentLimit::NoRemoteControl;
         },
         "window.setup_title", "status.connecting", "permission.dialog_cancelled_help",
         "action.keep_connected", false, false, true},
        {"a receiver that failed to start again, while the last one was still connected",
         [](StatusModel& m) {
             // The same three flags as in the ready row, so the title stays ready; only the
             // receiver line changes, from status.connected to the error.
             m.screenAllowed = m.controlAllowed = m.online = true;
             m.runtimeErrorKey = u"runtime.missing"_qs;
         },
         "status.ready", "runtime.missing", "permission.granted_help", "action.keep_connected",
         false, false, true},
        {"a preview offers no request and no setup", [](StatusModel& m) { m.preview = true; },
         "window.setup_title", "status.connecting", "permission.pending_help",
         "action.allow_screen", false, false, false},
    };
    for (const Case& test : cases) {
        // A fresh model for each row keeps one row's changes out of the next.
        StatusModel model = settingUp();
        test.state(model);
        const StatusView view = statusView(model);
        EXPECT_EQ(view.title, KCText(QString::fromLatin1(test.title))) << test.name;
        EXPECT_EQ(view.receiverLine, KCText(QString::fromLatin1(test.receiverLine))) << test.name;
        EXPECT_EQ(view.help, KCText(QString::fromLatin1(test.help))) << test.name;
        EXPECT_EQ(view.setupTitle, KCText(QString::fromLatin1(test.setupTitle))) << test.name;
        EXPECT_EQ(view.screenOffered, test.screenOffered) << test.name;
        EXPECT_EQ(view.controlOffered, test.controlOffered) << test.name;
        EXPECT_EQ(view.setupOffered, test.setupOffered) << test.name;
    }
}

// The folder that could not be shown is named above everything else the help line could say.
TEST(StatusView, TheFolderThatCouldNotBeShownIsNamedFirst) {
    StatusModel model = settingUp();
    model.installed = false;
    model.stateFolderRefused = true;
    // The only rule with a path in its text, which is why it stands outside the table, whose help
    // field holds a bare key.
    model.unrevealedFolder = u"/home/someone/Applications"_qs;
    EXPECT_EQ(statusView(model).help,
              KCTextNamingPath(u"install.reveal_unavailable_help"_qs, model.unrevealedFolder));
}

} // namespace
