/*
 * Judges two readings from other processes, each accepted only if every check passes.
 * readProbeAnswer turns a probe's output into permissions, and connectionTest decides whether a
 * status comes from the running receiver and is fresh.
 */
#include "status/answers.h"

#include "base/json.h"

namespace {

constexpr double freshnessLimit = 90.0;

bool isPermissionValue(const QJsonValue& value) {
    return value.isBool() || value.isDouble();
}

} // namespace

ProbeAnswer readProbeAnswer(bool exitedWithZero, const QByteArray& output) {
    const auto object = base::json::parseObject(output);
    if (!exitedWithZero || !object)
        return {};
    const QJsonValue screen = object->value(u"screen_recording");
    const QJsonValue input = object->value(u"accessibility");
    // One unusable value voids the whole answer, so a caller never gets half of one.
    if (!isPermissionValue(screen) || !isPermissionValue(input))
        return {};
    return {true, base::json::truthValue(screen), base::json::truthValue(input)};
}

bool connectionTest(const QJsonObject& status, std::optional<qint64> runningReceiverPid,
                    double now) {
    if (!runningReceiverPid)
        return false;
    const QJsonValue pid = status.value(u"pid");
    // A fraction, a value of another type or a number beyond the integer range never names a
    // process.
    const std::optional<qint64> writer = pid.isUndefined() ? 0 : base::json::integerValue(pid);
    if (!writer || *writer != *runningReceiverPid)
        return false;
    if (status.value(u"state") != QJsonValue(u"online"_qs))
        return false;
    const QJsonValue updatedAt = status.value(u"updated_at");
    if (!updatedAt.isUndefined() && !updatedAt.isDouble())
        return false;
    // A missing time counts as 0. With now at 1000, a status from 911 passes at age 89, one from
    // 910 does not, and one from 1001 lies in the future and fails.
    const double age = now - updatedAt.toDouble(0);
    return age >= 0 && age < freshnessLimit;
}
