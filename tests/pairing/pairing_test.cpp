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

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

const QString validCode = u"AB12-CD34"_qs;
// 25 characters, within the accepted 20 to 128, with both "_" and "-" among them, so the ordinary
// case also covers the two signs a secret may hold besides letters and digits.
const QString validSecret = u"abcdefghij_KLMNOPQRS-0123"_qs;

// The query goes in exactly as written, without any escaping, so that tests can pass malformed
// escapes and repeated keys.
QString pairLink(const QString& query) {
    return u"kestrova-connect://pair?"_qs + query;
}

QString validLink() {
    return pairLink(u"code="_qs + validCode + u"&secret="_qs + validSecret);
}

// A runtime that records its standard input and answers as told.
QByteArray answeringRuntime(const QByteArray& output, int status) {
    // The request lands in pair-request, which a later start overwrites, while starts.log gains a
    // line per start and so can be counted. The output is placed between single quotes in the
    // script and therefore must not contain one itself.
    return "#!/bin/sh\ncat > \"$HOME/pair-request\"\necho \"$*\" >> \"$HOME/starts.log\"\n"
           "printf '%s\\n' '" +
           output + "'\nexit " + QByteArray::number(status) + "\n";
}

// Counts the copies of a text in this process's readable memory, in one-byte and in UTF-16 form.
// The text is kept masked, and the scan allocates nothing on the heap (it reads through mappings of
// its own, unmapped afterwards), so that it neither finds itself nor disturbs what it looks for.
class MemoryScan {
  public:
    // Each character is stored XORed with this value, so the needle's own storage does not contain
    // the text that is searched for.
    static constexpr char mask = 0x5a;
    static constexpr size_t chunk = 1 << 20;
    void append(char character) { masked_.push_back(static_cast<char>(character ^ mask)); }
    // Returns -1 if the mapping or the list of regions cannot be had. Callers compare with exact
    // numbers, so a scan that could not run does not pass for one that found no copy.
    int copies() const {
        void* mapping =
            ::mmap(nullptr, 2 * chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            return -1;
        char* maps = static_cast<char*>(mapping);
        // The first half of the mapping holds the text of the region list for the whole scan, the
        // second half the bytes read from memory, one chunk after another.
        char* buffer = maps + chunk;
        const int found = readMaps(maps) ? scan(maps, buffer) : -1;
        ::munmap(mapping, 2 * chunk);
        return found;
    }

  private:
    static bool readMaps(char* maps) {
        const int fd = ::open("/proc/self/maps", O_RDONLY);
        size_t size = 0;
        // The kernel may hand the list out in pieces, so reading goes on until a read returns
        // nothing. Errors are turned into 0, which ends the loop without changing size, and one
        // byte stays free for the terminator.
        for (ssize_t count = 1; fd >= 0 && count > 0 && size < chunk - 1; size += count)
            count = std::max<ssize_t>(::read(fd, maps + size, chunk - 1 - size), 0);
        maps[size] = '\0';
        ::close(fd);
        return size > 0;
    }
    int scan(char* maps, char* buffer) const {
        // Memory is read through this file and not through pointers: a page that cannot be read
        // makes pread() fail, where a direct access would end the process.
        const int memory = ::open("/proc/self/mem", O_RDONLY);
        const quint64 own = reinterpret_cast<quintptr>(maps);
        // Chunks overlap by twice a needle's length, so that no copy falls between two.
        const size_t overlap = masked_.size() * 2;
        int found = 0;
        for (char* line = maps; *line; line = std::strchr(line, '\n') + 1) {
            char* end = nullptr;
            const quint64 start = std::strtoull(line, &end, 16);
            // A line starts like "7f10-7f20 rw-p". The first number stops at the "-", which end +
            // 1 steps over; the second stops at the space, so end[1] is then the letter that tells
            // whether the region can be read.
            const quint64 stop = std::strtoull(end + 1, &end, 16);
            const char* lineEnd = std::strchr(line, '\n');
            // The list is one long string, so the search for "[v" has to be bounded by the line's
            // length. That mark leaves out the regions the kernel maps in itself, such as [vdso]
            // and [vvar].
            const size_t lineLength = lineEnd ? size_t(lineEnd - line) : std::strlen(line);
            // Regions beyond a GiB are a sanitizer's shadow memory, not this test's heap.
            const bool readable = end[1] == 'r' && !::memmem(line, lineLength, "[v", 2) &&
                                  stop - start <= (quint64(1) << 30);
            // For 40 characters the overlap is 80 bytes, so successive chunks start 1048576 - 80 =
            // 1048496 bytes apart, and a UTF-16 copy that is cut off at the end of one chunk is
            // whole in the next.
            for (quint64 at = start; readable && at < stop; at += chunk - overlap) {
                // The last chunk has no successor to count what begins near its end, so it is
                // searched with an overlap of 0. The loop then has to stop, or the tail would be
                // read again and its copies counted twice.
                const bool last = at + chunk >= stop;
                // A range that touches the scan's own mapping is passed over, since the buffer
                // there still holds bytes copied from other places and would give copies that the
                // scan made itself.
                const bool ours = at < own + 2 * chunk && at + chunk > own;
                const ssize_t read =
                    ours ? 0
                         : ::pread(memory, buffer, std::min<quint64>(chunk, stop - at),
                                   static_cast<off_t>(at));
                if (read > 0)
                    found += matches(buffer, static_cast<size_t>(read), last ? 0 : overlap);
                if (last)
                    break;
            }
            // Without this, a last line that has no newline would make the loop's step add 1 to a
            // null pointer.
            if (!std::strchr(line, '\n'))
                break;
        }
        ::close(memory);
        return found;
    }

    // Copies that begin in the overlap with the next chunk are counted there.
    int matches(const char* bytes, size_t size, size_t overlap) const {
        int found = 0;
        const size_t length = masked_.size();
        // Step 1 finds the text as plain bytes, step 2 as UTF-16 in little-endian order, where "A"
        // is 41 00. The zero between two characters keeps a UTF-16 copy from matching with step 1
        // as well.
        for (const size_t step : {size_t(1), size_t(2)}) {
            for (size_t at = 0; at + length * step <= size && at + overlap < size; ++at) {
                size_t index = 0;
                // The memory's bytes are masked for the comparison, rather than the needle
                // unmasked, so the clear text is not put together anywhere during the search.
                while (index < length && (bytes[at + index * step] ^ mask) == masked_[index] &&
                       (step == 1 || index + 1 == length || bytes[at + index * 2 + 1] == 0))
                    ++index;
                found += index == length;
            }
        }
        return found;
    }
    std::vector<char> masked_;
};

// Counts the times a file is replaced (the defaults are stored by a rename), from the moment this
// is made.
class FileWrites {
  public:
    explicit FileWrites(const QString& path)
        : name_(QFileInfo(path).fileName().toUtf8()), fd_(::inotify_init1(IN_NONBLOCK)) {
        // The directory is watched and not the file: a rename puts a new file in place of the old,
        // and a watch on the old one would not report it. The directory has to exist before it can
        // be watched.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ::inotify_add_watch(fd_, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                            IN_MOVED_TO);
    }
    ~FileWrites() { ::close(fd_); }
    // Takes in the events that are waiting and returns the total since construction, not the
    // number since the last call. The descriptor does not block, so an empty queue makes read()
    // fail and ends the loop.
    int count() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t size = ::read(fd_, buffer, sizeof buffer);
            if (size <= 0)
                return count_;
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Other files in the directory are renamed into place too, so the name decides. An
                // event's name is padded with zero bytes up to len, which the comparison as a C
                // string leaves out.
                if (event->len > 0 && name_ == event->name)
                    ++count_;
                // Events vary in length: a fixed header, then len bytes of name. Stepping by the
                // header alone would read the name as the next event.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    QByteArray name_;
    int fd_;
    int count_ = 0;
};

// Runs the launcher against a bundle and a home of its own, with permissions and alerts answered
// by fakes. Members are constructed in the order written and destroyed in reverse, so the app
// comes after its fakes and is gone before them; keep it last.
class PairingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.receiver().setLocation({bundle.interpreterPath(), bundle.clientDirectory()});
        app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
        QDir().mkpath(bundle.home.stateDirectory());
        app.buildWindow();
        // The window starts out closed, so a visible window later in a test is the effect of the
        // link.
        app.closeWindow();
    }
    void TearDown() override {
        app.shutdown();
        // A test that stops early at a failed assertion can leave the receiver or a pairing script
        // running, so both are killed here if they are still held.
        for (const auto& child : {app.receiver().child(), app.pairTask})
            if (child)
                child->kill();
        // Links may carry a language and the locale is global, so it goes back to English for the
        // tests that follow.
        KCConfigureLocale(u"en"_qs);
    }
    // Opens the link and waits for the pairing run it may start to be handled.
    void openAndSettle(const QString& link) {
        app.applicationOpenURLs({link});
        waitUntil([&] { return !app.pairTask; }, busyMachineDeadline);
        // The run is over once pairTask is empty, but its outcome may have queued more work; these
        // 100 ms let the event loop get to it.
        runEventLoopFor(100);
    }
    // A file that does not exist reads as an empty text, so an empty starts.log means that the
    // script did not run at all.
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
    // Three rules lie behind these cases. Escapes are decoded before validation, so "%2D" is as
    // good as "-". The last value of a repeated key counts, even if it is invalid and an earlier
    // one was not. A key without "=" is passed over, so a bare "code" does not displace the value
    // before it.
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
        // The window comes forward for a refused link too; whether the link was valid shows in the
        // number of confirmations alone.
        EXPECT_TRUE(app.window->isVisible()) << test.query.toStdString();
        EXPECT_EQ(alerts.shown.size(), test.confirmed ? 1 : 0) << test.query.toStdString();
    }
    EXPECT_TRUE(homeFile(u"starts.log"_qs).isEmpty()) << "a cancelled confirmation runs nothing";
}

