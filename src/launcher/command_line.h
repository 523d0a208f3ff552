#pragma once
// The launcher's command line: the first-argument test and the anywhere test with its value.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

class CommandLine {
  public:
    // The arguments as the process received them; the first is the executable path.
    explicit CommandLine(const std::vector<std::string>& arguments);
    explicit CommandLine(QStringList arguments);

    // Byte for byte, and only right after the executable path.
    bool firstArgumentIs(const char* flag) const;
    // The whole list, exact equality.
    bool contains(const QString& flag) const;
    // The element right after the first occurrence of the flag, when there is one.
    std::optional<QString> valueAfter(const QString& flag) const;
    const QStringList& arguments() const { return arguments_; }
    // Links the desktop handed over as arguments: those beginning with "kestrova-connect:".
    QStringList links() const;

  private:
    QStringList arguments_;
    std::optional<QByteArray> firstArgument_;
};

// The process's own arguments, as the entry point received them (for the Parts that read flags
// on their own: "--permissions", "--request-screen", "--request-control").
const CommandLine& processCommandLine();
void setProcessCommandLine(const CommandLine& commandLine);
