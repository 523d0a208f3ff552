/*
 * Picks one mode for the process and returns its exit status. KCMain looks for the localization
 * flags anywhere on the command line, then for the self-check and the uninstall as first argument,
 * and otherwise starts the application. The diagnostic modes each print one JSON object. The
 * snapshot and the self-check read the process-wide language state, so KCConfigureLocale has to
 * run before either prints.
 */
#include "main/modes.h"

#include "build_settings.h"
#include "install/uninstall.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "main/application.h"
#include "platform/bundle.h"
#include "platform/json.h"

#include <QJsonArray>

namespace {

const QString localizationCheckFlag = u"--localization-check"_qs;
const QString localizationSnapshotFlag = u"--localization-snapshot"_qs;

// An argument that starts with "--" is the next option, not a language: "--localization-snapshot
// --locale-directory DIR" therefore requests none.
std::optional<QString> snapshotRequest(const CommandLine& commandLine) {
    const auto value = commandLine.valueAfter(localizationSnapshotFlag);
    if (!value || value->startsWith(u"--"))
        return std::nullopt;
    return value;
}

} // namespace

int runLocalizationCheck() {
    QJsonArray reports;
    bool ok = true;
    for (const QString& code : KCSupportedLocales()) {
        const QJsonObject report = KCCatalogReport(code);
        // toInt gives 0 for a missing or non-numeric entry, so such a report counts as incomplete.
        // One incomplete catalog settles the exit status, yet the loop goes on so that the output
        // covers each supported locale.
        ok = ok && report.value(u"complete").toInt() != 0;
        reports.append(report);
    }
    base::json::printLine({{"ok", ok},
                           {"locale_count", reports.size()},
                           {"catalogs", reports},
                           {"menu_bar_icon", false}});
    return ok ? 0 : 1;
}

int runLocalizationSnapshot(const CommandLine& commandLine) {
    const std::optional<QString> request = snapshotRequest(commandLine);
    KCConfigureLocale(request);
    // Without a requested language, the display setting is reported in its place.
    base::json::printLine({{"requested", request.value_or(KCDisplaySetting())},
                           {"resolved", KCResolvedLanguage},
                           {"fallback", KCLocaleFallback},
                           {"rtl", KCIsRTL()},
                           {"direction", KCIsRTL() ? "rtl" : "ltr"},
                           {"strings", KCActiveCatalog},
                           {"menu_bar_icon", false}});
    return 0;
}

int runSelfCheck() {
    const platform::Bundle& bundle = platform::Bundle::main();
    const QString identifier = bundle.identifier.value_or(QString());
    base::json::printLine({{"native_launcher", true},
                           {"bundle_id", identifier},
                           {"executable", bundle.executablePath},
                           {"uses_public_permission_APIs", true},
                           {"menu_bar_icon", false},
                           {"app_version", build_settings::applicationVersion},
                           {"supported_locales", QJsonArray::fromStringList(KCSupportedLocales())},
                           {"ui_language", KCResolvedLanguage}});
    // A missing identifier is printed as an empty string above, but still ends in status 1.
    const bool matches =
        bundle.identifier && identifier == build_settings::receiverBundleIdentifier;
    return matches ? 0 : 1;
}

int KCMain(const std::vector<std::string>& arguments, int argc, char** argv) {
    const CommandLine commandLine(arguments);
    setProcessCommandLine(commandLine);
    if (commandLine.contains(localizationCheckFlag) ||
        commandLine.contains(localizationSnapshotFlag)) {
        // Has to be set before either mode below loads its catalogs.
        if (auto directory = commandLine.valueAfter(u"--locale-directory"_qs))
            KCLocaleDirectoryOverride = directory;
        // The check wins when both flags are given.
        if (commandLine.contains(localizationCheckFlag))
            return runLocalizationCheck();
        return runLocalizationSnapshot(commandLine);
    }
    // The self-check prints the language resolved here; a preview replaces it later in
    // runApplication.
    KCConfigureLocale(std::nullopt);
    if (commandLine.firstArgumentIs("--self-check"))
        return runSelfCheck();
    if (commandLine.firstArgumentIs("--uninstall"))
        return runUninstall(commandLine.contains(u"--forget-device"_qs));
    return runApplication(argc, argv, commandLine);
}
