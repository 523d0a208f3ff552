#include "platform/permissions.h"

#include "platform/mini_json.h"
#include "platform/small_file.h"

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
    const files::SmallFile file =
        files::readSmallFile(privacyFilePath().c_str(), maximumPrivacyFileSize);
    if (file.status == files::SmallFile::Status::Absent) {
        const bool x11 = isX11Session();
        return {x11, x11};
    }
    // Answers the user wrote down but that cannot be read grant nothing.
    if (file.status == files::SmallFile::Status::Unusable)
        return {};
    const minijson::Document document = minijson::parse(file.content);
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
    // One reading of the privacy answers serves both; the launcher asks at every refresh, so
    // the file is read again only when another state of it stands there.
    Answers currentAnswers() override {
        const files::FileIdentity identity = files::identify(privacyFilePath().c_str());
        if (!lastReading_ || lastReading_->identity != identity || sessionChanged())
            lastReading_ = Reading{identity, readAnswers(), sessionKey()};
        return {lastReading_->answers.screenRecording, lastReading_->answers.accessibility};
    }

  private:
    // Without the file the answers follow the session, which the environment names.
    static std::string sessionKey() {
        const char* display = std::getenv("DISPLAY");
        const char* type = std::getenv("XDG_SESSION_TYPE");
        return std::string(display ? display : "") + '\n' + (type ? type : "");
    }
    bool sessionChanged() const { return lastReading_->session != sessionKey(); }

    struct Reading {
        files::FileIdentity identity;
        PrivacyAnswers answers;
        std::string session;
    };
    std::optional<Reading> lastReading_;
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

bool isProbeCommandLine(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], "--permission-probe") == 0;
}

int answerProbe() {
    const std::string line = probePayload();
    files::writeAll(STDOUT_FILENO, line.data(), line.size());
    return 0;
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
