// Pictures of the setup window for review, made by scripts/screenshot.sh on the offscreen
// platform. When the environment variable KC_SCREENSHOT_PATH names a file, the setup window
// grabs its content area once it has been shown and rendered (the first rendering follows the
// show), writes it to that file as PNG and ends the application. KC_SCREENSHOT_DELAY_MS may
// change the wait. Without the variable nothing happens.

#include "platform/application.h"
#include "platform/linux/ui/widgets.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cstdio>

namespace platform::ui {
namespace {

constexpr int defaultDelayMilliseconds = 400;

int screenshotDelay() {
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue("KC_SCREENSHOT_DELAY_MS", &ok);
    return ok && delay >= 0 ? delay : defaultDelayMilliseconds;
}

void endApplication(int status) {
    if (auto* application = Application::shared(); application && status == 0) {
        application->terminate();
        return;
    }
    QCoreApplication::exit(status);
}

void writeScreenshot(QWidget* widget, const QString& path) {
    const bool saved = widget->grab().save(path, "PNG");
    if (!saved)
        std::fprintf(stderr, "screenshot: could not write %s\n", qPrintable(path));
    endApplication(saved ? 0 : 1);
}

} // namespace

void scheduleScreenshotIfRequested(QWidget* widget) {
    const QString path = qEnvironmentVariable("KC_SCREENSHOT_PATH");
    if (path.isEmpty())
        return;
    QPointer<QWidget> target(widget);
    QTimer::singleShot(screenshotDelay(), widget, [target, path] {
        if (target)
            writeScreenshot(target, path);
    });
}

} // namespace platform::ui
