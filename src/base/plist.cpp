/*
 * Streams through an XML property list for one string in its top-level dictionary, without
 * building a tree. The walk remembers the latest key and judges the element after it, and
 * plistTopLevelString() drops the result if the reader has met an error.
 */
#include "base/plist.h"

#include <QXmlStreamReader>

namespace base {
namespace {

// Walks the top-level dictionary of the property list: <plist><dict><key/><value/>...</dict>.
std::optional<QString> findTopLevelString(QXmlStreamReader& xml, const QString& key) {
    int depth = 0;
    bool inTopDict = false;
    QString pendingKey;
    bool havePendingKey = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto name = xml.name();
            if (depth == 2 && name == u"dict") {
                inTopDict = true;
            } else if (inTopDict && depth == 3 && name == u"key") {
                pendingKey = xml.readElementText();
                havePendingKey = true;
                // readElementText() has consumed the closing tag, so no EndElement will follow to
                // lower the depth.
                --depth;
            } else if (inTopDict && depth == 3) {
                const bool wanted = havePendingKey && pendingKey == key;
                havePendingKey = false;
                if (wanted && name == u"string")
                    return xml.readElementText();
                // The first matching key settles the answer: if its value is not a string, a later
                // duplicate is not considered.
                if (wanted)
                    return std::nullopt;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2)
                inTopDict = false;
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> plistTopLevelString(const QByteArray& bytes, const QString& key) {
    QXmlStreamReader xml(bytes);
    auto value = findTopLevelString(xml, key);
    if (xml.hasError())
        return std::nullopt;
    return value;
}

} // namespace base
