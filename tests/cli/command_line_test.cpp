// The executable's modes as a user, a packaging script or the launcher itself sees them.

#include "cli/cli_support.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

enum class Mode { Probe, SelfCheck, LocalizationCheck, Snapshot };

Mode modeOf(const QJsonObject& json) {
    if (json.contains(u"screen_recording"_qs))
        return Mode::Probe;
    if (json.contains(u"native_launcher"_qs))
        return Mode::SelfCheck;
    if (json.contains(u"catalogs"_qs))
        return Mode::LocalizationCheck;
    return Mode::Snapshot;
}

struct DispatchCase {
    QStringList arguments;
    Mode mode;
};

void PrintTo(const DispatchCase& test, std::ostream* out) {
    *out << test.arguments.join(u' ').toStdString();
}

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, FirstMatchingModeDecides) {
    const CliEnvironment cli;
    const RunResult result = cli.run(GetParam().arguments);
    ASSERT_FALSE(result.crashed);
    EXPECT_EQ(modeOf(result.json()), GetParam().mode) << result.output.constData();
    EXPECT_TRUE(result.output.endsWith('\n'));
    EXPECT_EQ(result.output.count('\n'), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DispatchTest,
    ::testing::Values(
        DispatchCase{{u"--permission-probe"_qs}, Mode::Probe},
        DispatchCase{{u"--permission-probe"_qs, u"--localization-check"_qs}, Mode::Probe},
        DispatchCase{{u"--self-check"_qs, u"--permission-probe"_qs}, Mode::SelfCheck},
        DispatchCase{{u"--localization-snapshot"_qs, u"--localization-check"_qs},
                     Mode::LocalizationCheck},
        DispatchCase{{u"--self-check"_qs, u"--localization-snapshot"_qs}, Mode::Snapshot},
        DispatchCase{{u"--localization-snapshot"_qs}, Mode::Snapshot}));

TEST(CommandLine, SelfCheckOnlyCountsAsFirstArgument) {
    // "--permissions" first: the application starts (here: not installed, so no lock) and keeps
    // running without printing anything; SIGTERM then ends it with status 0.
    CliEnvironment cli;
    QProcess process;
    process.setProcessEnvironment(cli.environment);
    process.start(bundleExecutable(), {u"--permissions"_qs, u"--self-check"_qs});
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_FALSE(process.waitForFinished(1500));
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(busyMachineDeadline));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(SelfCheck, ReportsTheBundleAndPassesForItsOwnIdentifier) {
    const CliEnvironment cli;
    const RunResult result = cli.run({u"--self-check"_qs});
    EXPECT_EQ(result.exitCode, 0);
    const QJsonObject json = result.json();
    EXPECT_EQ(json.value(u"bundle_id"_qs).toString(),
              QStringLiteral(KC_RECEIVER_BUNDLE_IDENTIFIER));
    EXPECT_EQ(json.value(u"executable"_qs).toString(),
              QFileInfo(bundleExecutable()).canonicalFilePath());
    EXPECT_EQ(json.value(u"app_version"_qs).toString(), u"0.6.4"_qs);
    EXPECT_EQ(json.value(u"native_launcher"_qs), QJsonValue(true));
    EXPECT_EQ(json.value(u"uses_public_permission_APIs"_qs), QJsonValue(true));
    EXPECT_EQ(json.value(u"menu_bar_icon"_qs), QJsonValue(false));
    EXPECT_EQ(json.value(u"supported_locales"_qs).toArray().size(), 32);
    EXPECT_EQ(json.value(u"ui_language"_qs).toString(), u"en"_qs);
}

// A copy of the built bundle whose Info.plist the test may rewrite.
class BundleCopy {
  public:
    BundleCopy() {
        path = directory.path() + u"/Kestrova Remote MCP.app"_qs;
        QProcess::execute(u"cp"_qs, {u"-a"_qs, QStringLiteral(KC_BUNDLE_DIR), path});
    }
    void writeInfoPlist(const QByteArray& content) const {
        QFile file(path + u"/Contents/Info.plist"_qs);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }
    QString executable() const { return bundleExecutable(path); }
    QTemporaryDir directory;
    QString path;
};

TEST(SelfCheck, FailsForAnotherOrMissingIdentifier) {
    const BundleCopy copy;
    const CliEnvironment cli;
    const QList<QPair<QByteArray, QString>> cases = {
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
         "<string>com.example.other</string></dict></plist>",
         u"com.example.other"_qs},
        {"<plist><dict><key>CFBundleName</key><string>x</string></dict></plist>", QString()},
        {"<plist><dict><key>CFBundleIdentifier</key><array/></dict></plist>", QString()},
        {"not xml at all <<<", QString()},
        {QByteArray(), QString()},
    };
    for (const auto& [plist, identifier] : cases) {
        copy.writeInfoPlist(plist);
        const RunResult result = cli.run({u"--self-check"_qs}, copy.executable());
        EXPECT_EQ(result.exitCode, 1) << plist.constData();
        EXPECT_EQ(result.json().value(u"bundle_id"_qs).toString(), identifier) << plist.constData();
    }
}

