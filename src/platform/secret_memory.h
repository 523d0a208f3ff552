#pragma once
// A pairing secret in the launcher's memory: overwritten once it has served, in a way the compiler
// cannot leave out, and kept from core dumps and debuggers of the same user while it is held.

#include <QByteArray>
#include <QString>

namespace platform::secret_memory {

// Overwrites the text's buffer in place, for every holder that shares it, and empties the text.
void wipe(QString& text);
void wipe(QByteArray& bytes);
// Overwrites the buffer when this is its last holder, which is about to free it; empties the text.
void release(QString& text);
void release(QByteArray& bytes);

// While any hold exists the process is not dumpable (no core of it is written, and other processes
// of its user cannot read its memory); once the last ends it is as before.
class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

} // namespace platform::secret_memory

namespace platform::secret_memory {

// Releases the text (as release does) when the scope ends, however it ends.
template <typename Text> class ReleasedOnExit {
  public:
    explicit ReleasedOnExit(Text& text) : text_(text) {}
    ~ReleasedOnExit() { release(text_); }
    ReleasedOnExit(const ReleasedOnExit&) = delete;
    ReleasedOnExit& operator=(const ReleasedOnExit&) = delete;

  private:
    Text& text_;
};

} // namespace platform::secret_memory
