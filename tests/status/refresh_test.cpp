// The refresh cycle with real probe children: what each answer means, the time limit, one probe
// at a time, and the receiver restart on a change.

#include "launcher/connect_app.h"
#include "platform/process.h"
#include "status/probe.h"
#include "support/test_bundle.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Builds a shell script that prints one line and exits with the given status: "garbage" becomes
// printf '%s\n' 'garbage' followed by exit 0. The output stands between single quotes and so must
// not contain one. Passing it through %s keeps percent signs and backslashes in it literal.
QByteArray probePrinting(const QByteArray& output, int status = 0) {
    return "#!/bin/sh\nprintf '%s\\n' '" + output + "'\nexit " + QByteArray::number(status) + "\n";
}

TEST(ProbeAnswer, TableOfOutputs) {
    struct Case {
        bool exitedWithZero;
        QByteArray output;
        bool valid, screen, input;
    };
    // Both keys must be present and hold a boolean or a number. A number counts as true unless it
    // is zero: 2 is true, and so is 0.5, which a conversion to int would turn into 0. A string,
    // null or missing key spoils the whole answer, and both values then read false. The last row
    // repeats the first one's output with a failed exit, which alone makes it invalid.
    const QList<Case> cases = {
        {true, R"({"screen_recording":true,"accessibility":1})", true, true, true},
        {true, R"({"accessibility":0,"screen_recording":false})", true, false, false},
        {true, R"({"screen_recording":true,"accessibility":2})", true, true, true},
        {true, R"({"screen_recording":0.5,"accessibility":false})", true, true, false},
        {true, R"({"screen_recording":true})", false, false, false},
        {true, R"({"screen_recording":true,"accessibility":"1"})", false, false, false},
        {true, R"({"screen_recording":null,"accessibility":1})", false, false, false},
        {true, R"([true,1])", false, false, false},
        {true, "not json", false, false, false},
        {true, "", false, false, false},
        {false, R"({"screen_recording":true,"accessibility":1})", false, false, false},
    };
    for (const Case& test : cases) {
        const ProbeAnswer answer = readProbeAnswer(test.exitedWithZero, test.output);
        EXPECT_EQ(answer.valid, test.valid) << test.output.constData();
        EXPECT_EQ(answer.screenRecording, test.screen) << test.output.constData();
        EXPECT_EQ(answer.accessibility, test.input) << test.output.constData();
    }
}

class RefreshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
        QDir().mkpath(bundle.home.stateDirectory());
    }
    // Shutdown comes first so that the end of the receiver does not schedule a restart. The agent
    // is null in tests that never called startReceiver.
    void TearDown() override {
        app.shutdown();
        if (agent)
            agent->kill();
    }
    // Refreshes once and waits for the probe's answer to be taken.
    void refreshAndWait() {
        // No probe may be running here: refresh would then start nothing, and the wait would end
        // with the older probe's answer. After a failed launch app.probe is already null and the
        // wait ends at once.
        app.refresh();
        ASSERT_TRUE(waitUntil([&] { return !app.probe; }, busyMachineDeadline));
    }
    // A receiver of the paired copy that the controller may terminate; its start refreshes, and
    // that first answer is taken before the test goes on.
    void startReceiver() {
        // The caller sets the probe script beforehand, because the start itself refreshes.
        // Pairing, interpreter and location must be in place before startAgent, which starts
        // nothing for an unpaired copy.
        bundle.pair();
        bundle.setInterpreter("#!/bin/sh\nexec sleep 300\n");
        app.receiver().setLocation({bundle.interpreterPath(), bundle.clientDirectory()});
        app.receiver().startAgent();
        // Kept as a handle of its own, so a test can still ask how this very child ended after the
        // controller has let go of it.
        agent = app.receiver().child();
        ASSERT_TRUE(agent && agent->isRunning());
        ASSERT_TRUE(waitUntil([&] { return !app.probe; }, busyMachineDeadline));
    }
    TestBundle bundle;
    ConnectApp app;
    ConnectApp::Child agent;
};

TEST_F(RefreshTest, ChildStatusAndSignalsMakeTheAnswerInvalid) {
    bundle.setProbe(probePrinting(R"({"screen_recording":true,"accessibility":0})"));
    refreshAndWait();
    EXPECT_TRUE(app.probeValid);
    EXPECT_TRUE(app.hasProbe);
    EXPECT_TRUE(app.lastScreen);
    EXPECT_FALSE(app.lastInput);

    // Both scripts print a well-formed answer with the opposite of the stored values, so taking
    // either one would flip lastScreen and lastInput. The first fails by its exit status, the
    // second by killing itself after printing.
    for (const QByteArray& script :
         {probePrinting(R"({"screen_recording":false,"accessibility":1})", 1),
          QByteArray("#!/bin/sh\necho '{\"screen_recording\":false,\"accessibility\":1}'\nkill -9 "
                     "$$\n")}) {
        bundle.setProbe(script);
        refreshAndWait();
        EXPECT_FALSE(app.probeValid);
        EXPECT_TRUE(app.hasProbe);
        EXPECT_TRUE(app.lastScreen) << "an invalid answer keeps the stored values";
        EXPECT_FALSE(app.lastInput);
    }
}

