// The two questions that decide most branches: does this copy run installed, is the computer
// paired. Both look afresh at every call.

#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "platform/bundle.h"
#include "platform/environment.h"
#include "platform/json.h"

bool ConnectApp::isInstalled() {
    if (previewOnly)
        return previewState != u"install";
    return isInstalledLocation(platform::Bundle::main().bundlePath, platform::environment::home());
}

bool ConnectApp::isPaired() {
    if (previewOnly)
        return previewState != u"unpaired";
    if (stateFolderRefused())
        return false;
    const auto device =
        platform::json::readObjectFileCached(homeStateDirectory() + u"/device.json"_qs);
    if (!device)
        return false;
    const QJsonValue identifier = device->value(u"device_id");
    return identifier.isString() && !identifier.toString().isEmpty();
}
