// A bare Qt Widgets program with the controls of the launcher's setup window and nothing else: no
// state files, no children, no session bus names, no timers, no layout measured per language.
// bench/cost.sh sets the launcher's memory and its start against it.
//
//   kc_bare_qt [--resources DIR] [--show | --first-frame PNG]
//
// The window (800 x 574, the launcher's size in English) holds seven text labels, an image label
// with DIR/Icons/AppIcon-128.png (the size the launcher draws), five push buttons and a combo box
// with 33 items and a separator, as the setup window does. The application is set up as the
// launcher's is (application name, desktop file name, window icon, no quit on the last window
// closed).
//
// Without options the window is built and stays hidden, as an installed launcher at rest holds
// its window; --show shows it. --first-frame does what kc_screenshot does to the launcher with
// --delay-ms 0: once the window has been shown, at the next turn of the event loop,
// it renders the window into a picture, writes it to PNG and exits; before exiting it prints the
// milliseconds since the process started, taken from KC_BENCH_START_US (microseconds since the
// epoch, set by whoever started it) or else from the start time in /proc/self/stat (10 ms steps).

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Options {
    QString resources = QStringLiteral(KC_RESOURCES_DIR);
    bool show = false;
    QString firstFramePath;
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: kc_bare_qt [--resources DIR] [--show | --first-frame PNG]\n");
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show") == 0) {
            options.show = true;
        } else if (std::strcmp(argv[i], "--resources") == 0 && i + 1 < argc) {
            options.resources = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--first-frame") == 0 && i + 1 < argc) {
            options.firstFramePath = QString::fromLocal8Bit(argv[++i]);
        } else {
            usage();
        }
    }
    if (options.show && !options.firstFramePath.isEmpty())
        usage();
    return options;
}

// Milliseconds since this process started, and where the start was taken from.
double millisecondsSinceStart(const char** source) {
    timespec now{};
    if (const char* start = std::getenv("KC_BENCH_START_US"); start && *start) {
        ::clock_gettime(CLOCK_REALTIME, &now);
        *source = "KC_BENCH_START_US";
        const double nowMicroseconds = now.tv_sec * 1e6 + now.tv_nsec / 1e3;
        return (nowMicroseconds - std::strtod(start, nullptr)) / 1e3;
    }
    // Field 22 of /proc/self/stat: the start in clock ticks since boot. The name in field 2 may
    // hold spaces, so the fields are counted after its closing parenthesis.
    std::ifstream file("/proc/self/stat");
    std::string line;
    std::getline(file, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    const char* rest = line.c_str() + close + 2;
    for (int field = 3; field < 22 && rest; ++field) {
        rest = std::strchr(rest, ' ');
        if (rest)
            ++rest;
    }
    if (!rest)
        return -1;
    const double startSeconds =
        static_cast<double>(std::strtoull(rest, nullptr, 10)) / ::sysconf(_SC_CLK_TCK);
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    *source = "/proc/self/stat";
    return (now.tv_sec + now.tv_nsec / 1e9 - startSeconds) * 1e3;
}

class Window : public QWidget {
  public:
    explicit Window(QString firstFramePath)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::CustomizeWindowHint),
          firstFramePath_(std::move(firstFramePath)) {}

  protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (firstFramePath_.isEmpty() || scheduled_)
            return;
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] { writeFirstFrame(); });
    }

  private:
    void writeFirstFrame() {
        const bool saved = grab().save(firstFramePath_, "PNG");
        const char* source = "";
        const double milliseconds = millisecondsSinceStart(&source);
        if (!saved)
            std::fprintf(stderr, "kc_bare_qt: could not write %s\n", qPrintable(firstFramePath_));
        std::printf("first frame written %.1f ms after the process started (from %s)\n",
                    milliseconds, source);
        std::fflush(stdout);
        QCoreApplication::exit(saved ? 0 : 1);
    }

    QString firstFramePath_;
    bool scheduled_ = false;
};