TEST_F(PairingTest, ConfirmedLinkPairsThroughTheDevelopmentRuntime) {
    // The real runtime script on the system's Python.
    QFile::remove(bundle.clientDirectory() + u"/app_runtime.py"_qs);
    // QFile::copy() does not overwrite, which is why the file in its place had to be removed
    // first.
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

    // Has to end the test on failure, since the lines below read the first alert and would
    // otherwise do so on an empty list.
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message, KCText(u"pair.confirm_title"_qs));
    EXPECT_EQ(alerts.shown.first().buttons,
              (QStringList{KCText(u"action.connect"_qs), KCText(u"action.cancel"_qs)}));
    EXPECT_TRUE(app.isPaired());
    EXPECT_TRUE(app.receiver().child() && app.receiver().child()->isRunning())
        << "the receiver starts with the new pairing";
    EXPECT_TRUE(waitUntil(
        [&] {
            return QFile::exists(bundle.home.configPath() +
                                 u"/autostart/com.kestrova.remote-mcp.desktop"_qs);
        },
        busyMachineDeadline))
        << "the start at login is registered";
    // The captured text spans the whole delivery, from the link's arrival to the end of the run,
    // so neither value may be logged at any stage of it.
    EXPECT_EQ(logged.find(validSecret.toStdString()), std::string::npos);
    EXPECT_EQ(logged.find(validCode.toStdString()), std::string::npos);
}

