// The phrase segmenter by which Japanese and Chinese lines wrap, with the models the bundle ships.

#include "base/phrase_breaks.h"
#include "platform/phrase_file.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using base::PhraseModel;
using platform::readPhraseModel;

PhraseModel shippedModel(const QString& name) {
    const std::optional<PhraseModel> model =
        readPhraseModel(QStringLiteral(KC_SOURCE_DIR "/resources/Phrases/") + name);
    EXPECT_TRUE(model) << name.toStdString();
    return model.value_or(*PhraseModel::fromJson("{}"));
}

QStringList phrasesOf(const PhraseModel& model, const QString& text) {
    QStringList phrases;
    qsizetype from = 0;
    for (const qsizetype start : model.phraseStarts(text)) {
        phrases.append(text.mid(from, start - from));
        from = start;
    }
    if (from < text.size())
        phrases.append(text.mid(from));
    return phrases;
}

// The first three are the examples of BudouX's own README with their documented phrases; the
// others are texts of the window, as BudouX 0.9.2 splits them with the same models.
TEST(PhraseBreaks, KnownSentencesSplitAsTheModelsWereTrained) {
    struct Case {
        const char* model;
        QString text;
        QStringList phrases;
    };
    const Case cases[] = {
        {"ja.json", u"今日は天気です。"_qs, {u"今日は"_qs, u"天気です。"_qs}},
        {"zh-hans.json", u"是今天的天气。"_qs, {u"是"_qs, u"今天"_qs, u"的"_qs, u"天气。"_qs}},
        {"zh-hant.json", u"是今天的天氣。"_qs, {u"是"_qs, u"今天"_qs, u"的"_qs, u"天氣。"_qs}},
        {"ja.json",
         u"このウィンドウは自動で更新されます。"_qs,
         {u"この"_qs, u"ウィンドウは"_qs, u"自動で"_qs, u"更新されます。"_qs}},
        {"ja.json",
         u"デスクトップが承認を求めることがあります。"_qs,
         {u"デスクトップが"_qs, u"承認を"_qs, u"求める"_qs, u"ことがあります。"_qs}},
        {"zh-hant.json",
         u"此桌面環境無法記住螢幕分享或控制的核准。"_qs,
         {u"此"_qs, u"桌面"_qs, u"環境"_qs, u"無法"_qs, u"記住"_qs, u"螢"_qs, u"幕"_qs, u"分享"_qs,
          u"或"_qs, u"控制"_qs, u"的"_qs, u"核准。"_qs}},
    };
    for (const Case& test : cases) {
        const PhraseModel model = shippedModel(QString::fromLatin1(test.model));
        EXPECT_EQ(phrasesOf(model, test.text), test.phrases)
            << test.model << " " << test.text.toStdString();
    }
}

// BudouX's README example of a model of one's own: "a" scores enough to begin a phrase.
TEST(PhraseBreaks, AFeatureAboveHalfTheTotalBeginsAPhrase) {
    const std::optional<PhraseModel> model = PhraseModel::fromJson(R"({"UW4": {"a": 133}})");
    ASSERT_TRUE(model);
    EXPECT_EQ(phrasesOf(*model, u"xyzabc"_qs), (QStringList{u"xyz"_qs, u"abc"_qs}));
    // Exactly half the total is not above it.
    const std::optional<PhraseModel> even =
        PhraseModel::fromJson(R"({"UW4": {"a": 100}, "UW3": {"q": 100}})");
    ASSERT_TRUE(even);
    EXPECT_EQ(phrasesOf(*even, u"xyzabc"_qs), QStringList{u"xyzabc"_qs});
    EXPECT_TRUE(model->phraseStarts(QString()).isEmpty());
    EXPECT_TRUE(model->phraseStarts(u"a"_qs).isEmpty()) << "no place before the first character";
}

TEST(PhraseBreaks, OnlyModelsOfTheKnownFormAreRead) {
    const char* const rejected[] = {
        R"([])",
        R"({"UW7": {"a": 1}})",
        R"({"UW1": []})",
        R"({"UW1": {"a": "1"}})",
        R"({"UW1": {"a": 1.5}})",
        R"({"UW1": {"": 1}})",
        R"({"UW1": {"a": 1000000001}})",
        R"({"UW1": {"a": true}})",
        "{\"UW1\": {\"a\": 1}",
    };
    for (const char* json : rejected)
        EXPECT_FALSE(PhraseModel::fromJson(json)) << json;
    EXPECT_TRUE(PhraseModel::fromJson(R"({"TW4": {"abc": -1000000000}, "BW2": {}})"));
    EXPECT_FALSE(readPhraseModel(u"/nonexistent/ja.json"_qs));
}

// "|" stands for the word joiner in the expected texts.
TEST(PhraseBreaks, JoinersHoldPhrasesTogetherButLeaveSpacesAndCharactersWhole) {
    struct Case {
        QString text;
        QList<qsizetype> starts;
        QString joined;
    };
    const Case cases[] = {
        {u"今日は天気です。"_qs, {3}, u"今|日|は天|気|で|す|。"_qs},
        {u"允许 MCP 共享"_qs, {5, 7}, u"允|许 M|CP 共|享"_qs},
        // A character outside the basic plane, a combining mark and a format character.
        {u"𠮷野家"_qs, {}, u"𠮷|野|家"_qs},
        {u"か\u3099き"_qs, {}, u"か\u3099|き"_qs},
        {u"a\u200bb"_qs, {}, u"a\u200bb"_qs},
        {QString(), {}, QString()},
    };
    for (const Case& test : cases) {
        const QString joined = base::joinPhrases(test.text, test.starts);
        EXPECT_EQ(joined, QString(test.joined).replace(u'|', QChar(0x2060)))
            << test.text.toStdString();
        EXPECT_EQ(base::withoutPhraseJoiners(joined), test.text);
    }
}

} // namespace
