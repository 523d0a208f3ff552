#include "base/phrase_breaks.h"

#include "base/json.h"

#include <QJsonObject>
#include <QStringView>
#include <algorithm>

namespace base {
namespace {

constexpr QChar wordJoiner = QChar(0x2060);
constexpr qint64 largestScore = 1'000'000'000;

// A feature group: the characters it looks at, as a range of offsets from the place between
// text[place - 1] and text[place]. UW: one character, BW: two, TW: three.
struct Feature {
    const char16_t* name;
    int from;
    int to;
};

constexpr std::array<Feature, 13> features = {{
    {u"UW1", -3, -2},
    {u"UW2", -2, -1},
    {u"UW3", -1, 0},
    {u"UW4", 0, 1},
    {u"UW5", 1, 2},
    {u"UW6", 2, 3},
    {u"BW1", -2, 0},
    {u"BW2", -1, 1},
    {u"BW3", 0, 2},
    {u"TW1", -3, 0},
    {u"TW2", -2, 1},
    {u"TW3", -1, 2},
    {u"TW4", 0, 3},
}};

std::optional<int> featureIndex(const QString& name) {
    for (int i = 0; i < int(features.size()); ++i) {
        if (name == QStringView(features[i].name))
            return i;
    }
    return std::nullopt;
}

// The characters from..to around the place, cut at the ends of the text: near an end a feature
// sees fewer characters (or none), which is how the models were trained.
QString around(const QString& text, qsizetype place, const Feature& feature) {
    const qsizetype from = std::clamp<qsizetype>(place + feature.from, 0, text.size());
    const qsizetype to = std::clamp<qsizetype>(place + feature.to, 0, text.size());
    return text.mid(from, to - from);
}

std::optional<QHash<QString, qint64>> scoresOf(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    QHash<QString, qint64> scores;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<qint64> score = json::integerValue(it.value());
        if (it.key().isEmpty() || !score || *score < -largestScore || *score > largestScore)
            return std::nullopt;
        scores.insert(it.key(), *score);
    }
    return scores;
}

bool isFormatCharacter(QChar c) {
    return c.category() == QChar::Other_Format;
}

// Whether a word joiner may stand between text[i - 1] and text[i] without splitting a character
// or changing what a space or a format character does.
bool mayJoinAt(const QString& text, qsizetype i) {
    const QChar before = text.at(i - 1);
    const QChar after = text.at(i);
    if (before.isSpace() || after.isSpace())
        return false;
    if (after.isLowSurrogate() || isFormatCharacter(before) || isFormatCharacter(after))
        return false;
    return !after.isMark();
}

} // namespace

std::optional<PhraseModel> PhraseModel::fromObject(const QJsonObject& document) {
    PhraseModel model;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const std::optional<int> index = featureIndex(it.key());
        std::optional<QHash<QString, qint64>> scores = scoresOf(it.value());
        if (!index || !scores)
            return std::nullopt;
        for (const qint64 score : std::as_const(*scores))
            model.total_ += score;
        model.groups_[*index] = std::move(*scores);
    }
    return model;
}

std::optional<PhraseModel> PhraseModel::fromJson(const QByteArray& json) {
    const std::optional<QJsonObject> document = json::parseObject(json);
    return document ? fromObject(*document) : std::nullopt;
}

QList<qsizetype> PhraseModel::phraseStarts(const QString& text) const {
    QList<qsizetype> starts;
    for (qsizetype place = 1; place < text.size(); ++place) {
        qint64 score = 0;
        for (int i = 0; i < groupCount; ++i) {
            if (!groups_[i].isEmpty())
                score += groups_[i].value(around(text, place, features[i]));
        }
        // Above half the total: the comparison the model's scores were trained for, in integers.
        if (2 * score > total_)
            starts.append(place);
    }
    return starts;
}

QString joinPhrases(const QString& text, const QList<qsizetype>& phraseStarts) {
    QString joined;
    joined.reserve(text.size() * 2);
    auto nextStart = phraseStarts.begin();
    for (qsizetype i = 0; i < text.size(); ++i) {
        while (nextStart != phraseStarts.end() && *nextStart < i)
            ++nextStart;
        const bool startsPhrase = nextStart != phraseStarts.end() && *nextStart == i;
        if (i > 0 && !startsPhrase && mayJoinAt(text, i))
            joined.append(wordJoiner);
        joined.append(text.at(i));
    }
    return joined;
}

QString withoutPhraseJoiners(const QString& text) {
    QString plain = text;
    plain.remove(wordJoiner);
    return plain;
}

} // namespace base