TEST_F(PairingTest, RequestGoesOnStandardInputOnly) {
    bundle.setInterpreter(answeringRuntime(R"({"ok":true})", 0));
    openAndSettle(validLink());
    // Compared as text and not as parsed JSON, so the compact form and the order of the two keys
    // are part of what is expected.
    EXPECT_EQ(homeFile(u"pair-request"_qs),
              uR"({"code":"AB12-CD34","secret":"abcdefghij_KLMNOPQRS-0123"})"_qs);
    EXPECT_FALSE(homeFile(u"starts.log"_qs).contains(validSecret));
    // The script logs its arguments without its own path. Python takes -I as isolated mode, which
    // ignores the user's environment and site packages, and -B as an order to write no bytecode
    // files.
    EXPECT_EQ(homeFile(u"starts.log"_qs).trimmed(),
              u"-I -B "_qs + bundle.clientDirectory() + u"/app_runtime.py pair"_qs);
}

TEST_F(PairingTest, AnythingButAnOkAnswerWithStatusZeroShowsTheFailureOnce) {
    struct Case {
        QByteArray output;
        int status;
        bool succeeds;
    };
    // The number 1 counts as ok, while the string "true" and the number 0 do not. Blanks around
    // the object do no harm, but the whole output has to be one JSON value: the line "pairing..."
    // spoils the valid object after it. A non-zero status outweighs an ok answer.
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
        // The confirmation is recorded in the same list, so failures are picked out by their title
        // and not by the list's length.
        const int failures = static_cast<int>(
            std::count_if(alerts.shown.begin(), alerts.shown.end(), [](const ShownAlert& alert) {
                return alert.message == KCText(u"pair.failure_title"_qs);
            }));
        EXPECT_EQ(failures, test.succeeds ? 0 : 1) << test.output.constData();
        EXPECT_FALSE(app.pairTask);
    }
}

