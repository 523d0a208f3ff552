#pragma once
// The state files shared with the receiver runtime: the connection test over
// connection-status.json and the published permissions-native.json.

#include "status/answers.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// The receiver's own status file, or an empty object when it is missing or unusable.
QJsonObject readConnectionStatus();

struct PublishedState {
    bool screenRecording = false;
    bool accessibility = false;
    bool permissionsChecked = false;
    bool online = false;
    bool agentRunning = false;
    qint64 launcherPid = 0;
    double checkedAt = 0;
    QString uiLanguage;
    QString languageSetting;
    bool nativeProcessScreen = false;
    bool nativeProcessAccessibility = false;
    bool operator==(const PublishedState&) const = default;
};

// The 18 members of permissions-native.json.
QJsonObject permissionStateDocument(const PublishedState& state);

// The document pretty-printed, as QJsonDocument prints it.
QByteArray permissionStateBytes(const PublishedState& state);

// Pretty-printed, replaced atomically, never readable by others. False when it could not be.
bool publishPermissionState(const QString& path, const PublishedState& state);

// Seconds since 1970-01-01 00:00 UTC, with fractions.
double secondsSinceEpoch();
