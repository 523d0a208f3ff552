// Reading Info.plist, which a copied or damaged bundle may carry in any form, straight from its
// bytes. Any content must be read without harm; and any text, written as the string of a
// top-level key in a well-formed property list, must be read back unchanged.

#include "base/plist.h"
#include "fuzz_support.h"

using namespace base;

namespace {

// The characters XML 1.0 can carry in text; the rest (controls, lone surrogates, U+FFFE and
// U+FFFF) cannot be written in an Info.plist at all.
QString xmlCharacters(const QString& text) {
    QString kept;
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000)
            kept += QString::fromUcs4(&c, 1);
    }
    return kept;
}

QByteArray plistWithString(const QString& key, const QString& value) {
    QString escaped = value;
    escaped.replace(u'&', u"&amp;"_qs).replace(u'<', u"&lt;"_qs).replace(u'>', u"&gt;"_qs);
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "\t<key>Nested</key>\n\t<dict><key>"_qs +
            key + u"</key><string>not top level</string></dict>\n\t<key>"_qs + key +
            u"</key>\n\t<string>"_qs + escaped + u"</string>\n</dict>\n</plist>\n"_qs)
        .toUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = kcfuzz::bytes(data, size);
    for (const QString& key : {u"CFBundleIdentifier"_qs, u"CFBundleExecutable"_qs})
        (void)plistTopLevelString(bytes, key);

    const QString value = xmlCharacters(QString::fromUtf8(bytes));
    for (const QString& key : {u"CFBundleIdentifier"_qs, u"CFBundleExecutable"_qs})
        KC_FUZZ_CHECK(plistTopLevelString(plistWithString(key, value), key) == value);
    return 0;
}
