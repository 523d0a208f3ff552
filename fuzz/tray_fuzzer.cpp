// What others tell the launcher about the desktop's tray: the status-notifier watcher's answer to
// Get(IsStatusNotifierHostRegistered), as QtDBus hands it over (a list of values of any D-Bus
// type), and an X event of 32 bytes that any X client may send to the root window. The input's
// first byte picks a shape for the answer, the next 32 bytes are the event, the type it is
// checked against follows. Whatever arrives, only a single variant that holds the boolean true
// says a host is there, and only a client message of format 32 of the given type is one.

#include "fuzz_support.h"
#include "platform/linux/ui/desktop_tray.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <array>
#include <cstring>

using platform::ui::isClientMessageOfType;
using platform::ui::saysHostRegistered;

namespace {

QVariant valueOf(uint8_t kind, uint8_t detail) {
    switch (kind % 6) {
    case 0:
        return bool(detail & 1);
    case 1:
        return int(detail);
    case 2:
        return QString::number(detail);
    case 3:
        return QVariant::fromValue(QDBusObjectPath(u"/"_qs));
    case 4:
        return QByteArray(1, char(detail));
    default:
        return QVariant();
    }
}

// An answer of zero to three arguments, each a value or a variant that wraps one.
QList<QVariant> answerOf(uint8_t shape, uint8_t detail) {
    QList<QVariant> answer;
    for (int index = 0; index < shape % 4; ++index) {
        const QVariant value = valueOf(uint8_t(shape >> 2) + uint8_t(index), detail);
        answer.append(shape & 0x40 ? QVariant::fromValue(QDBusVariant(value)) : value);
    }
    return answer;
}

void checkAnswer(const QList<QVariant>& answer) {
    const bool says = saysHostRegistered(answer);
    const bool holdsTrue =
        answer.size() == 1 && answer.first().metaType() == QMetaType::fromType<QDBusVariant>() &&
        answer.first().value<QDBusVariant>().variant().metaType() == QMetaType::fromType<bool>() &&
        answer.first().value<QDBusVariant>().variant().toBool();
    KC_FUZZ_CHECK(says == holdsTrue);
}

void checkEvent(const std::array<uint8_t, 32>& event, uint32_t type) {
    uint32_t eventType;
    std::memcpy(&eventType, event.data() + 8, sizeof eventType);
    const bool isOne = isClientMessageOfType(event.data(), type);
    // Byte 0 is the response type (the top bit marks a sent event), byte 1 the format.
    KC_FUZZ_CHECK(isOne ==
                  ((event[0] & 0x7f) == 33 && event[1] == 32 && eventType == type && type != 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::array<uint8_t, 1 + 1 + 32 + 4> input{};
    std::memcpy(input.data(), data, std::min(size, input.size()));
    checkAnswer(answerOf(input[0], input[1]));
    std::array<uint8_t, 32> event;
    std::memcpy(event.data(), input.data() + 2, event.size());
    uint32_t type;
    std::memcpy(&type, input.data() + 34, sizeof type);
    checkEvent(event, type);
    return 0;
}
