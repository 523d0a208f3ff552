// The setup window: built once, when it is first shown, with its fourteen controls, only ever
// hidden, and the application is a regular one exactly while it is shown. Alerts are prepared
// here as well.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/defaults.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/window.h"
#include "window/font_sizes.h"

namespace {

constexpr double initialContentWidth = 800;
// A placeholder: the localized layout sets the height the active language needs.
constexpr double initialContentHeight = 680;

const QString windowTitle = QStringLiteral("Kestrova Connect");

void setActivationPolicy(platform::ActivationPolicy policy) {
    if (auto* application = platform::Application::shared())
        application->setActivationPolicy(policy);
}

void terminateApplication() {
    if (auto* application = platform::Application::shared())
        application->terminate();
}

} // namespace

void ConnectApp::buildWindow() {
    using platform::ui::Frame;
    window = std::make_unique<platform::ui::Window>(initialContentWidth, initialContentHeight,
                                                    windowTitle);
    window->setWillCloseHandler([this] { windowWillClose(); });

    iconView = window->addImageView();
    iconView->setFrame(Frame{});
    // The window shows it at 60 points: the 128 drawing serves densities up to 2.
    iconView->setImageFile(platform::Bundle::main().resourcesPath + u"/Icons/AppIcon-128.png"_qs);
    iconView->setAccessibilityLabel(windowTitle);

    titleLabel = label(KCText(u"window.setup_title"_qs), Frame{}, window_fonts::title);
    introLabel = label(KCText(u"window.setup_intro"_qs), Frame{}, window_fonts::intro);
    languageLabel = label(KCText(u"language.label"_qs), Frame{}, window_fonts::languageLabel);

    languagePicker = window->addPopUpButton(window_fonts::picker);
    languagePicker->setFrame(Frame{});
    languagePicker->setAction([this] { languageChanged(); });
    // Read as "Display language, English, combo box".
    languageLabel->setLabelledControl(*languagePicker);

    screenLabel = label(QString(), Frame{}, window_fonts::permissionLine);
    inputLabel = label(QString(), Frame{}, window_fonts::permissionLine);
    // Each label that shares its row with a control stands level with it: the title with the
    // icon, the language label with the picker's text, a status line with its button's title.
    for (platform::ui::Label* rowLabel : {titleLabel, languageLabel, screenLabel, inputLabel})
        rowLabel->setCenteredVertically(true);
    screenButton = button(KCText(u"permission.screen_allow"_qs), &ConnectApp::requestScreen, {});
    inputButton = button(KCText(u"permission.control_allow"_qs), &ConnectApp::requestInput, {});
    helpLabel = label(KCText(u"permission.help_initial"_qs), Frame{}, window_fonts::help);
    agentLabel = label(QString(), Frame{}, window_fonts::agent);
    findButton = button(KCText(u"action.find_app"_qs), &ConnectApp::revealApp, {});
    checkButton = button(KCText(u"action.check_again"_qs), &ConnectApp::refresh, {});
    setupButton = button(QString(), &ConnectApp::continueSetup, {});
    setupButton->setReturnKeyEquivalent();
    pairingIndicator = window->addProgressIndicator();
    pairingIndicator->setFrame(Frame{});

    applyLocalizedInterface();
    window->center();
}

// A launcher at rest never shows its window: it is built the first time it is shown, and shows
// the state of that moment.
void ConnectApp::buildWindowOnce() {
    if (window)
        return;
    buildWindow();
    renderStatus();
}

// The picker's choice: a language code, or "system".
void ConnectApp::languageChanged() {
    if (!languagePicker)
        return;
    if (const std::optional<QString> value = languagePicker->selectedValue())
        chooseDisplayLanguage(*value);
}

// A window that exists takes the active language; one that does not yet is built in it.
void ConnectApp::relocalizeWindow() {
    if (!window)
        return;
    applyLocalizedInterface();
    renderStatus();
}

const platform::ui::Window* ConnectApp::dialogParent() const {
    return window.get();
}

void ConnectApp::afterWindowDrawn(std::function<void()> work) {
    if (window)
        window->afterFirstFrame(std::move(work));
    else
        platform::dispatch::after(0, std::move(work));
}

platform::ui::Label* ConnectApp::label(const QString& text, platform::ui::Frame frame,
                                       double size) {
    platform::ui::Label* created = window->addLabel(text, size);
    created->setFrame(frame);
    created->setTextAlignedRight(KCIsRTL());
    return created;
}

platform::ui::Button* ConnectApp::button(const QString& title, Action action,
                                         platform::ui::Frame frame) {
    platform::ui::Button* created = window->addButton(title, window_fonts::button);
    created->setAction([this, action] {
        forgetUnrevealedFolder();
        (this->*action)();
    });
    created->setFrame(frame);
    return created;
}

// The folder that no file manager could show is named until the user does something else.
void ConnectApp::forgetUnrevealedFolder() {
    if (unrevealedFolder.isEmpty())
        return;
    unrevealedFolder.clear();
    renderStatus();
}

void ConnectApp::showWindow() {
    // Tells a later launch that this is no longer the first one; a preview leaves no trace.
    // Stored once: every store is a synced write, and links may show the window many times.
    if (!previewOnly && !platform::defaults::boolValue(u"setupWindowPresented"_qs))
        platform::defaults::setValue(u"setupWindowPresented"_qs, true);
    setActivationPolicy(platform::ActivationPolicy::Regular);
    // A link may ask for the window before the launch; it then opens at launch.
    if (launched_)
        buildWindowOnce();
    if (window) {
        layOutPendingWindow();
        window->makeKeyAndOrderFront();
        platform::ui::activateApplication();
        showStatusItem(false);
    }
    refresh();
}

void ConnectApp::closeWindow() {
    if (window)
        window->orderOut();
    if (previewOnly)
        terminateApplication();
    else
        setActivationPolicy(platform::ActivationPolicy::Accessory);
    showStatusItem(true);
}

void ConnectApp::windowWillClose() {
    if (previewOnly)
        terminateApplication();
    else
        setActivationPolicy(platform::ActivationPolicy::Accessory);
    showStatusItem(true);
}

void ConnectApp::prepareAlert(platform::ui::Alert& alert) {
    platform::ui::View content = alert.contentView();
    applyDirectionToView(content);
}
