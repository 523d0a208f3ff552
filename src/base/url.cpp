/*
 * Takes links apart as text and builds a URL from query items. Links are split at their delimiters
 * first and the pieces percent-decoded afterwards, so an escaped delimiter remains data. Temporary
 * text that may hold a secret is tied to guards or released explicitly, and release() does the
 * same for a list of items once its user has finished.
 */
#include "base/url.h"

#include "base/hex.h"
#include "base/secret_text.h"

#include <QStringDecoder>
#include <QUrlQuery>

namespace base::url {

namespace {

// Percent-decoding only ("+" stays "+", as a link's query items are read), and strict: Qt's
// decoder passes a malformed escape through or half-decodes it, which would let "%4k" vanish
// from a secret. A link may carry a secret, so every copy made on the way is overwritten as it
// goes.
std::optional<QString> strictlyDecoded(const QString& component) {
    QByteArray text = component.toUtf8();
    QByteArray bytes;
    const secret_text::ReleasedOnExit releaseText(text), releaseBytes(bytes);
    // Decoding never lengthens the text, so this one reservation suffices and no outgrown buffer
    // is left behind by a reallocation.
    bytes.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            bytes.append(text[at]);
            continue;
        }
        // Both digits must lie inside the text. "%41" gives 4 * 16 + 1 = 65, while "%4" at the end
        // is refused.
        const int high = at + 2 < text.size() ? hexDigitValue(text[at + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[at + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        at += 2;
    }
    // Stateless makes an incomplete sequence at the end, such as a lone "%C3", count as an error
    // instead of being held for a next call.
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

QueryItem queryItem(const QString& part) {
    const qsizetype equals = part.indexOf(u'=');
    QString writtenName = equals < 0 ? part : part.left(equals);
    QString writtenValue = equals < 0 ? QString() : part.mid(equals + 1);
    const secret_text::ReleasedOnExit releaseName(writtenName), releaseValue(writtenValue);
    const std::optional<QString> name = strictlyDecoded(writtenName);
    QueryItem item{name.value_or(writtenName), std::nullopt, !name};
    if (equals >= 0) {
        item.value = strictlyDecoded(writtenValue);
        // A malformed name also voids a well-formed value: "%4k=1" keeps its written name but
        // carries no value.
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
    QString rest = text.mid(colon + 3);
    const secret_text::ReleasedOnExit releaseRest(rest);
    qsizetype end = rest.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    QString authority = rest.left(end);
    // Drops any user information; without an "@" the index is -1 and the whole text stays.
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    const qsizetype port = authority.lastIndexOf(u':');
    // The last colon starts a port unless a bracket closes the authority: "[::1]:80" becomes
    // "[::1]", while "[::1]" is kept whole.
    if (port >= 0 && !authority.endsWith(u']'))
        authority = authority.left(port);
    if (authority.isEmpty())
        return std::nullopt;
    return decoded(authority);
}

QList<QueryItem> queryItems(const QString& link) {
    // The fragment ends the link's query, and a "?" inside the fragment starts none.
    const qsizetype fragment = link.indexOf(u'#');
    const qsizetype end = fragment < 0 ? link.size() : fragment;
    const qsizetype question = QStringView(link).left(end).indexOf(u'?');
    if (question < 0)
        return {};
    QString text = link.mid(question + 1, end - question - 1);
    const secret_text::ReleasedOnExit releaseText(text);
    QList<QueryItem> items;
    // Splitting an empty text would yield one empty part and so a nameless item. Empty parts
    // between two "&" do become such items.
    if (text.isEmpty())
        return items;
    QStringList parts = text.split(u'&');
    for (QString& part : parts) {
        items.append(queryItem(part));
        secret_text::release(part);
    }
    return items;
}

std::optional<std::optional<QString>> firstQueryValue(const QString& link, const QString& name) {
    QList<QueryItem> items = queryItems(link);
    std::optional<std::optional<QString>> found;
    for (const QueryItem& item : items) {
        if (item.name == name) {
            found = item.value;
            break;
        }
    }
    // The value found shares its buffer with its item, so releasing the items leaves that buffer
    // intact for the caller.
    release(items);
    return found;
}

// If the list itself is shared, iterating detaches it and the other holder's text is not
// overwritten.
void release(QList<QueryItem>& items) {
    for (QueryItem& item : items) {
        secret_text::release(item.name);
        if (item.value)
            secret_text::release(*item.value);
    }
    items.clear();
}

QUrl withQuery(const QUrl& base, const QList<QueryItem>& items) {
    QUrlQuery query;
    for (const QueryItem& item : items)
        query.addQueryItem(item.name, item.value.value_or(QString()));
    // Works on a copy: a query already in the base is replaced, not extended, and its other parts
    // stay.
    QUrl link(base);
    link.setQuery(query);
    return link;
}

} // namespace base::url