TEST_F(PairingTest, LinkWhileARunIsGoingOnOnlyShowsTheWindow) {
    // The two seconds of sleep keep the run going while the second link is delivered; a script
    // that answered at once could be finished by then.
    bundle.setInterpreter("#!/bin/sh\ncat > /dev/null\nsleep 2\necho '{\"ok\":false}'\n");
    app.applicationOpenURLs({validLink()});
    ASSERT_TRUE(app.pairTask && app.pairTask->isRunning());
    app.closeWindow();
    app.applicationOpenURLs({validLink()});
    EXPECT_TRUE(app.window->isVisible());
    EXPECT_EQ(alerts.shown.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return !app.pairTask; }, busyMachineDeadline));
    // The failure alert is waited for on its own, since it need not have been shown at the moment
    // pairTask becomes empty.
    waitUntil([&] { return alerts.shown.size() >= 2; }, busyMachineDeadline);
    EXPECT_EQ(alerts.shown.size(), 2) << "the run's own failure";
}

// Once the run has the request, no copy of the secret is left in the launcher's memory. (The
// launcher's process cannot be dumped at all: the command-line tests look at that.)
TEST_F(PairingTest, NoCopyOfTheSecretOutlivesTheRun) {
    bundle.setInterpreter(answeringRuntime(R"({"ok":true})", 0));
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    MemoryScan secret;
    QString link;
    // The link's fixed part has 46 characters and the secret 40, so 86 fit in the 128 reserved.
    // Without the reservation an append could move the string and leave part of the secret behind
    // in freed memory.
    link.reserve(128);
    link.append(u"kestrova-connect://pair?code=AB12-CD34&secret="_qs);
    for (int index = 0; index < 40; ++index) {
        // Each character goes straight from the alphabet into the link and, masked, into the scan.
        // Building the secret in a string of its own would add a copy that the count below would
        // find.
        const char character = alphabet[QRandomGenerator::global()->bounded(62)];
        link.append(QLatin1Char(character));
        secret.append(character);
    }
    // Answers with the first button, which is the one that connects, so the run starts without
    // anyone at the screen.
    FakeAlertPresenter presenter(
        [&](platform::ui::Alert&) { return platform::ui::Alert::firstButtonReturn; });
    // Finding exactly one copy proves that the scan works on this text; without it the zeros below
    // would say nothing.
    ASSERT_EQ(secret.copies(), 1) << "the scan finds the link";
    // The exchange hands over the test's only string and leaves link empty. Passing link itself
    // would keep a copy alive here, and the next count could not be 0.
    app.applicationOpenURLs({std::exchange(link, QString())});
    ASSERT_TRUE(app.pairTask);
    EXPECT_EQ(secret.copies(), 0) << "the run has the request";
    ASSERT_TRUE(waitUntil([&] { return !app.pairTask; }, busyMachineDeadline));
    // Shows that the script did receive a request, so the absence of copies is not simply due to
    // the secret never having been sent on.
    EXPECT_TRUE(
        waitUntil([&] { return QFileInfo(bundle.home.path() + u"/pair-request"_qs).size() > 0; },
                  busyMachineDeadline))
        << "the run had the request";
    EXPECT_EQ(secret.copies(), 0);
}

// A link that arrives before the window exists is confirmed once the launch has built it.
TEST(PairLinks, APendingLinkIsConfirmedOnceTheWindowExists) {
    TestBundle bundle;
    AlertAnswers alerts(1001);
    ConnectApp app;
    // There is no window yet, so the link has to be kept: no alert may appear until the launch is
    // finished.
    app.applicationOpenURLs({pairLink(u"code=AAAA-AAAA&secret="_qs + validSecret)});
    EXPECT_TRUE(alerts.shown.isEmpty());
    app.applicationDidFinishLaunching();
    EXPECT_EQ(alerts.shown.size(), 1);
    app.shutdown();
}

