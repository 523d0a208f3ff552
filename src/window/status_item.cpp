// The tray entry: while the window is closed it tells the state in its tooltip, opens the window
// on a click, and quits exactly as SIGTERM does.

#include "platform/ui/status_item.h"
#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/ui/window.h"

namespace {

// "Quit" in each display language: a menu of the desktop's, not a text of the setup window.
QString quitTitle() {
    static const QHash<QString, QString> titles = {
        {u"ar"_qs, u"إنهاء"_qs},     {u"bn"_qs, u"প্রস্থান"_qs},    {u"cs"_qs, u"Ukončit"_qs},
        {u"da"_qs, u"Afslut"_qs},    {u"de"_qs, u"Beenden"_qs},   {u"el"_qs, u"Έξοδος"_qs},
        {u"en"_qs, u"Quit"_qs},      {u"es"_qs, u"Salir"_qs},     {u"fa"_qs, u"خروج"_qs},
        {u"fi"_qs, u"Lopeta"_qs},    {u"fr"_qs, u"Quitter"_qs},   {u"he"_qs, u"יציאה"_qs},
        {u"hi"_qs, u"बंद करें"_qs},     {u"id"_qs, u"Keluar"_qs},    {u"it"_qs, u"Esci"_qs},
        {u"ja"_qs, u"終了"_qs},      {u"ko"_qs, u"종료"_qs},      {u"ms"_qs, u"Keluar"_qs},
        {u"nl"_qs, u"Afsluiten"_qs}, {u"no"_qs, u"Avslutt"_qs},   {u"pl"_qs, u"Zakończ"_qs},
        {u"pt"_qs, u"Sair"_qs},      {u"ro"_qs, u"Ieșire"_qs},    {u"ru"_qs, u"Выйти"_qs},
        {u"sv"_qs, u"Avsluta"_qs},   {u"th"_qs, u"ออก"_qs},       {u"tr"_qs, u"Çık"_qs},
        {u"uk"_qs, u"Вийти"_qs},     {u"ur"_qs, u"بند کریں"_qs},  {u"vi"_qs, u"Thoát"_qs},
        {u"zh-Hans"_qs, u"退出"_qs}, {u"zh-Hant"_qs, u"結束"_qs},
    };
    return titles.value(KCResolvedLanguage, u"Quit"_qs);
}

} // namespace

void ConnectApp::setUpStatusItem() {
    if (previewOnly || statusItem_)
        return;
    WeakConnectApp weakSelf(this);
    statusItem_ = std::make_unique<platform::ui::StatusItem>(
        platform::Bundle::main().resourcesPath + u"/Icons/AppIcon-64.png"_qs,
        platform::ui::StatusItem::Actions{[weakSelf] {
                                              if (weakSelf)
                                                  weakSelf->showWindow();
                                          },
                                          [weakSelf] {
                                              // The same path as SIGTERM: the orderly shutdown,
                                              // then the end with status 0.
                                              if (weakSelf)
                                                  weakSelf->shutdown();
                                              if (auto* application =
                                                      platform::Application::shared())
                                                  application->terminate();
                                          }});
    showStatusItem(!window || !window->isVisible());
}

void ConnectApp::showStatusItem(bool visible) {
    if (!statusItem_)
        return;
    statusItem_->setMenuTitles(u"Kestrova Connect"_qs, quitTitle());
    statusItem_->setVisible(visible);
}
