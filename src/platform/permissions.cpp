#include "platform/permissions.h"

#include "platform/mini_json.h"

#include <cstdlib>
#include <fcntl.h>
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

std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            ::close(fd);
            return std::string{};
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<size_t>(count));
        if (content.size() > maximumPrivacyFileSize) {
            content.clear();
            break;
        }
    }
    ::close(fd);
    return content;
}

bool isX11Session() {
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    const bool wayland = sessionType && std::string_view(sessionType) == "wayland";
    return nonEmptyEnvironment("DISPLAY") && !wayland;
}

struct PrivacyAnswers {
    bool screenRecording = false;
    bool accessibility = false;
};

PrivacyAnswers readAnswers() {
    const auto content = readSmallFile(privacyFilePath());
    if (!content) {
        const bool x11 = isX11Session();
        return {x11, x11};
    }
    const minijson::Document document = minijson::parse(*content);
    if (document.topLevel != minijson::TopLevel::Object)
        return {};
    const auto answer = [&](const char* key) {
        const auto member = document.members.find(key);
        return member != document.members.end() && member->second.value_or(false);
    };
    return {answer("screen_recording"), answer("accessibility")};
}

class SystemServices final : public Services {
  public:
    bool preflightScreenCapture() override { return screenCaptureAllowed(); }
    void requestScreenCapture() override {}
    bool accessibilityTrusted() override { return permissions::accessibilityTrusted(); }
    void promptForAccessibility() override {}
    void openScreenCapturePane() override {}
    void openAccessibilityPane() override {}
    // One reading of the privacy answers serves both.
    Answers currentAnswers() override {
        const auto answers = readAnswers();
        return {answers.screenRecording, answers.accessibility};
    }
};

Services* installedServices = nullptr;

} // namespace

std::string privacyFilePath() {
    std::string base;
    if (const char* config = nonEmptyEnvironment("XDG_CONFIG_HOME"))
        base = config;
    else
        base = std::string(nonEmptyEnvironment("HOME") ? std::getenv("HOME") : "") + "/.config";
    return base + "/kestrova-connect/privacy.json";
}

bool screenCaptureAllowed() {
    return readAnswers().screenRecording;
}

bool accessibilityTrusted() {
    return readAnswers().accessibility;
}

std::string probePayload() {
    const PrivacyAnswers answers = readAnswers();
    std::string line = "{\"screen_recording\":";
    line += answers.screenRecording ? "true" : "false";
    line += ",\"accessibility\":";
    line += answers.accessibility ? "1" : "0";
    line += "}\n";
    return line;
}

Services& systemServices() {
    static SystemServices services;
    return services;
}

void setServicesForTesting(Services* services) {
    installedServices = services;
}

Services& services() {
    return installedServices ? *installedServices : systemServices();
}

} // namespace platform::permissions
