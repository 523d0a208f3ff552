// Links reach the launcher from any web page, so their reading must hold for every text: the
// scheme is the text before the first colon, a host only follows "scheme://", the fragment adds
// no query items, and the first value of a name is the one queryItems lists first.

#include "base/url.h"
#include "fuzz_support.h"

#include <QSet>
#include <algorithm>

using namespace base;

namespace {

// Names the launcher looks up, plus one that never occurs in its links.
const QStringList& lookedUpNames() {
    static const QStringList names = {u"pair"_qs, u"code"_qs, u"secret"_qs,
                                      u"lang"_qs, u"step"_qs, u"unused-name"_qs};
    return names;
}

// Every lookup walks the whole query, so only the first names are looked up: enough for the
// repeated and empty names the fuzzer makes, without making long queries quadratic.
constexpr qsizetype namesLookedUp = 16;

void checkFirstValues(const QString& link, const QList<url::QueryItem>& items) {
    QSet<QString> seen;
    for (const url::QueryItem& item : items) {
        if (seen.size() == namesLookedUp)
            break;
        if (seen.contains(item.name))
            continue;
        seen.insert(item.name);
        const auto first = url::firstQueryValue(link, item.name);
        KC_FUZZ_CHECK(first.has_value());
        KC_FUZZ_CHECK(*first == item.value);
    }
    for (const QString& name : lookedUpNames()) {
        const bool present = std::any_of(items.begin(), items.end(),
                                         [&](const auto& item) { return item.name == name; });
        if (!present)
            KC_FUZZ_CHECK(!url::firstQueryValue(link, name).has_value());
    }
}

bool sameItems(const QList<url::QueryItem>& a, const QList<url::QueryItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.name == y.name && x.value == y.value;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString link = QString::fromUtf8(kcfuzz::bytes(data, size));

    const QString scheme = url::scheme(link);
    KC_FUZZ_CHECK(!scheme.contains(u':'));
    if (link.contains(u':'))
        KC_FUZZ_CHECK(link.startsWith(scheme + u':'));
    else
        KC_FUZZ_CHECK(scheme.isEmpty());

    if (url::host(link))
        KC_FUZZ_CHECK(link.startsWith(scheme + u"://"_qs));

    const QList<url::QueryItem> items = url::queryItems(link);
    if (!link.contains(u'?'))
        KC_FUZZ_CHECK(items.isEmpty());
    // The fragment is the page's business: nothing in it is a query item.
    if (const qsizetype fragment = link.indexOf(u'#'); fragment >= 0)
        KC_FUZZ_CHECK(sameItems(items, url::queryItems(link.left(fragment))));
    checkFirstValues(link, items);
    return 0;
}
