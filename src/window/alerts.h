#pragma once
// The launcher's alerts: catalog texts, buttons in order with the first as default, the current
// writing direction, run modally until answered.

#include <QString>
#include <QStringList>

class ConnectApp;

// Returns the answer: 1000 for the first button, 1001 for the second, and so on.
int runCatalogAlert(ConnectApp& app, const QString& messageKey, const QString& informativeKey,
                    const QStringList& buttonKeys);
