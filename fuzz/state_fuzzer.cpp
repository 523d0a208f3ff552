// The two answers the launcher reads from other processes every few seconds: the probe child's
// output and the receiver's connection-status.json. Whatever they hold, an answer that cannot be
// read grants nothing, and "connected" needs the receiver's own pid, "state" "online" and a
// timestamp less than 90 seconds old.

#include "base/json.h"
#include "fuzz_support.h"
#include "status/answers.h"

#include <cmath>

using namespace base;

namespace {

bool isPermissionValue(const QJsonValue& value) {
    return value.isBool() || value.isDouble();
}

void checkProbeAnswer(const QByteArray& output) {
    const ProbeAnswer failed = readProbeAnswer(false, output);
    KC_FUZZ_CHECK(!failed.valid && !failed.screenRecording && !failed.accessibility);

    const ProbeAnswer answer = readProbeAnswer(true, output);
    if (!answer.valid) {
        KC_FUZZ_CHECK(!answer.screenRecording && !answer.accessibility);
        return;
    }
    const auto object = json::parseObject(output);
    KC_FUZZ_CHECK(object.has_value());
    const QJsonValue screen = object->value(u"screen_recording");
    const QJsonValue input = object->value(u"accessibility");
    KC_FUZZ_CHECK(isPermissionValue(screen) && isPermissionValue(input));
    KC_FUZZ_CHECK(answer.screenRecording == json::truthValue(screen));
    KC_FUZZ_CHECK(answer.accessibility == json::truthValue(input));
}

// The pid the status names, when it is an integer a process could have.
std::optional<qint64> writtenPid(const QJsonObject& status) {
    const QJsonValue pid = status.value(u"pid");
    if (!pid.isDouble())
        return std::nullopt;
    const double number = pid.toDouble();
    if (!(std::fabs(number) < 1e18) || number != std::trunc(number))
        return std::nullopt;
    return static_cast<qint64>(number);
}

void checkConnection(const QJsonObject& status, std::optional<qint64> pid, double now) {
    const bool connected = connectionTest(status, pid, now);
    if (!connected)
        return;
    KC_FUZZ_CHECK(pid.has_value());
    KC_FUZZ_CHECK(status.value(u"state") == QJsonValue(u"online"_qs));
    const QJsonValue writer = status.value(u"pid");
    KC_FUZZ_CHECK(writer.isDouble() && writer.toDouble() == static_cast<double>(*pid));
    const QJsonValue updatedAt = status.value(u"updated_at");
    KC_FUZZ_CHECK(updatedAt.isDouble());
    const double age = now - updatedAt.toDouble();
    KC_FUZZ_CHECK(age >= 0 && age < 90);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = kcfuzz::bytes(data, size);
    checkProbeAnswer(bytes);

    const QJsonObject status = json::parseObject(bytes).value_or(QJsonObject());
    // The present of the seeds and, when the status has a time, the moments around it.
    QList<double> moments = {1700000000.0};
    if (const QJsonValue updatedAt = status.value(u"updated_at"); updatedAt.isDouble())
        moments += {updatedAt.toDouble(), updatedAt.toDouble() + 89.5, updatedAt.toDouble() + 90};
    // The receiver of the seeds and the one the status names.
    for (const std::optional<qint64> pid :
         {std::optional<qint64>(), std::optional<qint64>(4242), writtenPid(status)}) {
        for (const double now : moments) {
            checkConnection(status, pid, now);
            KC_FUZZ_CHECK(!connectionTest(status, std::nullopt, now));
        }
    }
    return 0;
}
