// A link's parts as the launcher reads them: scheme and host as written, query items strictly
// percent-decoded, the fragment never part of the query, malformed escapes carrying no value.

#include "base/url.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

using base::url::QueryItem;

std::string show(const std::optional<QString>& text) {
    return text ? "\"" + text->toStdString() + "\"" : "none";
}

TEST(UrlParts, SchemeAndHostAsWritten) {
    struct Case {
        const char* link;
        const char* scheme;
        std::optional<QString> host;
    };
    const QList<Case> cases = {
        {"kestrova-connect://pair?code=1", "kestrova-connect", u"pair"_qs},
        {"Kestrova-Connect://Pair", "Kestrova-Connect", u"Pair"_qs},
        {"kestrova-connect:pair", "kestrova-connect", std::nullopt},
        {"kestrova-connect:/pair", "kestrova-connect", std::nullopt},
        {"kestrova-connect://", "kestrova-connect", std::nullopt},
        {"kestrova-connect://?code=1", "kestrova-connect", std::nullopt},
        {"kestrova-connect://pair/path?x#y", "kestrova-connect", u"pair"_qs},
        {"kestrova-connect://pair#frag", "kestrova-connect", u"pair"_qs},
        {"kestrova-connect://user:secret@pair:8080/x", "kestrova-connect", u"pair"_qs},
        {"kestrova-connect://[::1]/x", "kestrova-connect", u"[::1]"_qs},
        {"kestrova-connect://[::1]:9/x", "kestrova-connect", u"[::1]"_qs},
        {"kestrova-connect://p%61ir", "kestrova-connect", u"pair"_qs},
        // A malformed escape in the host is kept as written: it names no host of ours.
        {"kestrova-connect://pa%4kir", "kestrova-connect", u"pa%4kir"_qs},
        {"no colon at all", "", std::nullopt},
        {"", "", std::nullopt},
        {":", "", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.link);
        const QString link = QString::fromUtf8(test.link);
        EXPECT_EQ(base::url::scheme(link), QString::fromUtf8(test.scheme));
        EXPECT_EQ(show(base::url::host(link)), show(test.host));
    }
}

// Each item shown as name=value, name (no "="), or name!malformed.
QString shown(const QList<QueryItem>& items) {
    QStringList parts;
    for (const QueryItem& item : items) {
        if (item.malformed)
            parts << item.name + u"!malformed"_qs;
        else if (item.value)
            parts << item.name + u'=' + *item.value;
        else
            parts << item.name;
    }
    return parts.join(u" | "_qs);
}

TEST(UrlParts, QueryItemsAreStrictlyPercentDecoded) {
    struct Case {
        const char* link;
        const char* items;
    };
    const QList<Case> cases = {
        {"k://pair", ""},
        {"k://pair?", ""},
        {"k://pair?code=ABC&device=D-1", "code=ABC | device=D-1"},
        {"k://pair?code=", "code="},
        {"k://pair?code", "code"},
        {"k://pair?=x", "=x"},
        {"k://pair?a=1=2", "a=1=2"},
        {"k://pair?&&", " |  | "},
        {"k://pair?code=a%20b", "code=a b"},
        {"k://pair?code=a+b", "code=a+b"},
        {"k://pair?code=%41%6a%4A", "code=AjJ"},
        {"k://pair?co%64e=1", "code=1"},
        {"k://pair?code=%25", "code=%"},
        {"k://pair?code=%26x%3D1", "code=&x=1"},
        {"k://pair?code=%C3%A9", "code=\xc3\xa9"},
        {"k://pair?code=\xc3\xa9", "code=\xc3\xa9"},
        // Malformed escapes: too short, not hexadecimal, or no UTF-8 text once decoded.
        {"k://pair?code=%", "code!malformed"},
        {"k://pair?code=%4", "code!malformed"},
        {"k://pair?code=%4k", "code!malformed"},
        {"k://pair?code=%g1", "code!malformed"},
        {"k://pair?code=ab%", "code!malformed"},
        {"k://pair?code=%C3", "code!malformed"},
        {"k://pair?code=%FF%FE", "code!malformed"},
        {"k://pair?co%4kde=1", "co%4kde!malformed"},
        {"k://pair?co%zz", "co%zz!malformed"},
        {"k://pair?bad=%4k&code=ok", "bad!malformed | code=ok"},
        // The fragment ends the query; a "?" in the fragment starts none.
        {"k://pair?code=1#frag", "code=1"},
        {"k://pair?code=1#a?b=2", "code=1"},
        {"k://pair#frag?code=1", ""},
        {"k://pair?code=%23#x", "code=#"},
        {"k://pair?a=?b", "a=?b"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.link);
        const QList<QueryItem> items = base::url::queryItems(QString::fromUtf8(test.link));
        EXPECT_EQ(shown(items), QString::fromUtf8(test.items));
    }
}

TEST(UrlParts, FirstQueryValueTellsMissingFromEmptyAndMalformed) {
    struct Case {
        const char* link;
        const char* name;
        bool present;
        std::optional<QString> value;
    };
    const QList<Case> cases = {
        {"k://pair?code=1&code=2", "code", true, u"1"_qs},
        {"k://pair?device=D&code=2", "code", true, u"2"_qs},
        {"k://pair?code=", "code", true, u""_qs},
        {"k://pair?code", "code", true, std::nullopt},
        {"k://pair?code=%4k&code=2", "code", true, std::nullopt},
        {"k://pair?Code=1", "code", false, std::nullopt},
        {"k://pair?codes=1", "code", false, std::nullopt},
        {"k://pair#code=1", "code", false, std::nullopt},
        {"k://pair", "code", false, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.link);
        const auto found =
            base::url::firstQueryValue(QString::fromUtf8(test.link), QString::fromUtf8(test.name));
        ASSERT_EQ(found.has_value(), test.present);
        if (found) {
            EXPECT_EQ(show(*found), show(test.value));
        }
    }
}

TEST(UrlParts, ReleaseEmptiesTheItems) {
    QList<QueryItem> items = base::url::queryItems(u"k://pair?code=secret&x"_qs);
    ASSERT_EQ(items.size(), 2);
    base::url::release(items);
    EXPECT_TRUE(items.isEmpty());
}

TEST(UrlParts, WithQueryEncodesTheItemsInOrderAndReadsBack) {
    const QList<QueryItem> items = {
        {u"b"_qs, u"a b&c=d#e"_qs}, {u"a"_qs, u"\u00e9%"_qs}, {u"flag"_qs, std::nullopt}};
    const QUrl link = base::url::withQuery(QUrl(u"https://example.test/setup?old=1#top"_qs), items);
    EXPECT_EQ(link.host(), u"example.test"_qs);
    EXPECT_EQ(link.path(), u"/setup"_qs);
    EXPECT_EQ(link.fragment(), u"top"_qs);
    // An item with no value is written as its bare name.
    const QString encoded = link.toString(QUrl::FullyEncoded);
    EXPECT_FALSE(encoded.contains(u"old=1"_qs)) << encoded.toStdString();
    EXPECT_EQ(shown(base::url::queryItems(encoded)), u"b=a b&c=d#e | a=\u00e9% | flag"_qs)
        << encoded.toStdString();
}

} // namespace