// A second pair link that arrives while the real confirmation is open (its modal loop handles
// deliveries) only brings the window forward: one confirmation, one run.
TEST_F(PairingTest, LinkWhileTheConfirmationIsOpenStartsNoSecondRun) {
    // The real modal alert, answered by the keyboard below.
    FakeAlertPresenter person([](platform::ui::Alert& alert) { return alert.runModal(); });
    bundle.setInterpreter(answeringRuntime(R"({"ok":true})", 0));
    bool delivered = false;
    QTimer answering;
    // The delivery further down does not return until the alert is answered, so the answer has to
    // come from a timer that fires inside the alert's own modal loop.
    QObject::connect(&answering, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // The first tick that finds the alert delivers the second link, and a later one presses
        // Return. The alert is thus still open when the link arrives.
        if (!delivered) {
            delivered = true;
            // Closed beforehand so that the visible window at the end can be credited to the
            // second link.
            app.closeWindow();
            // Posted with a delay of 0, so the link arrives as an event of its own in the modal
            // loop and not from within this timer's handler.
            QTimer::singleShot(0, [&] { app.applicationOpenURLs({validLink()}); });
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The key goes to the widget that has the focus, or to the alert itself if none has, as
        // sendEvent() needs a receiver.
        QApplication::sendEvent(modal->focusWidget() ? modal->focusWidget() : modal, &press);
    });
    answering.start(50);
    app.applicationOpenURLs({validLink()});
    ASSERT_TRUE(waitUntil([&] { return !app.pairTask; }, busyMachineDeadline));
    // Leaves time for a second run to start if one were wrongly queued; counting right after the
    // first run ended could miss it.
    runEventLoopFor(300);
    answering.stop();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(app.window->isVisible()) << "the second link brought the window forward";
    EXPECT_EQ(homeFile(u"starts.log"_qs).count(u"pair"_qs), 1);
}

// While a run links the computer, the window says so and shows work under way; after it, the
// window tells the outcome as before.
TEST_F(PairingTest, ARunningPairingShowsThatTheComputerIsBeingLinked) {
    KCConfigureLocale(u"en"_qs);
    bundle.setInterpreter("#!/bin/sh\ncat > /dev/null\nsleep 1\necho '{\"ok\":false}'\n");
    // Renders once before any run, so that the label and the resting indicator are known starting
    // points for the changes below.
    app.renderStatus();
    EXPECT_EQ(app.agentLabel->text(), KCText(u"pair.not_linked_help"_qs));
    EXPECT_FALSE(app.pairingIndicator->isAnimating());
    app.applicationOpenURLs({validLink()});
    ASSERT_TRUE(app.pairTask && app.pairTask->isRunning());
    EXPECT_EQ(app.agentLabel->text(), KCText(u"status.connecting"_qs));
    EXPECT_TRUE(app.pairingIndicator->isAnimating());
    // A rendering can come from elsewhere during the run, and it must neither stop the indicator
    // nor start from an idle state.
    app.renderStatus();
    EXPECT_TRUE(app.pairingIndicator->isAnimating()) << "every rendering while it runs";
    ASSERT_TRUE(waitUntil([&] { return !app.pairTask; }, busyMachineDeadline));
    EXPECT_FALSE(app.pairingIndicator->isAnimating());
    EXPECT_EQ(app.agentLabel->text(), KCText(u"pair.not_linked_help"_qs));
}

TEST_F(PairingTest, LinkWhileARunsOutcomeIsOnItsWayOnlyShowsTheWindow) {
    bundle.setInterpreter(answeringRuntime(R"({"ok":true})", 0));
    // A run that has ended and whose outcome has not been handled yet.
    const ConnectApp::Child ended = platform::ChildProcess::create();
    ended->executable = u"/bin/true"_qs;
    // launch() returns something that tests as true when it fails, hence the negation.
    ASSERT_FALSE(ended->launch());
    ASSERT_TRUE(waitUntil([&] { return !ended->isRunning(); }, busyMachineDeadline));
    // The task is set although its process has ended. What holds back a new link is thus that
    // pairTask is set, not that a process is running.
    app.pairTask = ended;
    app.applicationOpenURLs({validLink()});
    EXPECT_TRUE(app.window->isVisible());
    EXPECT_TRUE(alerts.shown.isEmpty()) << "no second confirmation";
    EXPECT_EQ(app.pairTask, ended);
    EXPECT_TRUE(homeFile(u"starts.log"_qs).isEmpty());
    // This task was put in place by hand, so no handler of a run will clear it; it is dropped
    // before TearDown looks at it.
    app.pairTask.reset();
}

