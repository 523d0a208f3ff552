/*
 * Counts live activity tokens; begin() ignores both its arguments.
 */
#include "platform/activity.h"

namespace platform::activity {
namespace {

int held = 0;

class HeldToken final : public Token {
  public:
    HeldToken() { ++held; }
    // Tied to destruction, so a token dropped without end() is uncounted too.
    ~HeldToken() override { --held; }
};

} // namespace

int heldCount() {
    return held;
}

std::unique_ptr<Token> begin(unsigned long long, const QString&) {
    return std::make_unique<HeldToken>();
}

void end(std::unique_ptr<Token> token) {
    token.reset();
}

} // namespace platform::activity
