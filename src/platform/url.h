#pragma once
// The parts of a link exactly as written: scheme, host and decoded query items in order.
// Links are kept as their text: QUrl lower-cases schemes and hosts, and the launcher must tell
// "pair" from "Pair".

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace platform::url {

struct QueryItem {
    QString name;
    std::optional<QString> value; // none for an item without "="
};

QString scheme(const QString& link);
// None when the link has no host (for instance "kestrova-connect:pair" without the slashes).
std::optional<QString> host(const QString& link);
QList<QueryItem> queryItems(const QString& link);
// The first item with this exact name: none when there is no such item; an empty optional inside
// when that item has no value.
std::optional<std::optional<QString>> firstQueryValue(const QString& link, const QString& name);

// The base URL with its query replaced by the items, in order, percent-encoded.
QUrl withQuery(const QUrl& base, const QList<QueryItem>& items);

} // namespace platform::url
