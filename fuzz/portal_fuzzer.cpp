// What the desktop portal says on the session bus: the results of its Response signals and the
// properties of its interfaces, as QtDBus hands them over (a map of names to values of any D-Bus
// type). The input is read as a response code and a list of entries, each a name, a type and a
// value. Whatever arrives, a token and a handle come only from a string (or, for a handle, an
// object path), a version only from a non-negative integer, screen casts only with a monitor among
// the source types, and a refusal keeps nothing. The whole input is also read as the output of
// the child that asks for consent.

#include "fuzz_support.h"
#include "platform/linux/portal.h"

#include <QDBusObjectPath>
#include <QVariantMap>
#include <cstring>

using namespace platform::portal;

namespace {

// Reads the input front to back; past its end every read gives zeros.
class Reader {
  public:
    // Keeps only the pointer, so the fuzzer's buffer must outlive the reader; the strings and byte
    // arrays taken from it are copies.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return position_ >= size_; }
    uint8_t byte() { return atEnd() ? 0 : data_[position_++]; }
    // Most significant byte first: 00 00 00 04 gives 4. An input that ends early fills the low
    // bytes with zeros, so a lone last byte 01 gives 0x01000000.
    quint32 word() {
        quint32 value = 0;
        for (int index = 0; index < 4; ++index)
            value = (value << 8) | byte();
        return value;
    }
    // Cuts the request to what is left, so position_ never passes size_: asked for 10 bytes with 3
    // remaining, it returns 3 and the reader stands at the end.
    QByteArray bytes(size_t count) {
        count = std::min(count, size_ - std::min(size_, position_));
        QByteArray taken(reinterpret_cast<const char*>(data_ + position_), qsizetype(count));
        position_ += count;
        return taken;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

const char* const names[] = {"restore_token",        "session_handle", "version",
                             "AvailableCursorModes", "streams",        "devices",
                             "AvailableSourceTypes"};

// Declared ahead because a map holds values and a value may itself be a map.
QVariant valueOf(Reader& input, int depth);

// Asks for up to seven entries and stops early when the input runs out. A repeated name replaces
// the earlier value, so the map may hold fewer entries than were read.
QVariantMap mapOf(Reader& input, int depth) {
    QVariantMap map;
    const int entries = input.byte() % 8;
    for (int entry = 0; entry < entries && !input.atEnd(); ++entry) {
        const uint8_t which = input.byte();
        // Selectors 0 to 47 pick a fixed name, 13 giving "session_handle" (13 % 6 is 1); from 48
        // on the name is up to 15 bytes of input. Without the fixed names, inputs would seldom hit
        // the keys the checks look up.
        const QString name = which < std::size(names) * 8
                                 ? QString::fromLatin1(names[which % std::size(names)])
                                 : QString::fromUtf8(input.bytes(input.byte() % 16));
        map.insert(name, valueOf(input, depth + 1));
    }
    return map;
}

// One byte picks the type, and the value then takes its own bytes from the same reader. At the end
// of the input that byte reads as 0, which gives an empty string.
QVariant valueOf(Reader& input, int depth) {
    switch (input.byte() % 9) {
    case 0:
        return QString::fromUtf8(input.bytes(input.byte()));
    case 1:
        return qint32(input.word());
    case 2:
        return quint32(input.word());
    case 3:
        return bool(input.byte() & 1);
    case 4: {
        // Declarators are evaluated left to right, whereas two calls within one expression could
        // run in either order and make the same input mean different numbers.
        const quint32 high = input.word(), low = input.word();
        double number;
        const quint64 bits = (quint64(high) << 32) | low;
        // Copies the bits instead of converting the number, so NaN and the infinities turn up as
        // well.
        std::memcpy(&number, &bits, sizeof number);
        return number;
    }
    case 5:
        return QVariant::fromValue(QDBusObjectPath(QString::fromUtf8(input.bytes(input.byte()))));
    case 6:
        return input.bytes(input.byte());
    case 7:
        // mapOf passes on its depth plus one, so maps nest at most four deep, the outermost
        // included. Beyond that the value is invalid and the recursion ends, however long the
        // input.
        return depth < 4 ? QVariant(mapOf(input, depth)) : QVariant();
    default:
        return QVariant();
    }
}

// Int 4 and UInt 4 must both be read as 4. Int -1, the double 4.0, the string "4" and a missing
// entry must all be read as 0.
bool holdsNonNegativeInteger(const QVariant& value, unsigned number) {
    if (value.typeId() == QMetaType::UInt)
        return value.toUInt() == number;
    if (value.typeId() == QMetaType::Int && value.toInt() >= 0)
        return unsigned(value.toInt()) == number;
    return number == 0;
}

void checkAnswer(uint response, const QVariantMap& results) {
    const Answer answer = answerOfStart(response, results);
    const QVariant token = results.value(u"restore_token"_qs);
    if (response != 0) {
        KC_FUZZ_CHECK(answer.outcome ==
                      (response == 1 ? Answer::Outcome::Cancelled : Answer::Outcome::Denied));
        KC_FUZZ_CHECK(answer.restoreToken.isEmpty());
        return;
    }
    KC_FUZZ_CHECK(answer.outcome == Answer::Outcome::Granted);
    // Checked in one direction only: a token must equal the string it came from, but an empty
    // token passes even when the results hold a string.
    if (!answer.restoreToken.isEmpty())
        KC_FUZZ_CHECK(token.typeId() == QMetaType::QString &&
                      token.toString() == answer.restoreToken);
}

// Exact for every type, unlike the token check. An object path is compared with what
// QDBusObjectPath kept, since that class empties a path that breaks the D-Bus syntax; a missing
// entry gives an invalid variant and lands in the last branch.
void checkSessionHandle(const QVariantMap& results) {
    const QString handle = sessionHandleOf(results);
    const QVariant given = results.value(u"session_handle"_qs);
    if (given.typeId() == qMetaTypeId<QDBusObjectPath>())
        KC_FUZZ_CHECK(handle == given.value<QDBusObjectPath>().path());
    else if (given.typeId() == QMetaType::QString)
        KC_FUZZ_CHECK(handle == given.toString());
    else
        KC_FUZZ_CHECK(handle.isEmpty());
}

void checkAvailability(bool screenAnswered, const QVariantMap& screen, bool remoteAnswered,
                       const QVariantMap& remote) {
    const Availability offer = availabilityOf(screenAnswered, screen, remoteAnswered, remote);
    KC_FUZZ_CHECK(offer.portalRuns == (screenAnswered || remoteAnswered));
    KC_FUZZ_CHECK(offer.remoteDesktop == remoteAnswered);
    // Screen casts are offered only where a monitor is among the source types.
    const QVariant sourceTypes = screen.value(u"AvailableSourceTypes"_qs);
    const bool monitorOffered = !holdsNonNegativeInteger(sourceTypes, 0) &&
                                (sourceTypes.toUInt() & monitorSource) == monitorSource;
    KC_FUZZ_CHECK(offer.screenCast == (screenAnswered && monitorOffered));
    if (screenAnswered) {
        KC_FUZZ_CHECK(
            holdsNonNegativeInteger(screen.value(u"version"_qs), offer.screenCastVersion));
        KC_FUZZ_CHECK(
            holdsNonNegativeInteger(screen.value(u"AvailableCursorModes"_qs), offer.cursorModes));
    } else {
        KC_FUZZ_CHECK(offer.screenCastVersion == 0 && offer.cursorModes == 0);
    }
    if (!remoteAnswered)
        KC_FUZZ_CHECK(offer.remoteDesktopVersion == 0);
    KC_FUZZ_CHECK(offer.remembersScreenCast() ==
                  (offer.screenCast && offer.screenCastVersion >= 4));
    KC_FUZZ_CHECK(!offer.remembersRemoteDesktop() || (offer.screenCast && offer.remoteDesktop));
}

// The consent child's output: only one of the four lines, exactly, is an outcome other than a
// failure, and each outcome reads back as itself.
void checkOutcomeLine(const QByteArray& output) {
    const Answer::Outcome outcome = outcomeOfLine(output);
    KC_FUZZ_CHECK(outcomeOfLine(outcomeLine(outcome)) == outcome);
    if (outcome != Answer::Outcome::Failed)
        KC_FUZZ_CHECK(output == outcomeLine(outcome));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader input(data, size);
    const uint response = input.byte() < 128 ? input.byte() % 4 : input.word();
    const QVariantMap results = mapOf(input, 0);
    checkAnswer(response, results);
    checkSessionHandle(results);
    const uint8_t answered = input.byte();
    const QVariantMap remote = mapOf(input, 0);
    checkAvailability(answered & 1, results, answered & 2, remote);
    checkOutcomeLine(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
