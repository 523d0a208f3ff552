/*
 * Keeps the arguments twice: decoded, for searches anywhere in the list, and as bytes, for the
 * exact test of the one after the executable path. One process-wide copy stays empty until it is
 * set.
 */
#include "launcher/command_line.h"

#include "platform/link_channel.h"

CommandLine::CommandLine(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        arguments_.append(QString::fromStdString(argument));
    // Copied from the raw bytes, because decoding replaces invalid UTF-8.
    if (arguments.size() > 1)
        firstArgument_ = QByteArray::fromStdString(arguments[1]);
}

CommandLine::CommandLine(QStringList arguments) : arguments_(std::move(arguments)) {
    if (arguments_.size() > 1)
        firstArgument_ = arguments_.at(1).toUtf8();
}

bool CommandLine::firstArgumentIs(const char* flag) const {
    return firstArgument_ && *firstArgument_ == flag;
}

bool CommandLine::contains(const QString& flag) const {
    return arguments_.contains(flag);
}

std::optional<QString> CommandLine::valueAfter(const QString& flag) const {
    const qsizetype at = arguments_.indexOf(flag);
    // A flag in last place has no value; otherwise the next element is returned even if it is
    // itself a flag.
    if (at < 0 || at + 1 >= arguments_.size())
        return std::nullopt;
    return arguments_.at(at + 1);
}

QStringList CommandLine::links() const {
    QStringList links;
    // Skips the executable path; an empty list gives no links.
    for (const QString& argument : arguments_.mid(1)) {
        if (argument.startsWith(QLatin1String(platform::link_channel::linkPrefix)))
            links.append(argument);
    }
    return links;
}

namespace {
CommandLine& storedCommandLine() {
    static CommandLine commandLine{QStringList{}};
    return commandLine;
}
} // namespace

const CommandLine& processCommandLine() {
    return storedCommandLine();
}

void setProcessCommandLine(const CommandLine& commandLine) {
    // Assigns in place, so references handed out earlier see the new arguments.
    storedCommandLine() = commandLine;
}
