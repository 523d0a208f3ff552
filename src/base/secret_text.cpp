#include "base/secret_text.h"

#include <cstring>

namespace base::secret_text {
namespace {

template <typename Text> void overwrite(Text& text) {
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

} // namespace base::secret_text
