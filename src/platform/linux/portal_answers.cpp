// Reading the portal's answers: the results of a request and the interfaces' properties.

#include "platform/linux/portal.h"

#include <QDBusObjectPath>
#include <QVariantMap>

namespace platform::portal {
namespace {

// Only a string is a token or a handle; a value of another type stands for none.
QString stringResult(const QVariantMap& results, const QString& name) {
    const QVariant value = results.value(name);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

unsigned unsignedProperty(const QVariantMap& properties, const QString& name) {
    const QVariant value = properties.value(name);
    if (value.typeId() == QMetaType::UInt)
        return value.toUInt();
    if (value.typeId() == QMetaType::Int && value.toInt() >= 0)
        return unsigned(value.toInt());
    return 0;
}

} // namespace

Answer answerOfStart(uint response, const QVariantMap& results) {
    if (response == responseCancelled)
        return {Answer::Outcome::Cancelled, QString()};
    if (response != responseSuccess)
        return {Answer::Outcome::Denied, QString()};
    return {Answer::Outcome::Granted, stringResult(results, u"restore_token"_qs)};
}

// The handle of the new session: a string by the interface's word, an object path from some
// portals.
QString sessionHandleOf(const QVariantMap& results) {
    const QVariant handle = results.value(u"session_handle"_qs);
    if (handle.typeId() == qMetaTypeId<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return stringResult(results, u"session_handle"_qs);
}

Availability availabilityOf(bool screenCastAnswered, const QVariantMap& screenCast,
                            bool remoteDesktopAnswered, const QVariantMap& remoteDesktop) {
    Availability availability;
    availability.portalRuns = screenCastAnswered || remoteDesktopAnswered;
    if (screenCastAnswered) {
        availability.screenCast =
            unsignedProperty(screenCast, u"AvailableSourceTypes"_qs) & monitorSource;
        availability.screenCastVersion = unsignedProperty(screenCast, u"version"_qs);
        availability.cursorModes = unsignedProperty(screenCast, u"AvailableCursorModes"_qs);
    }
    availability.remoteDesktop = remoteDesktopAnswered;
    if (remoteDesktopAnswered)
        availability.remoteDesktopVersion = unsignedProperty(remoteDesktop, u"version"_qs);
    return availability;
}

namespace {

struct OutcomeWord {
    Answer::Outcome outcome;
    const char* word;
};
constexpr OutcomeWord outcomeWords[] = {{Answer::Outcome::Granted, "granted"},
                                        {Answer::Outcome::Cancelled, "cancelled"},
                                        {Answer::Outcome::Denied, "denied"},
                                        {Answer::Outcome::Failed, "failed"}};

} // namespace

QByteArray outcomeLine(Answer::Outcome outcome) {
    for (const OutcomeWord& entry : outcomeWords) {
        if (entry.outcome == outcome)
            return QByteArray(entry.word) + '\n';
    }
    return "failed\n";
}

Answer::Outcome outcomeOfLine(const QByteArray& output) {
    for (const OutcomeWord& entry : outcomeWords) {
        if (output == QByteArray(entry.word) + '\n')
            return entry.outcome;
    }
    return Answer::Outcome::Failed;
}

} // namespace platform::portal
