#pragma once
// A background activity held on the user's behalf. Linux has no such facility: the token only
// records that the activity is held, so callers and tests can see when it begins and ends.

#include <QString>
#include <memory>

namespace platform::activity {

class Token {
  public:
    virtual ~Token() = default;
};

// The number of activities held by this process right now.
int heldCount();

std::unique_ptr<Token> begin(unsigned long long options, const QString& reason);
void end(std::unique_ptr<Token> token);

} // namespace platform::activity