TEST(Probe, LoadsNoQtLibrary) {
    CliEnvironment cli;
    cli.environment.insert(u"LD_DEBUG"_qs, u"libs"_qs);
    const RunResult result = cli.run({u"--permission-probe"_qs});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.left(20), QByteArray(R"({"screen_recording":)"));
    // A static program: the loader has nothing to load, and says so by saying nothing.
    EXPECT_FALSE(result.error.contains("libQt")) << result.error.constData();
    EXPECT_FALSE(result.error.contains("calling init")) << result.error.constData();
}

struct ProbeCase {
    const char* name;
    std::optional<QByteArray> privacyFile;
    QString display;
    QString sessionType;
    QByteArray expected;
};

void PrintTo(const ProbeCase& test, std::ostream* out) {
    *out << test.name;
}

class ProbeAnswerTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeAnswerTest, AnswersFromThePrivacySource) {
    CliEnvironment cli;
    const ProbeCase& probe = GetParam();
    cli.environment.remove(u"DISPLAY"_qs);
    cli.environment.remove(u"XDG_SESSION_TYPE"_qs);
    if (!probe.display.isEmpty())
        cli.environment.insert(u"DISPLAY"_qs, probe.display);
    if (!probe.sessionType.isEmpty())
        cli.environment.insert(u"XDG_SESSION_TYPE"_qs, probe.sessionType);
    if (probe.privacyFile) {
        QDir().mkpath(cli.home.path() + u"/.config/kestrova-connect"_qs);
        QFile file(cli.home.path() + u"/.config/kestrova-connect/privacy.json"_qs);
        file.open(QIODevice::WriteOnly);
        file.write(*probe.privacyFile);
    }
    const RunResult result = cli.run({u"--permission-probe"_qs});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, probe.expected + '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeAnswerTest,
    ::testing::Values(ProbeCase{"both_granted",
                                QByteArray(R"({"screen_recording": true, "accessibility": true})"),
                                {},
                                {},
                                R"({"screen_recording":true,"accessibility":1})"},
                      ProbeCase{"screen_only",
                                QByteArray(R"({"screen_recording":true,"accessibility":false})"),
                                {},
                                {},
                                R"({"screen_recording":true,"accessibility":0})"},
                      ProbeCase{"not_booleans",
                                QByteArray(R"({"screen_recording":1,"accessibility":"true"})"),
                                u":0"_qs,
                                {},
                                R"({"screen_recording":false,"accessibility":0})"},
                      ProbeCase{"missing_key",
                                QByteArray(R"({"accessibility":true})"),
                                {},
                                {},
                                R"({"screen_recording":false,"accessibility":1})"},
                      ProbeCase{"array",
                                QByteArray(R"([true, true])"),
                                u":0"_qs,
                                {},
                                R"({"screen_recording":false,"accessibility":0})"},
                      ProbeCase{"truncated",
                                QByteArray(R"({"screen_recording":true,"accessibility":true)"),
                                u":0"_qs,
                                {},
                                R"({"screen_recording":false,"accessibility":0})"},
                      ProbeCase{
                          "nested_values_and_escapes",
                          QByteArray(R"({"x":{"screen_recording":false},"a\u0063cessibility":true,)"
                                     R"("screen_recording":true,"y":[1,-2.5e3,null,"\"]"]})"),
                          {},
                          {},
                          R"({"screen_recording":true,"accessibility":1})"},
                      ProbeCase{"deep_nesting",
                                QByteArray(100000, '[') + QByteArray(100000, ']'),
                                u":0"_qs,
                                {},
                                R"({"screen_recording":false,"accessibility":0})"},
                      ProbeCase{"x11_without_file", std::nullopt, u":0"_qs, u"x11"_qs,
                                R"({"screen_recording":true,"accessibility":1})"},
                      ProbeCase{"wayland_without_file", std::nullopt, u":0"_qs, u"wayland"_qs,
                                R"({"screen_recording":false,"accessibility":0})"},
                      ProbeCase{"no_display_without_file",
                                std::nullopt,
                                {},
                                {},
                                R"({"screen_recording":false,"accessibility":0})"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(Usage, HelpAndVersionAnswerWithoutLoadingTheToolkit) {
    CliEnvironment cli;
    cli.environment.insert(u"LD_DEBUG"_qs, u"libs"_qs);
    struct Case {
        QStringList arguments;
        QByteArray expectedStart;
    };
    const QList<Case> cases = {
        {{u"--version"_qs}, "Kestrova Connect 0.6.4\n"},
        {{u"--help"_qs}, "Usage: kestrova-connect"},
        {{u"-h"_qs, u"--self-check"_qs}, "Usage: kestrova-connect"},
    };
    for (const Case& test : cases) {
        const RunResult result = cli.run(test.arguments, bundleExecutable(), 5000);
        EXPECT_EQ(result.exitCode, 0) << test.arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.output.startsWith(test.expectedStart)) << result.output.constData();
        EXPECT_FALSE(result.error.contains("libQt")) << result.error.constData();
    }
    // Only as the first argument: elsewhere it is an ordinary argument of the self-check.
    const RunResult selfCheck = cli.run({u"--self-check"_qs, u"--version"_qs});
    EXPECT_TRUE(selfCheck.json().contains(u"app_version"_qs));
}

} // namespace
