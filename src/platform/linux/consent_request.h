#pragma once
// The desktop portal serves only a process whose /proc entries it can open (that is how it tells
// a sandboxed application from one of the host), and the launcher keeps its entries closed to
// protect the secrets in its memory. Its consent dialogs are therefore asked for by a child that
// holds no secret: the application executable with "--consent-request", which keeps the token
// the portal gives and tells the launcher how the dialog ended.

#include "platform/linux/portal.h"

#include <functional>

class QWindow;

namespace platform::portal {

// Asks in a child for a dialog of that kind, attached to `over` while that window is shown.
// `done` runs on the main thread once the child has ended, with the outcome it reported.
void requestConsentInChild(Consent kind, QWindow* over, std::function<void(Answer::Outcome)> done);

} // namespace platform::portal