TEST_F(PairingTest, UninstalledOrPreviewCopiesDoNotPair) {
    {
        // A second bundle, in Downloads, that lasts until the end of this block, so the preview
        // case below runs without it.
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
    // Unlike the copy in Downloads, a preview does not even bring its window forward for a link.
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
    // The first 44 characters reach just past the code, which is enough to tell the second link
    // from the first. An absent link becomes an empty string and fails the comparison.
    EXPECT_EQ(app.pendingPairURL.value_or(QString()).left(44),
              u"kestrova-connect://pair?code=BBBB-BBBB&secre"_qs);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(KCResolvedLanguage, u"de"_qs) << "the language applies at once";
    app.applicationDidFinishLaunching();
    EXPECT_FALSE(app.pendingPairURL);
    // Two links came in, but the later one had replaced the earlier, so a single confirmation is
    // shown.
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
    // In turn: a scheme in other case, a host in other case, no "//" after the scheme, an unknown
    // host, and a foreign scheme with a known host. All of them ask for German, so a link that was
    // even partly handled would show in the language checks below.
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
    // "control" prompts for accessibility and opens its pane, "screen" does the same for screen
    // recording, in the order the link gives and not in a fixed one. Unknown steps and keys in
    // other case do nothing. "%6E" is decoded to "n" and completes "screen", while a malformed
    // escape makes the step unusable.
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
        // The fragment has to follow the host directly: with a "?" put before it, the link would
        // have an empty query and the "?" inside the fragment would not be tested.
        const QString link = test.query.startsWith(u'#')
                                 ? u"kestrova-connect://permissions"_qs + test.query
                                 : u"kestrova-connect://permissions?"_qs + test.query;
        app.applicationOpenURLs({link});
        // The window is shown even if the link names no usable step.
        EXPECT_TRUE(app.window->isVisible()) << test.query.toStdString();
        EXPECT_EQ(permissions.calls, test.calls) << test.query.toStdString();
    }
    app.shutdown();
}

// One delivery of many links is handled up to its bounds, and its language is stored once, from
// the last link handled.
TEST(PermissionLinks, AFloodIsBoundedAndItsLanguageStoredOnce) {
    TestBundle bundle;
    bundle.pair();
    FakePermissionServices permissions;
    ConnectApp app;
    app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
    app.buildWindow();
    app.showWindow();
    const QStringList languages = {u"de"_qs, u"fr"_qs, u"ja"_qs, u"pt"_qs};
    struct Case {
        int links;
        QString language;
    };
    // The first 64 links of a flood are handled: the 64th asks for "pt".
    const QList<Case> cases = {{3, u"ja"_qs}, {10000, u"pt"_qs}};
    for (const Case& test : cases) {
        // Comes before the watch below, so that the removal's own write is not counted, and keeps
        // the language stored by the case before from passing for this one's.
        platform::defaults::remove(KCDisplayLanguagePreference);
        QStringList links;
        // The languages take turns: three links end with index 2, "ja", and the 64th link has
        // index 63, where 63 % 4 = 3 gives "pt".
        for (int index = 0; index < test.links; ++index)
            links.append(u"kestrova-connect://permissions?step=screen&lang="_qs +
                         languages.at(index % languages.size()));
        FileWrites writes(platform::defaults::filePath());
        permissions.calls.clear();
        ::testing::internal::CaptureStderr();
        app.applicationOpenURLs(links);
        const QString logged = QString::fromStdString(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(writes.count(), 1) << test.links;
        EXPECT_EQ(platform::defaults::value(KCDisplayLanguagePreference).toString(), test.language)
            << test.links;
        // A "screen" step makes two calls, the request and the pane, so 64 handled links can make
        // 128 at most.
        EXPECT_LE(permissions.calls.size(), 2 * 64) << test.links;
        // The surplus is reported in one line for the whole delivery, not in one for each dropped
        // link, so a flood of links does not become a flood of log lines.
        EXPECT_EQ(logged.count(u"dropped"_qs), test.links > 64 ? 1 : 0) << test.links;
        EXPECT_TRUE(app.window->isVisible());
    }
    app.shutdown();
    KCConfigureLocale(u"en"_qs);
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
    // Two addresses for three calls: the one made in preview opens nothing. The language tag goes
    // in whole, script included, as "zh-Hant" shows.
    EXPECT_EQ(workspace.openedURLs,
              (QStringList{u"https://connect.kestrova.com/?setup=linux&lang=pt"_qs,
                           u"https://connect.kestrova.com/?setup=linux&lang=zh-Hant"_qs}));
    KCConfigureLocale(u"en"_qs);
}

} // namespace
