#include "platform/defaults.h"

#include "platform/bundle.h"
#include "platform/environment.h"
#include "platform/files.h"

#include <QSettings>

namespace platform::defaults {
namespace {

// A fresh QSettings for every access: sync() re-reads the file when another process changed it.
struct Store {
    QSettings settings{filePath(), QSettings::IniFormat};
    Store() { settings.sync(); }
};

// A FIFO or a device in place of the file would block every lookup: such a store is left
// alone and reads as empty.
bool usable() {
    return !files::isPresentButNotRegular(filePath());
}

} // namespace

QString filePath() {
    const auto& identifier = Bundle::main().identifier;
    const QString name =
        identifier && !identifier->isEmpty() ? *identifier : QStringLiteral("kestrova-connect");
    return environment::configHome() + u'/' + name + u".conf"_qs;
}

QVariant value(const QString& key) {
    if (!usable())
        return {};
    Store store;
    return store.settings.value(key);
}

bool boolValue(const QString& key) {
    return value(key).toBool();
}

void setValue(const QString& key, const QVariant& value) {
    if (!usable())
        return;
    Store store;
    store.settings.setValue(key, value);
    store.settings.sync();
}

void remove(const QString& key) {
    if (!usable())
        return;
    Store store;
    store.settings.remove(key);
    store.settings.sync();
}

} // namespace platform::defaults
