#pragma once
// Where Japanese and Chinese text may wrap: between phrases, as a reader would break it, never
// inside a word. Qt breaks between any two Chinese characters or kana; a phrase model tells which
// of those places begin a new phrase.
//
// The models are BudouX's (resources/Phrases, Apache-2.0): feature groups of one to three
// characters around each place in the text, each with an integer score. A place begins a phrase
// when the scores of the features found around it add up to more than half the total of all
// scores of the model. OS-neutral; QtCore only.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace base {

class PhraseModel {
  public:
    // The model of a JSON document: an object whose names are among the thirteen feature groups
    // (UW1…UW6, BW1…BW3, TW1…TW4) and whose values are objects of non-empty strings to integers
    // within ±10^9. None for anything else.
    static std::optional<PhraseModel> fromJson(const QByteArray& json);
    // The same, from a parsed document (platform/phrase_file.h reads one from a file).
    static std::optional<PhraseModel> fromObject(const QJsonObject& document);

    // The UTF-16 offsets, ascending and strictly between 0 and the text's length, at which a new
    // phrase begins.
    QList<qsizetype> phraseStarts(const QString& text) const;

  private:
    static constexpr int groupCount = 13;
    std::array<QHash<QString, qint64>, groupCount> groups_;
    qint64 total_ = 0;
};

// The text with U+2060 WORD JOINER between every two characters of a phrase, so that a line
// breaker leaves phrases whole: it may then break only at a phrase start (where the line
// breaker's own rules allow it: never before closing punctuation such as 。、」, never after an
// opening one) or at white space, which stays a place to break as in any other text. Nothing is
// put inside a surrogate pair, before a combining mark or next to a format character.
QString joinPhrases(const QString& text, const QList<qsizetype>& phraseStarts);

// The text without what joinPhrases put in: the characters a reader sees.
QString withoutPhraseJoiners(const QString& text);

} // namespace base
