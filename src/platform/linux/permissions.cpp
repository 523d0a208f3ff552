/*
 * Works out whether screen recording and accessibility count as granted, and on what ground. The
 * user's privacy file comes first; without one, an X11 session grants both, and a Wayland session
 * grants what the tokens kept in the portal file stand for. Files and environment variables are
 * read anew at each call, so no answer is remembered here.
 */
#include "platform/permissions.h"
#include "platform/linux/privacy.h"

#include "base/mini_json.h"
#include "platform/linux/small_file.h"
#include "platform/state_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace platform::permissions {
namespace {

// Larger files are not privacy answers; reading stops there so that a stray file cannot make
// every probe slow.
constexpr size_t maximumPrivacyFileSize = 64 * 1024;

const char* nonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool isWaylandSessionType() {
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    return sessionType && std::string_view(sessionType) == "wayland";
}

bool isX11Session() {
    return nonEmptyEnvironment("DISPLAY") && !isWaylandSessionType();
}

// A kept token is a non-empty string; anything else in the file keeps nothing.
bool holdsToken(const base::minijson::Value& object, std::string_view key) {
    // The search runs from the back so that the last of duplicate keys decides, even when it holds
    // no token and an earlier one does.
    for (auto member = object.members.rbegin(); member != object.members.rend(); ++member) {
        if (member->first == key)
            return member->second.type == base::minijson::Value::Type::String &&
                   !member->second.string.empty();
    }
    return false;
}

Answers readPortalAnswers() {
    // Tokens in a refused state folder are not even read, so they grant nothing.
    if (state_folder::isRefused(state_folder::standingOf(state_folder::homeStateFolder())))
        return {};
    const files::SmallFile file =
        files::readSmallFile(portalFilePath().c_str(), maximumPortalFileSize);
    if (file.status != files::SmallFile::Status::Read)
        return {};
    return portalAnswersOf(file.content);
}

Answers readPrivacyFile(const files::SmallFile& file) {
    // Answers the user wrote down but that cannot be read grant nothing.
    if (file.status == files::SmallFile::Status::Unusable)
        return {};
    const base::minijson::Document document = base::minijson::parse(file.content);
    if (document.topLevel != base::minijson::TopLevel::Object)
        return {};
    const auto answer = [&](const char* key) {
        // A missing key, or one without a value, counts as a no.
        const auto member = document.members.find(key);
        return member != document.members.end() && member->second.value_or(false);
    };
    return {answer("screen_recording"), answer("accessibility")};
}

} // namespace

Answers portalAnswersOf(std::string_view content) {
    const std::optional<base::minijson::Value> document = base::minijson::parseValue(content);
    if (!document || document->type != base::minijson::Value::Type::Object)
        return {};
    const bool remoteDesktop = holdsToken(*document, "remote_desktop");
    // A remote desktop token covers the screen as well, while a screen cast token alone gives
    // {true, false}: no accessibility.
    return {remoteDesktop || holdsToken(*document, "screen_cast"), remoteDesktop};
}

Answers readAnswers() {
    const files::SmallFile file =
        files::readSmallFile(privacyFilePath().c_str(), maximumPrivacyFileSize);
    Answers answers;
    // Any status but Absent settles the matter here: an unusable file must yield its empty answers
    // rather than fall through to X11, which would grant both.
    if (file.status != files::SmallFile::Status::Absent) {
        answers = readPrivacyFile(file);
        answers.source = AnswerSource::PrivacyFile;
    } else if (isX11Session()) {
        answers = {true, true, AnswerSource::Session};
    } else if (isWaylandSession()) {
        answers = readPortalAnswers();
        // Set after the call, because the assignment above replaces the whole struct.
        answers.source = AnswerSource::KeptConsent;
    }
    return answers;
}

bool isWaylandSession() {
    // Unless XDG_SESSION_TYPE says wayland, a set DISPLAY wins over WAYLAND_DISPLAY, so this and
    // isX11Session are never both true.
    return isWaylandSessionType() ||
           (nonEmptyEnvironment("WAYLAND_DISPLAY") && !nonEmptyEnvironment("DISPLAY"));
}

std::string sessionKey() {
    std::string key;
    // The newline after each value, set or not, keeps its position: DISPLAY=":0" alone gives
    // ":0\n\n\n", which differs from the same text in WAYLAND_DISPLAY.
    for (const char* name : {"DISPLAY", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        key += value ? value : "";
        key += '\n';
    }
    return key;
}

std::string portalFilePath() {
    return state_folder::homeStateFolder() + "/portal.json";
}

std::string privacyFilePath() {
    std::string base;
    // A relative value is ignored, as the base-directory rules demand.
    const char* config = nonEmptyEnvironment("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        base = config;
    else
        base = std::string(nonEmptyEnvironment("HOME") ? std::getenv("HOME") : "") + "/.config";
    return base + "/kestrova-connect/privacy.json";
}

int answerProbe() {
    const std::string line = probePayload();
    files::writeAll(STDOUT_FILENO, line.data(), line.size());
    return 0;
}

} // namespace platform::permissions
