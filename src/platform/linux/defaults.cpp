#include "platform/defaults.h"

#include "platform/bundle.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/linux/small_file.h"

#include <QFile>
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

// The values as last read, with the identity of the file they were read from: a lookup reads
// the file again only when another state of it stands there.
struct Reading {
    QString path;
    files::FileIdentity identity;
    QVariantMap values;
};

Reading& lastReading() {
    static Reading reading;
    return reading;
}

// None when something other than a regular file stands there.
const QVariantMap* currentValues() {
    const QString path = filePath();
    const files::FileIdentity identity = files::identify(QFile::encodeName(path).constData());
    if (identity.exists && !identity.regularFile)
        return nullptr;
    Reading& reading = lastReading();
    if (reading.path == path && reading.identity == identity)
        return &reading.values;
    Store store;
    QVariantMap values;
    for (const QString& key : store.settings.allKeys())
        values.insert(key, store.settings.value(key));
    reading = {path, identity, values};
    return &reading.values;
}

} // namespace

QString filePath() {
    const auto& identifier = Bundle::main().identifier;
    const QString name =
        identifier && !identifier->isEmpty() ? *identifier : QStringLiteral("kestrova-connect");
    return environment::configHome() + u'/' + name + u".conf"_qs;
}

QVariant value(const QString& key) {
    const QVariantMap* values = currentValues();
    return values ? values->value(key) : QVariant();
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
    lastReading() = {};
}

void remove(const QString& key) {
    if (!usable())
        return;
    Store store;
    store.settings.remove(key);
    store.settings.sync();
    lastReading() = {};
}

} // namespace platform::defaults
