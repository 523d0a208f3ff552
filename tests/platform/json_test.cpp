// The launcher's one JSON reader: exactly RFC 8259 text in UTF-8, whatever reads it (state files,
// catalogs, the probe's answer, the runtime's answer).

#include "base/mini_json.h"
#include "platform/json.h"
#include "status/state_files.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(StrictJson, AcceptsExactlyRfc8259Text) {
    // False stands for two things: text that is no JSON at all, and valid JSON whose top level is
    // no object, such as [] or a lone string.
    struct Case {
        QByteArray text;
        bool object;
    };
    const QList<Case> cases = {
        {R"({"device_id":"D-1"})", true},
        {" \t\r\n{\"a\":[1,-0.5e+2,true,false,null,{}]} \n", true},
        {R"({"a":"\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\"})", true},
        {"{\"a\":\"\xc3\xa9\xf0\x9f\x98\x80\"}", true},
        {R"({"device_id":"\q"})", false},
        {"{\"device_id\":\"a\tb\"}", false},
        {"{\"device_id\":\"a\nb\"}", false},
        {R"({"a":"\ud800"})", false},
        {R"({"a":"\udc00\ud800"})", false},
        {R"({"a":"\ud800\u0041"})", false},
        {R"({"a":"\u12"})", false},
        {"{\"a\":\"\xff\"}", false},
        {"{\"a\":\"\xc0\xaf\"}", false},         // overlong "/"
        {"{\"a\":\"\xed\xa0\x80\"}", false},     // an encoded surrogate
        {"{\"a\":\"\xf4\x90\x80\x80\"}", false}, // beyond U+10FFFF
        {"{\"a\":\"\xe2\x82\"}", false},         // cut short
        {R"({"a":01})", false},
        {R"({"a":1.})", false},
        {R"({"a":.5})", false},
        {R"({"a":+1})", false},
        {R"({"a":1e})", false},
        {R"({"a":NaN})", false},
        {R"({"a":1,})", false},
        {R"({"a" 1})", false},
        {R"({'a':1})", false},
        {R"({"a":1}{})", false},
        {R"({"a":tru})", false},
        {"[]", false},
        {"\"text\"", false},
        {"", false},
        {QByteArray("{\"a\":1}\0", 8), false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(base::json::parseObject(test.text).has_value(), test.object)
            << test.text.toStdString();
    }
}

TEST(StrictJson, ValuesAndDuplicates) {
    const auto object = base::json::parseObject(
        R"({"s":"\u00e9x","n":-12,"big":12345678901234567,"f":2.5,"a":[1,"b"],"o":{"k":null},)"
        R"("d":1,"d":2})");
    // The checks below dereference the result, so the test has to stop here if nothing was parsed.
    ASSERT_TRUE(object);
    EXPECT_EQ(object->value(u"s"_qs).toString(), QString::fromUtf8("\xc3\xa9x"));
    EXPECT_EQ(object->value(u"n"_qs).toInteger(), -12);
    // This odd number lies above 2^53 and has no exact double; a detour through floating point
    // would return 12345678901234568.
    EXPECT_EQ(base::json::integerValue(object->value(u"big"_qs)), 12345678901234567);
    EXPECT_EQ(object->value(u"f"_qs).toDouble(), 2.5);
    EXPECT_EQ(object->value(u"a"_qs).toArray().size(), 2);
    EXPECT_TRUE(object->value(u"o"_qs).toObject().value(u"k"_qs).isNull());
    EXPECT_EQ(object->value(u"d"_qs).toInteger(), 2) << "the last of duplicate names counts";
}

TEST(StrictJson, NestingBeyondTheLimitIsRejectedWithoutExhaustingTheStack) {
    // Deep enough that a parser recursing once per bracket without a limit would overflow the
    // stack and end the whole test program.
    const int deep = 1000000;
    const QByteArray arrays = QByteArray(deep, '[') + QByteArray(deep, ']');
    EXPECT_FALSE(base::minijson::parseValue(arrays.toStdString()));
    const QByteArray objects = "{\"a\":" + QByteArray(deep, '[') + QByteArray(deep, ']') + "}";
    EXPECT_FALSE(base::json::parseObject(objects));
    const int allowed = base::minijson::maximumDepth;
    // The outer object uses one level itself, so one array fewer than the limit reaches exactly
    // the deepest nesting still accepted.
    const QByteArray shallow =
        "{\"a\":" + QByteArray(allowed - 1, '[') + QByteArray(allowed - 1, ']') + "}";
    EXPECT_TRUE(base::json::parseObject(shallow));
}

