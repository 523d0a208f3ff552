#pragma once
// The parts of a link exactly as written: scheme, host and decoded query items in order.
// Links are kept as their text: QUrl lower-cases schemes and hosts, and the launcher must tell
// "pair" from "Pair".

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace base::url {

struct QueryItem {
    QString name;                 // as written when it holds a malformed escape
    std::optional<QString> value; // none for an item without "=", or a malformed value
    // A percent sign not followed by two hexadecimal digits, or escapes that decode to no UTF-8
    // text, in the name or the value: such an item carries no usable value.
    bool malformed = false;
};

QString scheme(const QString& link);
// None when the link has no host (for instance "kestrova-connect:pair" without the slashes).
std::optional<QString> host(const QString& link);
// The items of the query: the text after the first "?" that stands before any "#".
QList<QueryItem> queryItems(const QString& link);
// The first item with this exact name: none when there is no such item; an empty optional inside
// when that item has no (usable) value.
std::optional<std::optional<QString>> firstQueryValue(const QString& link, const QString& name);

// Overwrites the items' text as they are let go (a link's items may hold a secret) and empties
// the list.
void release(QList<QueryItem>& items);

// The base URL with its query replaced by the items, in order, percent-encoded.
QUrl withQuery(const QUrl& base, const QList<QueryItem>& items);

} // namespace base::url
