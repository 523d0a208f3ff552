// The service locators: each hands out the system's realization unless another was installed.

#include "platform/permissions.h"
#include "platform/workspace.h"

namespace platform {
namespace {

permissions::Services* installedServices = nullptr;
workspace::Workspace* installedWorkspace = nullptr;

} // namespace

namespace permissions {

void setServicesForTesting(Services* services) {
    installedServices = services;
}

Services& services() {
    return installedServices ? *installedServices : systemServices();
}

} // namespace permissions

namespace workspace {

Workspace& shared() {
    return installedWorkspace ? *installedWorkspace : desktopWorkspace();
}

void setForTesting(Workspace* workspace) {
    installedWorkspace = workspace;
}

} // namespace workspace
} // namespace platform