TEST(StrictJson, IntegersOnlyWithinRange) {
    struct Case {
        QByteArray number;
        // Empty means that the number is valid JSON but gives no integer.
        std::optional<qint64> integer;
    };
    // Plain digits may use the full 64-bit range, and one step beyond either end gives nothing. A
    // number written with a fraction or exponent counts if its value is whole, as 42e2 gives 4200,
    // but 9007199254740992.0, which is 2^53, is the largest such value taken here and
    // 9007199254740994.0 is refused. 1e400 is too large for a double and gives nothing, while
    // 1e-400 shrinks to 0.
    const QList<Case> cases = {
        {"4242", 4242},
        {"4242.0", 4242},
        {"42e2", 4200},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"9007199254740992.0", 9007199254740992},
        {"9007199254740994.0", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"1e400", std::nullopt},
        {"4242.5", std::nullopt},
        {"1e-400", 0},
    };
    for (const Case& test : cases) {
        const auto object = base::json::parseObject("{\"pid\":" + test.number + "}");
        // Range is no matter of grammar: even 1e400 has to parse, and only the conversion to an
        // integer may refuse it.
        ASSERT_TRUE(object) << test.number.toStdString();
        EXPECT_EQ(base::json::integerValue(object->value(u"pid"_qs)), test.integer)
            << test.number.toStdString();
    }
}

TEST(StrictJson, AnOutOfRangePidNamesNoProcess) {
    const double now = 1000.0;
    // The rest of the status stays the same, online and updated at 999 against a present of 1000,
    // so the pid is what varies.
    for (const QByteArray& pid : {QByteArray("1e300"), QByteArray("-1e300"), QByteArray("1e400"),
                                  QByteArray("9223372036854775808")}) {
        const auto status =
            base::json::parseObject(R"({"state":"online","updated_at":999,"pid":)" + pid + "}");
        ASSERT_TRUE(status);
        // These are the values a careless conversion would yield: 1e300 clamped to the largest
        // integer would equal the first receiver and pass for a running process.
        for (const qint64 receiver :
             {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), qint64(0)})
            EXPECT_FALSE(connectionTest(*status, receiver, now)) << pid.toStdString();
    }
}

} // namespace

namespace {

// The cached reading answers as a fresh one would: a file replaced (as the receiver and the
// runtime write theirs), resized, removed or put back is read again.
TEST(CachedJson, AnotherStateOfTheFileIsReadAgain) {
    QTemporaryDir directory;
    const QString path = directory.path() + u"/device.json"_qs;
    // Writes beside the target and renames, so the path gets another file rather than new content
    // in the old one. QFile::rename refuses to overwrite, hence the removal before it; on the
    // first call nothing is there to remove, which the second half of that condition lets pass.
    const auto replace = [&](const QByteArray& content) {
        QFile file(path + u".new"_qs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes; without it the renamed file could still be empty
        // when it is read.
        file.close();
        ASSERT_TRUE(QFile::remove(path) || !QFile::exists(path));
        ASSERT_TRUE(QFile::rename(path + u".new"_qs, path));
    };
    // The marker keeps an unreadable or missing file apart from an object without the name, which
    // would give an empty string.
    const auto device = [&] {
        const auto object = platform::json::readObjectFileCached(path);
        return object ? object->value(u"device_id"_qs).toString() : u"<none>"_qs;
    };
    EXPECT_EQ(device(), u"<none>"_qs);
    replace(R"({"device_id":"A"})");
    EXPECT_EQ(device(), u"A"_qs);
    // Asked again with the file unchanged, the answer has to stay the same.
    EXPECT_EQ(device(), u"A"_qs);
    replace(R"({"device_id":"B"})"); // same size, another inode
    EXPECT_EQ(device(), u"B"_qs);
    // Appending keeps the inode and grows the file from 17 to 19 bytes. Spaces after the object
    // are valid JSON, so the answer remains B.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("  "); // written in place, another size
    file.close();
    EXPECT_EQ(device(), u"B"_qs);
    // A file that no longer parses must displace the earlier good answer, not leave it standing.
    replace("not json");
    EXPECT_EQ(device(), u"<none>"_qs);
    QFile::remove(path);
    EXPECT_EQ(device(), u"<none>"_qs);
}

} // namespace
