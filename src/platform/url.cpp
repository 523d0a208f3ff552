/*
 * Takes links apart as plain text and puts a query onto a QUrl. scheme and host cut at the
 * delimiters, while queryItems drops the fragment, splits the query at "&" and has queryItem
 * decode each part; firstQueryValue searches that list. Decoding goes through strictlyDecoded,
 * which fails as a whole rather than return a partly decoded text.
 */
#include "platform/url.h"

#include "platform/hex.h"

#include <QStringDecoder>
#include <QUrlQuery>

namespace platform::url {

namespace {

// Percent-decoding only ("+" stays "+", as a link's query items are read), and strict: Qt's
// decoder passes a malformed escape through or half-decodes it, which would let "%4k" vanish
// from a secret.
std::optional<QString> strictlyDecoded(const QString& component) {
    const QByteArray text = component.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            bytes.append(text[at]);
            continue;
        }
        // Both digits must exist, so "%4" at the end fails like "%4k". For "%41" the digits 4 and
        // 1 give 4 * 16 + 1 = 65, the letter A.
        const int high = at + 2 < text.size() ? hexDigitValue(text[at + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[at + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        at += 2;
    }
    // Bytes are decoded together because one character may span several escapes. Stateless makes a
    // sequence cut off at the end, such as a lone "%C3", an error instead of input awaiting more.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

// The host is compared as written; a malformed escape there names no host of the launcher's.
QString decoded(const QString& component) {
    return strictlyDecoded(component).value_or(component);
}

// Only the first "=" divides, so "a=b=c" has the value "b=c". When the name or the value fails to
// decode, the item stays in the list but carries no value.
QueryItem queryItem(const QString& part) {
    const qsizetype equals = part.indexOf(u'=');
    const QString writtenName = equals < 0 ? part : part.left(equals);
    const std::optional<QString> name = strictlyDecoded(writtenName);
    QueryItem item{name.value_or(writtenName), std::nullopt, !name};
    if (equals >= 0) {
        item.value = strictlyDecoded(part.mid(equals + 1));
        item.malformed = item.malformed || !item.value;
        if (item.malformed)
            item.value.reset();
    }
    return item;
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
    // Everything up to the last "@" is user information. Without one, -1 + 1 keeps the whole text.
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    const qsizetype port = authority.lastIndexOf(u':');
    // A closing bracket at the end means the last colon belongs to an IPv6 address: "[::1]" stays
    // whole, "[::1]:80" loses ":80".
    if (port >= 0 && !authority.endsWith(u']'))
        authority = authority.left(port);
    if (authority.isEmpty())
        return std::nullopt;
    return decoded(authority);
}

QList<QueryItem> queryItems(const QString& link) {
    // The fragment ends the link's query, and a "?" inside the fragment starts none.
    const QString beforeFragment =
        link.left(link.indexOf(u'#') < 0 ? link.size() : link.indexOf(u'#'));
    const qsizetype question = beforeFragment.indexOf(u'?');
    if (question < 0)
        return {};
    const QString text = beforeFragment.mid(question + 1);
    QList<QueryItem> items;
    // Splitting an empty text would yield one item with an empty name.
    if (text.isEmpty())
        return items;
    for (const QString& part : text.split(u'&'))
        items.append(queryItem(part));
    return items;
}

std::optional<std::optional<QString>> firstQueryValue(const QString& link, const QString& name) {
    for (const QueryItem& item : queryItems(link)) {
        // The first match decides even without a value: it is returned as an empty optional inside
        // a filled one, and later duplicates are not looked at.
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
