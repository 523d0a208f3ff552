// Reading Info.plist, which a copied or damaged bundle may carry in any form. Any content must be
// read without harm and describe the same bundle to Bundle::forExecutable; and any text, written
// as the string of a top-level key in a well-formed property list, must be read back unchanged.

#include "fuzz_support.h"
#include "platform/bundle.h"

#include <QFileInfo>

using namespace platform;

namespace {

struct Paths {
    QString app, contents, macOS, plist, executable;
};

const Paths& paths() {
    static const Paths made = [] {
        Paths p;
        p.app = kcfuzz::scratchDirectory() + u"/Fuzz.app"_qs;
        p.contents = p.app + u"/Contents"_qs;
        p.macOS = p.contents + u"/MacOS"_qs;
        p.plist = p.contents + u"/Info.plist"_qs;
        p.executable = p.macOS + u"/kestrova-connect"_qs;
        QDir().mkpath(p.macOS);
        return p;
    }();
    return made;
}

void checkBundle(const Paths& p) {
    const auto identifier = infoPlistString(p.plist, u"CFBundleIdentifier"_qs);
    const auto executable = infoPlistString(p.plist, u"CFBundleExecutable"_qs);
    const Bundle bundle = Bundle::forExecutable(p.executable);
    KC_FUZZ_CHECK(bundle.bundlePath == p.app);
    KC_FUZZ_CHECK(bundle.resourcesPath == p.contents + u"/Resources"_qs);
    KC_FUZZ_CHECK(bundle.identifier == identifier);
    KC_FUZZ_CHECK(bundle.executableName == executable);
    // Whatever the file names, the executable stays in Contents/MacOS.
    KC_FUZZ_CHECK(QFileInfo(bundle.executablePath).absolutePath() == p.macOS);
    KC_FUZZ_CHECK(bundle.executablePath == p.executable ||
                  (executable && bundle.executablePath == p.macOS + u'/' + *executable));
}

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
    const Paths& p = paths();
    const QByteArray bytes = kcfuzz::bytes(data, size);

    kcfuzz::writeFile(p.plist, bytes);
    checkBundle(p);

    const QString value = xmlCharacters(QString::fromUtf8(bytes));
    for (const QString& key : {u"CFBundleIdentifier"_qs, u"CFBundleExecutable"_qs}) {
        kcfuzz::writeFile(p.plist, plistWithString(key, value));
        KC_FUZZ_CHECK(infoPlistString(p.plist, key) == value);
    }
    return 0;
}
