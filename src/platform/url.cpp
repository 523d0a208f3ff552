#include "platform/url.h"

#include <QUrlQuery>

namespace platform::url {

namespace {

// Percent-decoding only: "+" stays "+", as a link's query items are read.
QString decoded(const QString& component) {
    return QUrl::fromPercentEncoding(component.toUtf8());
}

} // namespace

QString scheme(const QString& link) {
    const QString& text = link;
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? QString() : text.left(colon);
}

std::optional<QString> host(const QString& link) {
    const QString& text = link;
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || text.mid(colon + 1, 2) != u"//")
        return std::nullopt;
    const QString rest = text.mid(colon + 3);
    qsizetype end = rest.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    QString authority = rest.left(end);
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    const qsizetype port = authority.lastIndexOf(u':');
    if (port >= 0 && !authority.endsWith(u']'))
        authority = authority.left(port);
    if (authority.isEmpty())
        return std::nullopt;
    return decoded(authority);
}

QList<QueryItem> queryItems(const QString& link) {
    QString text = link;
    const qsizetype question = text.indexOf(u'?');
    if (question < 0)
        return {};
    text = text.mid(question + 1);
    text = text.left(text.indexOf(u'#') < 0 ? text.size() : text.indexOf(u'#'));
    QList<QueryItem> items;
    if (text.isEmpty())
        return items;
    for (const QString& part : text.split(u'&')) {
        const qsizetype equals = part.indexOf(u'=');
        if (equals < 0)
            items.append({decoded(part), std::nullopt});
        else
            items.append({decoded(part.left(equals)), decoded(part.mid(equals + 1))});
    }
    return items;
}

std::optional<std::optional<QString>> firstQueryValue(const QString& link, const QString& name) {
    for (const QueryItem& item : queryItems(link)) {
        if (item.name == name)
            return item.value;
    }
    return std::nullopt;
}

QUrl withQuery(const QUrl& base, const QList<QueryItem>& items) {
    QUrlQuery query;
    for (const QueryItem& item : items)
        query.addQueryItem(item.name, item.value.value_or(QString()));
    QUrl link(base);
    link.setQuery(query);
    return link;
}

} // namespace platform::url
