// The reader of the phrase models that Japanese and Chinese labels wrap by, which the launcher
// reads from its bundle, and the segmenter that uses them. For any file content: a model is read
// or refused, never half; a model read from disk splits texts as the same bytes in memory do;
// phrase starts rise strictly inside the text; and joining a phrase's characters adds nothing but
// word joiners, never between the halves of a character.

#include "base/phrase_breaks.h"
#include "fuzz_support.h"
#include "platform/phrase_file.h"

using namespace base;

namespace {

const QStringList& sampleTexts() {
    static const QStringList texts = {
        u"今日は天気です。"_qs,
        u"当桌面环境询问时，请允许 Kestrova Remote MCP 共享屏幕。"_qs,
        u"𠮷野家のか\u3099き a\u200bb\u2060c"_qs,
        u"x"_qs,
        QString(),
    };
    return texts;
}

void checkStarts(const QString& text, const QList<qsizetype>& starts) {
    qsizetype previous = 0;
    for (const qsizetype start : starts) {
        KC_FUZZ_CHECK(start > previous && start < text.size());
        previous = start;
    }
}

void checkJoined(const QString& text, const QList<qsizetype>& starts) {
    const QString joined = joinPhrases(text, starts);
    KC_FUZZ_CHECK(withoutPhraseJoiners(joined) == withoutPhraseJoiners(text));
    if (text.contains(QChar(0x2060)))
        return;
    for (qsizetype i = 1; i < joined.size(); ++i) {
        if (joined.at(i) == QChar(0x2060))
            KC_FUZZ_CHECK(!joined.at(i - 1).isHighSurrogate() && i + 1 < joined.size() &&
                          !joined.at(i + 1).isLowSurrogate());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = kcfuzz::bytes(data, size);
    const std::optional<PhraseModel> model = PhraseModel::fromJson(bytes);
    const QString path = kcfuzz::scratchDirectory() + u"/model.json"_qs;
    kcfuzz::writeFile(path, bytes);
    const std::optional<PhraseModel> fromDisk = platform::readPhraseModel(path);
    KC_FUZZ_CHECK(model.has_value() == fromDisk.has_value());

    // A refused model leaves the texts to one that always splits, so the joiner is exercised.
    static const PhraseModel everywhere = *PhraseModel::fromJson(R"({"UW1": {"@": -1}})");
    const PhraseModel& used = model ? *model : everywhere;
    QStringList texts = sampleTexts();
    // The input as a text too, no longer than a label's: a whole model as a text would only slow
    // the run down.
    texts.append(QString::fromUtf8(bytes.left(512)));
    for (const QString& text : texts) {
        const QList<qsizetype> starts = used.phraseStarts(text);
        checkStarts(text, starts);
        if (fromDisk)
            KC_FUZZ_CHECK(fromDisk->phraseStarts(text) == starts);
        checkJoined(text, starts);
    }
    return 0;
}
