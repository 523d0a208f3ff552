// The connection test over the receiver's status file, and the published permission state.

#include "launcher/connect_app.h"
#include "platform/permissions.h"
#include "status/state_files.h"
#include "support/test_bundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Connected means that the state is exactly "online", the process id is the running receiver's,
// and the time is a number less than 90 seconds old and not in the future.
TEST(ConnectionTest, TableOfStatusFiles) {
    // The quarter second is exact in binary, so "exactly 90 s" is a difference of precisely 90 and
    // not a rounded one: 1800000000.25 less 1799999910.25. With .26 the age is about 89.99 and
    // still connects.
    const double now = 1'800'000'000.25;
    const qint64 receiver = 4242;
    struct Case {
        const char* name;
        QByteArray status;
        // Empty when no receiver runs; even a fresh status then does not connect.
        std::optional<qint64> runningPid;
        bool connected;
    };
    // Values of the wrong type are refused, not converted: "4242" as a string and 4242.5 both
    // fail. A missing process id reads as 0, which is why it fails against 4242 but passes in the
    // row whose running process is 0.
    const QList<Case> cases = {
        {"fresh", R"({"state":"online","pid":4242,"updated_at":1800000000.25})", receiver, true},
        {"almost 90 s", R"({"state":"online","pid":4242,"updated_at":1799999910.26})", receiver,
         true},
        {"exactly 90 s", R"({"state":"online","pid":4242,"updated_at":1799999910.25})", receiver,
         false},
        {"future", R"({"state":"online","pid":4242,"updated_at":1800000001})", receiver, false},
        {"capital Online", R"({"state":"Online","pid":4242,"updated_at":1800000000})", receiver,
         false},
        {"other pid", R"({"state":"online","pid":4243,"updated_at":1800000000})", receiver, false},
        {"no receiver", R"({"state":"online","pid":4242,"updated_at":1800000000})", std::nullopt,
         false},
        {"pid as string", R"({"state":"online","pid":"4242","updated_at":1800000000})", receiver,
         false},
        {"pid fraction", R"({"state":"online","pid":4242.5,"updated_at":1800000000})", receiver,
         false},
        {"time as string", R"({"state":"online","pid":4242,"updated_at":"1800000000"})", receiver,
         false},
        {"time null", R"({"state":"online","pid":4242,"updated_at":null})", receiver, false},
        {"state array", R"({"state":["online"],"pid":4242,"updated_at":1800000000})", receiver,
         false},
        {"missing time", R"({"state":"online","pid":4242})", receiver, false},
        {"missing pid", R"({"state":"online","updated_at":1800000000})", receiver, false},
        {"missing pid, pid 0", R"({"state":"online","updated_at":1800000000})", 0, true},
        {"not an object", R"([{"state":"online"}])", receiver, false},
    };
    for (const Case& test : cases) {
        // For a document that is an array, object() gives an empty object, so "not an object"
        // reaches the test as a status with no members.
        const QJsonObject status = QJsonDocument::fromJson(test.status).object();
        EXPECT_EQ(connectionTest(status, test.runningPid, now), test.connected) << test.name;
    }
}

