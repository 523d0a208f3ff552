// Another program's desktop entry as the reveal reads it: any bytes at all. Whatever it holds,
// the declared types are clean list items, only the [Desktop Entry] group counts (other groups,
// localized keys and comments added after it change nothing), and the rule for viewers of
// folders follows from the declared types and the user's choice alone.

#include "fuzz_support.h"
#include "platform/linux/desktop_entry_text.h"

using namespace platform::desktop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray entry = kcfuzz::bytes(data, size);
    const QByteArrayList types = declaredMimeTypes(entry);
    for (const QByteArray& type : types) {
        KC_FUZZ_CHECK(!type.isEmpty());
        KC_FUZZ_CHECK(!type.contains(';') && !type.contains('\n'));
        KC_FUZZ_CHECK(type == type.trimmed());
    }

    const QByteArray elsewhere = entry + "\n[Desktop Action other]\nMimeType=inode/directory;\n"
                                         "[Desktop Entry-x]\nMimeType=x-scheme-handler/http;\n";
    KC_FUZZ_CHECK(declaredMimeTypes(elsewhere) == types);
    const bool declaresFolders = types.contains("inode/directory");
    const bool browser =
        types.contains("x-scheme-handler/http") || types.contains("x-scheme-handler/https");
    for (const bool usersDefault : {false, true}) {
        KC_FUZZ_CHECK(countsAsFolderViewer(elsewhere, usersDefault) ==
                      countsAsFolderViewer(entry, usersDefault));
        KC_FUZZ_CHECK(countsAsFolderViewer(entry, usersDefault) ==
                      (!browser || declaresFolders || usersDefault));
    }

    // A MimeType key of the main group, last in it, decides.
    const QByteArray declared = entry + "\n[Desktop Entry]\n#MimeType=x\nMimeType[de]=x\n"
                                        " MimeType = inode/directory ; ;text/plain\n";
    KC_FUZZ_CHECK(declaredMimeTypes(declared) == (QByteArrayList{"inode/directory", "text/plain"}));
    return 0;
}
