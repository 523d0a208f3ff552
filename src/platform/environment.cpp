#include "platform/environment.h"

#include <QProcessEnvironment>
#include <cstdlib>

namespace platform::environment {

QString home() {
    return variable("HOME");
}

QString configHome() {
    const QString config = variable("XDG_CONFIG_HOME");
    return config.isEmpty() ? home() + u"/.config"_qs : config;
}

QString variable(const char* name) {
    return QString::fromLocal8Bit(std::getenv(name));
}

bool hasVariable(const char* name) {
    return std::getenv(name) != nullptr;
}

QStringList all() {
    return QProcessEnvironment::systemEnvironment().toStringList();
}

} // namespace platform::environment