// Calls renderStatus() without building a window and then reads the file it published. The bundle
// is declared before the app, so the app is destroyed first.
class PublicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
        QDir().mkpath(bundle.home.stateDirectory());
        // Both are true here, so a permission published as false comes from the app's own fields
        // and not from this file.
        bundle.home.write(u".config/kestrova-connect/privacy.json"_qs,
                          R"({"screen_recording":true,"accessibility":true})");
    }
    // A missing or unreadable file gives an empty object, so the checks on the number of members
    // fail instead of the test crashing.
    QJsonObject published() const {
        QFile file(app.statePath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    TestBundle bundle;
    ConnectApp app;
};

// The screen is allowed and control is not, so the two permissions can be told apart in the file,
// and "ready" has to be false.
TEST_F(PublicationTest, EighteenMembersOfTheirTypesPrivateToTheOwner) {
    bundle.pair();
    app.probeValid = true;
    app.lastScreen = true;
    app.lastInput = false;
    app.renderStatus();
    const QJsonObject state = published();
    // The exact count makes a member that is added or dropped fail here, even if no check below
    // names it.
    EXPECT_EQ(state.size(), 18);
    // QJsonValue compares the type with the value. That matters below, where accessibility is a
    // boolean but native_process_accessibility is the number 1, which does not equal true.
    EXPECT_EQ(state.value(u"schema"_qs), QJsonValue(2));
    EXPECT_EQ(state.value(u"bundle_id"_qs).toString(), u"com.kestrova.remote-mcp"_qs);
    EXPECT_EQ(state.value(u"app"_qs).toString(), u"Kestrova Remote MCP"_qs);
    EXPECT_EQ(state.value(u"screen_recording"_qs), QJsonValue(true));
    EXPECT_EQ(state.value(u"accessibility"_qs), QJsonValue(false));
    EXPECT_EQ(state.value(u"permissions_checked"_qs), QJsonValue(true));
    EXPECT_EQ(state.value(u"ready"_qs), QJsonValue(false));
    EXPECT_EQ(state.value(u"online"_qs), QJsonValue(false));
    EXPECT_EQ(state.value(u"agent_running"_qs), QJsonValue(false));
    // The process id is the launcher's own, not that of a receiver; none is running here.
    EXPECT_EQ(state.value(u"pid"_qs).toInteger(), QCoreApplication::applicationPid());
    EXPECT_TRUE(state.value(u"checked_at"_qs).isDouble());
    EXPECT_EQ(state.value(u"app_version"_qs).toString(), u"0.6.4"_qs);
    EXPECT_EQ(state.value(u"language_setting"_qs).toString(), u"system"_qs);
    EXPECT_TRUE(state.value(u"ui_language"_qs).isString());
    EXPECT_EQ(state.value(u"menu_bar_icon"_qs), QJsonValue(false));
    EXPECT_EQ(state.value(u"native_process_screen"_qs), QJsonValue(true));
    EXPECT_EQ(state.value(u"native_process_accessibility"_qs), QJsonValue(1));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(app.statePath).constData(), &status), 0);
    // The mask keeps the set-id and sticky bits as well, so the mode has to be 0600 and nothing
    // more.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Pretty-printed for a person reading it: each member starts its own line.
    QFile file(app.statePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QSet<QString> keysOnTheirOwnLine;
    // Takes the text between the first two quotation marks of a line: for "pid": 4242 the second
    // mark is at index 4, so mid(1, 3) gives pid. Printed compactly, the document would be one
    // line starting with a brace and yield no keys.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray member = line.trimmed();
        if (member.startsWith('"'))
            keysOnTheirOwnLine.insert(QString::fromUtf8(member.mid(1, member.indexOf('"', 1) - 1)));
    }
    const QStringList keys = state.keys();
    EXPECT_EQ(keysOnTheirOwnLine, QSet<QString>(keys.begin(), keys.end()));
}

// The document is printed again only where more than its time changed; the bytes are those
// QJsonDocument prints, whatever the time and whatever changed since the last state.
TEST(PublishedBytes, AreThoseOfTheWholeDocumentPrinted) {
    PublishedState state;
    state.launcherPid = 4242;
    state.uiLanguage = u"de"_qs;
    state.languageSetting = u"system"_qs;
    // The reference: builds and prints the whole document anew, to be compared with what
    // permissionStateBytes() returns.
    const auto whole = [](const PublishedState& of) {
        return QJsonDocument(permissionStateDocument(of)).toJson(QJsonDocument::Indented);
    };
    // The times cover the ways a number can be printed: whole, fractional, zero, negative, very
    // large and with many digits. The states follow one another in one process, so nothing kept
    // from the previous call may show in the next.
    for (const double time : {0.0, 1799114567.123, 1799114567.0, 0.1, -3.5, 1e21, 123.456789012345,
                              1799114567.5 + 1e-6}) {
        for (const bool online : {false, true}) {
            state.checkedAt = time;
            state.online = online;
            state.uiLanguage = online ? u"ar"_qs : u"de"_qs;
            EXPECT_EQ(permissionStateBytes(state), whole(state)) << time << " " << online;
        }
    }
}

TEST_F(PublicationTest, ExistingFileOfAnotherModeIsReplacedPrivately) {
    bundle.home.write(u".kestrova-remote/permissions-native.json"_qs, "{}");
    // Readable by others, which a plain rewrite of the contents would leave as it is.
    QFile(app.statePath).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    app.renderStatus();
    EXPECT_EQ(published().size(), 18);
    EXPECT_FALSE(QFileInfo(app.statePath).permissions() & QFile::ReadOther);
    // The bundle is not paired in this test, so the published file is the one file expected;
    // hidden files are counted too, so a leftover whose name starts with a dot would be found.
    EXPECT_EQ(QDir(bundle.home.stateDirectory()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file is left behind";
}

// Both apps are given the fixture's state path, whose folder SetUp() has created, so a missing
// folder cannot be the reason that no file appears.
TEST_F(PublicationTest, NotWrittenWhenNotInstalledOrInPreview) {
    ConnectApp preview;
    preview.previewOnly = true;
    preview.previewState = u"ready"_qs;
    preview.statePath = app.statePath;
    preview.renderStatus();
    EXPECT_FALSE(QFile::exists(app.statePath));

    // Created after the preview has been checked, so that the second app finds itself running from
    // Downloads.
    TestBundle downloaded(u"Downloads"_qs);
    ConnectApp uninstalled;
    uninstalled.statePath = app.statePath;
    uninstalled.renderStatus();
    EXPECT_FALSE(QFile::exists(app.statePath));
}

} // namespace
