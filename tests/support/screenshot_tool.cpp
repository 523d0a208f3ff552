// kc_screenshot: runs the launcher in this process as the given bundle's executable would, and
// writes a PNG of the setup window once it has been shown and rendered, then ends the launcher.
// Used by scripts/screenshot.sh (and so the gallery) and the first-frame figure of bench/cost.sh;
// the shipped executables know nothing of it.
//
//   kc_screenshot --executable BUNDLE_EXECUTABLE --output OUTPUT.png [--delay-ms N] -- ARGUMENTS...
//
// ARGUMENTS are the launcher's, e.g. --preview-language ar --preview-state waiting. The window is
// grabbed N milliseconds (default 400) after it is first shown: the first rendering follows the
// show. Exits 0 when the picture was written (whole: see writeScreenshot).

#include "main/modes.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/linux/ui/widgets.h"
#include "support/scoped_override.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int defaultDelayMilliseconds = 400;

struct Request {
    QString executable;
    QString output;
    int delayMilliseconds = defaultDelayMilliseconds;
    std::vector<std::string> launcherArguments;
};

std::optional<Request> parseRequest(int argc, char** argv) {
    Request request;
    int index = 1;
    for (; index < argc && std::string(argv[index]) != "--"; ++index) {
        const std::string option = argv[index];
        if (index + 1 >= argc)
            return std::nullopt;
        const char* value = argv[++index];
        if (option == "--executable")
            request.executable = QString::fromLocal8Bit(value);
        else if (option == "--output")
            request.output = QString::fromLocal8Bit(value);
        else if (option == "--delay-ms")
            request.delayMilliseconds = std::atoi(value);
        else
            return std::nullopt;
    }
    if (index >= argc || request.executable.isEmpty() || request.output.isEmpty() ||
        request.delayMilliseconds < 0)
        return std::nullopt;
    request.launcherArguments.emplace_back(argv[0]);
    for (++index; index < argc; ++index)
        request.launcherArguments.emplace_back(argv[index]);
    return request;
}

void endApplication(int status) {
    if (auto* application = platform::Application::shared(); application && status == 0) {
        application->terminate();
        return;
    }
    QCoreApplication::exit(status);
}

// The picture appears under its name whole or not at all: it is written under a temporary name
// beside it and renamed once complete, so that a run ended halfway leaves no cut-off picture.
void writeScreenshot(QWidget* window, const QString& path) {
    QSaveFile file(path);
    const bool saved =
        file.open(QIODevice::WriteOnly) && window->grab().save(&file, "PNG") && file.commit();
    if (!saved)
        std::fprintf(stderr, "kc_screenshot: could not write %s\n", qPrintable(path));
    endApplication(saved ? 0 : 1);
}

// Watches the application's events for the setup window's first show.
class FirstShowOfTheWindow : public QObject {
  public:
    FirstShowOfTheWindow(QString output, int delayMilliseconds)
        : output_(std::move(output)), delayMilliseconds_(delayMilliseconds) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<platform::ui::WindowWidget*>(watched);
        if (window && event->type() == QEvent::Show && !scheduled_) {
            scheduled_ = true;
            QPointer<QWidget> target(window);
            QTimer::singleShot(delayMilliseconds_, window, [target, output = output_] {
                if (target)
                    writeScreenshot(target, output);
            });
        }
        return false;
    }

  private:
    QString output_;
    int delayMilliseconds_;
    bool scheduled_ = false;
};

FirstShowOfTheWindow* watcher = nullptr;

// Runs as the launcher creates its application object.
void watchForTheWindow() {
    QCoreApplication::instance()->installEventFilter(watcher);
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Request> request = parseRequest(argc, argv);
    if (!request) {
        std::fprintf(stderr,
                     "usage: %s --executable BUNDLE_EXECUTABLE --output OUTPUT.png "
                     "[--delay-ms N] -- ARGUMENTS...\n",
                     argv[0]);
        return 2;
    }
    platform::Bundle bundle =
        platform::Bundle::forExecutable(QFileInfo(request->executable).canonicalFilePath());
    platform::ScopedOverride<platform::Bundle> runningAsTheBundle(bundle);
    FirstShowOfTheWindow firstShow(request->output, request->delayMilliseconds);
    watcher = &firstShow;
    qAddPreRoutine(watchForTheWindow);

    std::vector<std::string> storage = request->launcherArguments;
    std::vector<char*> launcherArgv;
    for (std::string& argument : storage)
        launcherArgv.push_back(argument.data());
    launcherArgv.push_back(nullptr);
    const int status = KCMain(request->launcherArguments, int(storage.size()), launcherArgv.data());
    watcher = nullptr;
    return status;
}
