// The completeness report of a catalog file, which --localization-check prints for catalogs that
// translators edit by hand. For any file content the report must describe it: every English key
// is missing, invalid or usable, extra names are exactly the file's other names, each list is
// sorted by UTF-8 bytes, and the report read from disk is the one of the same bytes in memory.

#include "fuzz_support.h"
#include "localization/catalog.h"
#include "platform/json.h"

#include <QJsonArray>
#include <QSet>

using namespace base;

namespace {

const QString code = u"de"_qs;

QStringList strings(const QJsonValue& value) {
    KC_FUZZ_CHECK(value.isArray());
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        KC_FUZZ_CHECK(element.isString());
        list.append(element.toString());
    }
    return list;
}

void checkSortedAndUnique(const QStringList& list) {
    QByteArray previous;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QByteArray current = list.at(i).toUtf8();
        if (i > 0)
            KC_FUZZ_CHECK(previous < current);
        previous = std::move(current);
    }
}

const QSet<QString>& englishKeys() {
    static const QSet<QString> keys(KCEnglishKeys().begin(), KCEnglishKeys().end());
    return keys;
}

bool usable(const QJsonValue& value) {
    return value.isString() && !value.toString().trimmed().isEmpty();
}

void checkReport(const QJsonObject& report, const std::optional<QJsonObject>& file) {
    KC_FUZZ_CHECK(report.value(u"locale") == code);
    const QStringList missing = strings(report.value(u"missing"));
    const QStringList extra = strings(report.value(u"extra"));
    const QStringList invalid = strings(report.value(u"invalid"));
    checkSortedAndUnique(missing);
    checkSortedAndUnique(extra);
    checkSortedAndUnique(invalid);

    const QSet<QString>& english = englishKeys();
    const QSet<QString> missingSet(missing.begin(), missing.end());
    const QSet<QString> invalidSet(invalid.begin(), invalid.end());
    const QSet<QString> extraSet(extra.begin(), extra.end());
    for (const QString& key : english) {
        const bool isMissing = missingSet.contains(key);
        const bool isInvalid = invalidSet.contains(key);
        KC_FUZZ_CHECK(!(isMissing && isInvalid));
        KC_FUZZ_CHECK(isMissing == (!file || !file->contains(key)));
        if (!isMissing)
            KC_FUZZ_CHECK(isInvalid == !usable(file->value(key)));
    }
    KC_FUZZ_CHECK(QSet<QString>(missingSet).subtract(english).isEmpty());
    KC_FUZZ_CHECK(QSet<QString>(invalidSet).subtract(english).isEmpty());
    QSet<QString> others;
    if (file) {
        for (const QString& name : file->keys()) {
            if (!english.contains(name))
                others.insert(name);
        }
    }
    KC_FUZZ_CHECK(extraSet == others);

    const bool complete = file && missing.isEmpty() && extra.isEmpty() && invalid.isEmpty();
    KC_FUZZ_CHECK(report.value(u"complete") == QJsonValue(complete ? 1 : 0));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KCLocaleDirectoryOverride = kcfuzz::scratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = kcfuzz::bytes(data, size);
    const std::optional<QJsonObject> file = json::parseObject(bytes);
    const QJsonObject report = KCCatalogReportOf(code, file);
    checkReport(report, file);

    kcfuzz::writeFile(KCLocaleDirectory() + u'/' + code + u".json"_qs, bytes);
    KC_FUZZ_CHECK(KCCatalogReport(code) == report);
    return 0;
}
