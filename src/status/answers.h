#pragma once
// What the launcher reads from other processes every few seconds: the permission probe's output
// and the receiver's connection status. Pure readers of bytes and values, OS-neutral, so that
// they can be fuzzed on their own.

#include <QByteArray>
#include <QJsonObject>
#include <optional>

struct ProbeAnswer {
    bool valid = false;
    bool screenRecording = false;
    bool accessibility = false;
};

// Valid when the child exited with 0 and printed an object whose "screen_recording" and
// "accessibility" are both numbers or booleans.
ProbeAnswer readProbeAnswer(bool exitedWithZero, const QByteArray& output);

// Connected when the running receiver child (its pid given) wrote "state" "online" with its own
// "pid" less than 90 seconds before now. Values of another JSON type never count.
bool connectionTest(const QJsonObject& status, std::optional<qint64> runningReceiverPid,
                    double now);
