/*
 * Environment changes go through one object that records a variable's earlier state before
 * touching it and writes it back when destroyed. The temporary home owns both that object and the
 * directory, so a test only has to keep it alive while code reads the variables. The constructor
 * body runs once both members exist, so the directory's path is ready when the variables are set.
 */
#pragma once
// A temporary home directory for one test: $HOME and $XDG_CONFIG_HOME point into it, and the
// previous values come back afterwards.

#include "support/qt_printing.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <optional>

class ScopedEnvironment {
  public:
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }
    void set(const char* name, const QByteArray& value) {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char* name) {
        remember(name);
        qunsetenv(name);
    }

  private:
    void remember(const char* name) {
        // Only the first change is recorded; a second `set` of HOME would otherwise save the
        // test's own value as the one to restore.
        if (saved_.count(name))
            return;
        // An unset variable is stored as nullopt, apart from one set to nothing, because `qgetenv`
        // returns empty bytes for both.
        saved_[name] =
            qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    std::map<std::string, std::optional<QByteArray>> saved_;
};

class TemporaryHome {
  public:
    TemporaryHome() {
        environment.set("HOME", QFile::encodeName(path()));
        environment.set("XDG_CONFIG_HOME", QFile::encodeName(configPath()));
        QDir().mkpath(configPath());
    }
    QString path() const { return directory_.path(); }
    QString configPath() const { return path() + QStringLiteral("/.config"); }
    QString stateDirectory() const { return path() + QStringLiteral("/.kestrova-remote"); }

    // Writes a file below the home directory, creating its folders.
    void write(const QString& relativePath, const QByteArray& content) const {
        const QString full = path() + u'/' + relativePath;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }

    ScopedEnvironment environment;

  private:
    QTemporaryDir directory_;
};