TEST_F(RefreshTest, LaunchFailureMakesTheProbeInvalid) {
    bundle.setProbe(probePrinting(R"({"screen_recording":true,"accessibility":1})"));
    // A valid answer first, so that probeValid is true and its later false can only come from the
    // failed launch.
    refreshAndWait();
    bundle.setProbeExecutable(bundle.home.path() + u"/no-such-probe"_qs);
    app.refresh();
    // Checked without waiting: a launch that fails leaves no child behind whose end could report
    // it later.
    EXPECT_FALSE(app.probe);
    EXPECT_FALSE(app.probeValid);
}

TEST_F(RefreshTest, HangingProbeIsKilledAfterThreeSecondsAndBlocksNewProbes) {
    // Each start adds a line to the log. With exec the sleep takes over the shell's process, so
    // killing the child ends the sleep too.
    bundle.setProbe("#!/bin/sh\necho started >> \"$HOME/probes.log\"\nexec sleep 30\n");
    QElapsedTimer sinceStart;
    sinceStart.start();
    app.refresh();
    app.refresh(); // a second refresh in a row starts no second child
    const ConnectApp::Child hanging = app.probe;
    ASSERT_TRUE(hanging);
    // Refreshes keep coming while it hangs; none starts a second child, and the time limit, a
    // timer that never fires early, ends it no sooner than three seconds after its start.
    while (sinceStart.elapsed() < 30000) {
        // Waits at most 400 ms per round before refreshing again, which makes about seven
        // refreshes within the three seconds. Comparing with the first handle shows that none of
        // them replaced the child.
        if (waitUntil([&] { return !app.probe; }, 400))
            break;
        app.refresh();
        ASSERT_EQ(app.probe, hanging);
    }
    ASSERT_FALSE(app.probe) << "the hanging probe was never killed";
    EXPECT_GE(sinceStart.elapsed(), 2800);
    EXPECT_FALSE(app.probeValid);
    QFile log(bundle.home.path() + u"/probes.log"_qs);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One line in the log means one child was started, however many refreshes were asked for.
    EXPECT_EQ(log.readAll().count('\n'), 1);
}

TEST_F(RefreshTest, OnlyALaterChangeRestartsARunningReceiverOnce) {
    bundle.setProbe(probePrinting(R"({"screen_recording":false,"accessibility":0})"));
    startReceiver(); // the first valid answer is never a change
    refreshAndWait();
    EXPECT_TRUE(agent->isRunning());
    refreshAndWait(); // the same answer again
    EXPECT_TRUE(agent->isRunning());

    bundle.setProbe(probePrinting("garbage"));
    // The stored values stay at false and 0, so the next valid answer is compared with those and
    // not with the garbage.
    refreshAndWait(); // invalid answers are not compared
    EXPECT_TRUE(agent->isRunning());

    bundle.setProbe(probePrinting(R"({"screen_recording":true,"accessibility":0})"));
    refreshAndWait();
    // The answer is taken before the receiver has necessarily ended, so its end needs a wait of
    // its own. The script would sleep for 300 seconds, so an end by signal means that it was
    // stopped.
    EXPECT_TRUE(waitUntil([&] { return !agent->isRunning(); }, busyMachineDeadline));
    EXPECT_TRUE(agent->endedBySignal());
    EXPECT_TRUE(app.lastScreen);
}

TEST_F(RefreshTest, ChangeWithoutRunningReceiverOnlyUpdatesTheValues) {
    bundle.setProbe(probePrinting(R"({"screen_recording":false,"accessibility":0})"));
    refreshAndWait();
    bundle.setProbe(probePrinting(R"({"screen_recording":true,"accessibility":1})"));
    refreshAndWait();
    // Nothing was paired or started here: a change must not bring up a receiver that was not
    // running before.
    EXPECT_FALSE(app.receiver().child());
    EXPECT_TRUE(app.lastScreen);
    EXPECT_TRUE(app.lastInput);
}

TEST_F(RefreshTest, StoppingOrPreviewStartsNoProbe) {
    bundle.setProbe("#!/bin/sh\necho started >> \"$HOME/probes.log\"\necho '{}'\n");
    ConnectApp preview;
    preview.previewOnly = true;
    preview.previewState = u"waiting"_qs;
    preview.refresh();
    EXPECT_FALSE(preview.probe);
    app.shutdown();
    app.refresh();
    EXPECT_FALSE(app.probe);
    // Gives a child started by mistake the time to write its log. The null handles above would not
    // reveal one that was started and then let go.
    runEventLoopFor(300);
    EXPECT_FALSE(QFile::exists(bundle.home.path() + u"/probes.log"_qs));
}

TEST_F(RefreshTest, LateAnswerOfAReplacedProbeIsDropped) {
    bundle.setProbe("#!/bin/sh\nsleep 1\necho '{\"screen_recording\":true,\"accessibility\":1}'\n");
    app.refresh();
    // This second reference keeps the child alive once app.probe is reset, so its answer really
    // does arrive late.
    const ConnectApp::Child slow = app.probe;
    ASSERT_TRUE(slow);
    app.probe.reset(); // as if its completion had been taken; the next refresh replaces it
    bundle.setProbe(probePrinting(R"({"screen_recording":false,"accessibility":0})"));
    app.refresh();
    // The fast probe answers first with false and 0, the slow one about a second later with true
    // and 1. Both must have ended before the values mean anything.
    ASSERT_TRUE(waitUntil([&] { return !app.probe && !slow->isRunning(); }, busyMachineDeadline));
    runEventLoopFor(200);
    EXPECT_TRUE(app.probeValid);
    // Had the late answer been taken, both values would now be true.
    EXPECT_FALSE(app.lastScreen);
    EXPECT_FALSE(app.lastInput);
}

} // namespace
