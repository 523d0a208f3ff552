// The service locators: each hands out the system's realization unless another was installed.

#include "platform/overridable.h"
#include "platform/permissions.h"
#include "platform/workspace.h"

namespace platform {

namespace permissions {

Services& services() {
    Services* replacement = Overridable<Services>::replacement();
    return replacement ? *replacement : systemServices();
}

} // namespace permissions

namespace workspace {

Workspace& shared() {
    Workspace* replacement = Overridable<Workspace>::replacement();
    return replacement ? *replacement : desktopWorkspace();
}

} // namespace workspace
} // namespace platform
