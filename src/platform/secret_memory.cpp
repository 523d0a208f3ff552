/*
 * Zeroes text buffers before letting them go, and keeps the process undumpable while holds exist.
 * wipe() clears a buffer even if other copies share it; release() leaves a shared one intact.
 */
#include "platform/secret_memory.h"

#include <cstring>
#include <sys/prctl.h>

namespace platform::secret_memory {
namespace {

template <typename Text> void overwrite(Text& text) {
    // data_ptr() does not detach; a detached copy would be zeroed in place of the original.
    auto& data = text.data_ptr();
    // Static text (a literal, raw data) is read-only and no secret of a delivery.
    if (data.isMutable() && text.capacity() > 0)
        ::explicit_bzero(data.data(), static_cast<size_t>(text.capacity()) * sizeof(*data.data()));
}

template <typename Text> void releaseText(Text& text) {
    if (!text.data_ptr().isShared())
        overwrite(text);
    text = Text();
}

int holds = 0;
int dumpableBefore = 1;

} // namespace

void wipe(QString& text) {
    overwrite(text);
    text = QString();
}

void wipe(QByteArray& bytes) {
    overwrite(bytes);
    bytes = QByteArray();
}

void release(QString& text) {
    releaseText(text);
}

void release(QByteArray& bytes) {
    releaseText(bytes);
}

Hold::Hold() {
    if (holds++ == 0) {
        // Only the first hold saves the state, since later ones would read 0.
        dumpableBefore = ::prctl(PR_GET_DUMPABLE);
        ::prctl(PR_SET_DUMPABLE, 0);
    }
}

Hold::~Hold() {
    if (--holds == 0 && dumpableBefore == 1)
        ::prctl(PR_SET_DUMPABLE, dumpableBefore);
}

} // namespace platform::secret_memory
