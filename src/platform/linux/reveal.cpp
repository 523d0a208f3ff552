#include "platform/linux/reveal.h"

#include "platform/dispatch.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/linux/desktop_entry_text.h"
#include "platform/linux/desktop_files.h"
#include "platform/linux/mimeapps_text.h"
#include "platform/linux/small_file.h"
#include "platform/log.h"
#include "platform/process.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>
#include <memory>
#include <utility>

namespace platform::reveal {
namespace {

using workspace::RevealOutcome;
using Child = std::shared_ptr<ChildProcess>;

// The bus answers that say the file manager took the call but gave no answer in time.
bool isSilence(const QDBusError& error) {
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

// Whether the user's mimeapps.list names the entry as their default for folders.
bool isUsersDefaultForFolders(const QByteArray& desktopFile) {
    // Real ones reach megabytes; the cap still bounds what is read.
    constexpr std::size_t userFileLimit = 16 * 1024 * 1024;
    const QString path = environment::configHome() + u"/mimeapps.list"_qs;
    const files::SmallFile list =
        files::readSmallFile(QFile::encodeName(path).constData(), userFileLimit);
    return list.status == files::SmallFile::Status::Read &&
           desktop::defaultApplications(QByteArray::fromStdString(list.content), "inode/directory")
               .contains(desktopFile);
}

// One reveal, from the request to its outcome. It keeps itself alive until it has one; every
// callback of the bus, the children and the deadline holds it only weakly.
class Reveal : public std::enable_shared_from_this<Reveal> {
  public:
    Reveal(const QString& path, std::function<void(RevealOutcome)> done)
        : path_(path), folder_(QFileInfo(path).absolutePath()), done_(std::move(done)) {}

    void start(const std::optional<QDBusConnection>& bus) {
        self_ = shared_from_this();
        deadline_ = std::make_unique<dispatch::Deadline>(timeLimit, [weak = weak_from_this()] {
            if (auto reveal = weak.lock())
                reveal->finish(RevealOutcome::NotShown, u"nothing answered in time"_qs);
        });
        if (bus)
            askFileManager(*bus);
        else
            askForFolderViewer();
    }

  private:
    void askFileManager(const QDBusConnection& bus) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            u"org.freedesktop.FileManager1"_qs, u"/org/freedesktop/FileManager1"_qs,
            u"org.freedesktop.FileManager1"_qs, u"ShowItems"_qs);
        // A list of URIs, so a path with spaces or other reserved characters goes encoded.
        call << QStringList{QUrl::fromLocalFile(path_).toString(QUrl::FullyEncoded)} << QString();
        const int waitMs = static_cast<int>(std::lround(timeLimit * 1000));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, waitMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [weak = weak_from_this()](QDBusPendingCallWatcher* answered) {
                             answered->deleteLater();
                             if (auto reveal = weak.lock())
                                 reveal->takeFileManagerAnswer(answered->error());
                         });
    }

    void takeFileManagerAnswer(const QDBusError& error) {
        if (!error.isValid())
            finish(RevealOutcome::Shown);
        else if (isSilence(error))
            finish(RevealOutcome::NotShown, u"the file manager did not answer"_qs);
        else
            askForFolderViewer();
    }

    // The default application for folders, as xdg-mime finds it: the defaults of the
    // mimeapps.list files, else what the installed entries declare. xdg-open is not asked: where
    // nothing takes folders it hands them to the web browser.
    void askForFolderViewer() {
        const QString tool = QStandardPaths::findExecutable(u"xdg-mime"_qs);
        if (tool.isEmpty())
            return finish(RevealOutcome::NotShown, u"xdg-mime is not installed"_qs);
        query_ = ChildProcess::create();
        query_->executable = tool;
        query_->arguments = {u"query"_qs, u"default"_qs, u"inode/directory"_qs};
        query_->standardInput = Stream::NullDevice;
        query_->standardOutput = Stream::Pipe;
        query_->readsOutputAtEnd = true;
        query_->standardError = Stream::NullDevice;
        query_->parentDeath = ParentDeath::Kill;
        query_->setEndHandler([weak = weak_from_this()](const Child& ended) {
            if (auto reveal = weak.lock())
                reveal->startFolderViewer(ended->standardOutputData());
        });
        if (query_->launch())
            finish(RevealOutcome::NotShown, u"xdg-mime could not start"_qs);
    }

    // Started by GLib's launcher, which reads the entry's Exec line as the desktop does.
    void startFolderViewer(const QByteArray& answer) {
        const QByteArray desktopFile = answer.left(answer.indexOf('\n')).trimmed();
        const auto entry = desktop::installedEntryFile(desktopFile);
        const auto text = entry ? files::readSmall(*entry) : std::nullopt;
        if (!text || !desktop::countsAsFolderViewer(*text, isUsersDefaultForFolders(desktopFile)))
            return finish(RevealOutcome::NotShown, u"the desktop has no viewer of folders"_qs);
        const QString gio = QStandardPaths::findExecutable(u"gio"_qs);
        if (gio.isEmpty())
            return finish(RevealOutcome::NotShown, u"gio is not installed"_qs);
        starter_ = ChildProcess::create();
        starter_->executable = gio;
        starter_->arguments = {u"launch"_qs, *entry, folder_};
        starter_->standardInput = Stream::NullDevice;
        starter_->standardOutput = Stream::NullDevice;
        starter_->standardError = Stream::NullDevice;
        starter_->setEndHandler([weak = weak_from_this(), entry = *entry](const Child& ended) {
            if (auto reveal = weak.lock()) {
                if (ended->exitedWithZero())
                    reveal->finish(RevealOutcome::Shown);
                else
                    reveal->finish(RevealOutcome::NotShown, entry + u" could not start"_qs);
            }
        });
        if (starter_->launch())
            finish(RevealOutcome::NotShown, u"gio could not start"_qs);
    }

    void finish(RevealOutcome outcome, const QString& why = QString()) {
        if (!done_)
            return;
        for (const Child& child : {query_, starter_}) {
            if (child && child->isRunning())
                child->kill();
        }
        if (outcome == RevealOutcome::NotShown)
            logLine(u"Connect could not show %1: %2"_qs.arg(path_, why));
        // Let go on the next turn of the event loop: this may run inside the deadline's timer or
        // a child's end notice, which must not be destroyed while they run.
        dispatch::onMain([keep = std::move(self_)] {});
        std::exchange(done_, nullptr)(outcome);
    }

    const QString path_;
    const QString folder_;
    std::function<void(RevealOutcome)> done_;
    std::shared_ptr<Reveal> self_;
    std::unique_ptr<dispatch::Deadline> deadline_;
    Child query_;
    Child starter_;
};

} // namespace

void reveal(const std::optional<QDBusConnection>& bus, const QString& path,
            std::function<void(workspace::RevealOutcome)> done) {
    std::make_shared<Reveal>(path, std::move(done))->start(bus);
}

} // namespace platform::reveal
