/*
 * Builds a modal alert from catalog keys, looked up at the moment of the call; buttons are added
 * in list order, which decides the number each returns, and prepareAlert runs last before
 * presenting.
 */
#include "window/alerts.h"

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "platform/ui/alert.h"

int runCatalogAlert(ConnectApp& app, const QString& messageKey, const QString& informativeKey,
                    const QStringList& buttonKeys) {
    platform::ui::Alert alert;
    alert.setTitle(u"Kestrova Connect"_qs);
    alert.setMessageText(KCText(messageKey));
    alert.setInformativeText(KCText(informativeKey));
    for (const QString& key : buttonKeys)
        alert.addButton(KCText(key));
    app.prepareAlert(alert);
    return platform::ui::alertPresenter().present(alert);
}
