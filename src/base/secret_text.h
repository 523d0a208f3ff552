#pragma once
// Text that held a secret, overwritten once it has served, in a way the compiler cannot leave out.

#include <QByteArray>
#include <QString>

namespace base::secret_text {

// Overwrites the text's buffer in place, for every holder that shares it, and empties the text.
void wipe(QString& text);
void wipe(QByteArray& bytes);
// Overwrites the buffer when this is its last holder, which is about to free it; empties the text.
void release(QString& text);
void release(QByteArray& bytes);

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

} // namespace base::secret_text