QFont fontOfSize(int pixels) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

QLabel* addLabel(QWidget* window, const char* text, int pixels, QRect frame) {
    auto* label = new QLabel(window);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(QString::fromUtf8(text));
    label->setFont(fontOfSize(pixels));
    label->setGeometry(frame);
    return label;
}

QPushButton* addButton(QWidget* window, const char* title, QRect frame) {
    auto* button = new QPushButton(QString::fromUtf8(title), window);
    button->setFont(fontOfSize(14));
    button->setGeometry(frame);
    return button;
}

// The picker's entries: the choice to follow the system, then every language by its own name.
const char* const languageNames[] = {
    "English",
    "Deutsch",
    "العربية",
    "Français",
    "Español",
    "Português",
    "Italiano",
    "Nederlands",
    "Svenska",
    "Dansk",
    "Norsk",
    "Suomi",
    "Polski",
    "Čeština",
    "Română",
    "Ελληνικά",
    "Türkçe",
    "Русский",
    "Українська",
    "עברית",
    "فارسی",
    "اردو",
    "हिन्दी",
    "বাংলা",
    "简体中文",
    "繁體中文",
    "日本語",
    "한국어",
    "Bahasa Indonesia",
    "Bahasa Melayu",
    "Tiếng Việt",
    "ไทย",
};

// The controls at the places the English layout gives them, from the top down.
void buildControls(QWidget* window, const QString& resources) {
    constexpr int margin = 32;
    constexpr int fullWidth = 800 - 2 * margin;

    auto* icon = new QLabel(window);
    icon->setAlignment(Qt::AlignCenter);
    icon->setGeometry(margin, 32, 60, 60);
    const QPixmap image(resources + QStringLiteral("/Icons/AppIcon-128.png"));
    const qreal ratio = icon->devicePixelRatioF();
    QPixmap scaled =
        image.scaled(icon->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    icon->setPixmap(scaled);

    addLabel(window, "Set up this computer", 26, {112, 32, 656, 60});
    addLabel(window,
             "Two permissions let you view and control this computer. Your desktop may ask for "
             "your approval.",
             15, {margin, 106, fullWidth, 54});
    addLabel(window, "Display language", 14, {margin, 178, 200, 26});

    auto* picker = new QComboBox(window);
    picker->setEditable(false);
    picker->setFont(fontOfSize(14));
    picker->addItem(QStringLiteral("Follow system language"), QStringLiteral("system"));
    picker->insertSeparator(1);
    for (const char* name : languageNames)
        picker->addItem(QString::fromUtf8(name));
    picker->setGeometry(248, 174, 520, 34);

    addLabel(window, "1. Screen sharing — Allowed ✓", 16, {margin, 222, 478, 50});
    addButton(window, "Allow screen sharing", {534, 222, 234, 50});
    addLabel(window, "2. Control — Allowed ✓", 16, {margin, 286, 478, 50});
    addButton(window, "Allow control", {534, 286, 234, 50});
    addLabel(window,
             "Both permissions are enabled. You can close this window; the receiver stays active.",
             13, {margin, 350, fullWidth, 70});
    addLabel(window, "Connected. Closing this window keeps the connection active.", 13,
             {margin, 434, fullWidth, 44});
    addButton(window, "Find the app", {margin, 492, 165, 50});
    addButton(window, "Check again", {213, 492, 165, 50});
    addButton(window, "Done — keep connected", {394, 492, 374, 50});
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("kc-bare-qt"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrova.remote-mcp"));
    QApplication::setWindowIcon(
        QIcon(options.resources + QStringLiteral("/Icons/AppIcon-128.png")));

    Window window(options.firstFramePath);
    window.setFixedSize(800, 574);
    window.setWindowTitle(QStringLiteral("Kestrova Connect"));
    buildControls(&window, options.resources);
    if (options.show || !options.firstFramePath.isEmpty()) {
        window.show();
        window.raise();
        window.activateWindow();
    }
    return QApplication::exec();
}
