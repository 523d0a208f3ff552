#include "platform/linux/parent_window.h"

#include "platform/log.h"

#include <QGuiApplication>
#include <QWindow>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <poll.h>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>
#include <xdg-foreign-unstable-v1-client-protocol.h>
#include <xdg-foreign-unstable-v2-client-protocol.h>

namespace platform::portal {

// The names of the compositor's exporters; 0 for one it does not offer. (Outside the anonymous
// namespace: the export below, a member of a class with linkage, holds one.)
struct ExporterNames {
    uint32_t v2 = 0;
    uint32_t v1 = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// A compositor answers within milliseconds. One that has not answered by then leaves this dialog
// without a parent, rather than the window frozen for longer.
constexpr std::chrono::milliseconds compositorDeadline{5000};

// Qt 6.4 gives out the Wayland objects behind its windows only through its native interface.
void* windowResource(const char* name, QWindow* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? native->nativeResourceForWindow(name, window) : nullptr;
}

void* integrationResource(const char* name) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? native->nativeResourceForIntegration(name) : nullptr;
}

// Reads the connection and dispatches the queue's events until `done` holds; false when the
// deadline or a failed connection came first. The reading follows libwayland's protocol for
// several readers, so the toolkit's own reader still receives every event meant for it.
bool dispatchUntil(wl_display* display, wl_event_queue* queue, const std::function<bool()>& done) {
    const Clock::time_point deadline = Clock::now() + compositorDeadline;
    while (!done()) {
        if (wl_display_prepare_read_queue(display, queue) != 0) {
            if (wl_display_dispatch_queue_pending(display, queue) < 0)
                return false;
            continue;
        }
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd connection{wl_display_get_fd(display), POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&connection, 1, int(left.count())) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            return false;
        }
        if (wl_display_read_events(display) < 0 ||
            wl_display_dispatch_queue_pending(display, queue) < 0)
            return false;
    }
    return true;
}

void noteExporter(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
    auto* exporters = static_cast<ExporterNames*>(data);
    if (std::strcmp(interface, zxdg_exporter_v2_interface.name) == 0)
        exporters->v2 = name;
    else if (std::strcmp(interface, zxdg_exporter_v1_interface.name) == 0)
        exporters->v1 = name;
}

void ignoreRemovedGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{noteExporter, ignoreRemovedGlobal};

void markSynced(void* data, wl_callback*, uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener syncListener{markSynced};

void takeHandle(void* data, const char* handle) {
    *static_cast<QString*>(data) = QString::fromUtf8(handle);
}

const zxdg_exported_v2_listener exportedV2Listener{
    [](void* data, zxdg_exported_v2*, const char* handle) { takeHandle(data, handle); }};
const zxdg_exported_v1_listener exportedV1Listener{
    [](void* data, zxdg_exported_v1*, const char* handle) { takeHandle(data, handle); }};

} // namespace

// One toplevel exported by the compositor, under the handle it gave. The compositor's answers
// come on an event queue of this export's own: waiting for them dispatches none of the
// toolkit's events behind its back.
struct ParentWindow::Export {
    Export(wl_display* display, wl_surface* toplevel)
        : display_(display), queue_(wl_display_create_queue(display)) {
        registry_ = askRegistry();
        // Version 2 is the current one; GNOME 43 offers only version 1, which exports a
        // toplevel just the same.
        if (exporters_.v2)
            exportWithV2(toplevel);
        else if (exporters_.v1)
            exportWithV1(toplevel);
        wl_registry_destroy(registry_);
        if (unexport_ && !dispatchUntil(display_, queue_, [this] { return !handle.isEmpty(); }))
            handle.clear();
    }

    // Ending the export revokes the handle.
    ~Export() {
        if (unexport_)
            unexport_();
        wl_display_flush(display_);
        wl_event_queue_destroy(queue_);
    }

    Export(const Export&) = delete;
    Export& operator=(const Export&) = delete;

    QString handle;

  private:
    // The registry, asked through a wrapper of the display so that its answers come on this
    // export's queue; the exporters it announced are known once a sync request has come back.
    wl_registry* askRegistry() {
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
        wl_registry* registry = wl_display_get_registry(wrapper);
        wl_registry_add_listener(registry, &registryListener, &exporters_);
        bool synced = false;
        wl_callback* sync = wl_display_sync(wrapper);
        wl_callback_add_listener(sync, &syncListener, &synced);
        wl_proxy_wrapper_destroy(wrapper);
        if (!dispatchUntil(display_, queue_, [&synced] { return synced; }))
            exporters_ = {};
        wl_callback_destroy(sync);
        return registry;
    }

    void exportWithV2(wl_surface* toplevel) {
        auto* exporter = static_cast<zxdg_exporter_v2*>(
            wl_registry_bind(registry_, exporters_.v2, &zxdg_exporter_v2_interface, 1));
        zxdg_exported_v2* exported = zxdg_exporter_v2_export_toplevel(exporter, toplevel);
        zxdg_exported_v2_add_listener(exported, &exportedV2Listener, &handle);
        // The exported object outlives its exporter.
        zxdg_exporter_v2_destroy(exporter);
        unexport_ = [exported] { zxdg_exported_v2_destroy(exported); };
    }

    void exportWithV1(wl_surface* toplevel) {
        auto* exporter = static_cast<zxdg_exporter_v1*>(
            wl_registry_bind(registry_, exporters_.v1, &zxdg_exporter_v1_interface, 1));
        zxdg_exported_v1* exported = zxdg_exporter_v1_export(exporter, toplevel);
        zxdg_exported_v1_add_listener(exported, &exportedV1Listener, &handle);
        zxdg_exporter_v1_destroy(exporter);
        unexport_ = [exported] { zxdg_exported_v1_destroy(exported); };
    }

    wl_display* display_;
    wl_event_queue* queue_;
    wl_registry* registry_ = nullptr;
    ExporterNames exporters_;
    std::function<void()> unexport_;
};

ParentWindow::ParentWindow(QWindow* window) {
    if (!window || !window->isVisible() || !window->handle())
        return;
    const QString platformName = QGuiApplication::platformName();
    if (platformName == u"xcb") {
        identifier_ = u"x11:"_qs + QString::number(window->winId(), 16);
        return;
    }
    if (!platformName.startsWith(u"wayland"))
        return;
    auto* display = static_cast<wl_display*>(integrationResource("wl_display"));
    auto* surface = static_cast<wl_surface*>(windowResource("surface", window));
    // Only a toplevel can be exported: asking for another surface is a protocol error, which
    // would end the whole connection.
    if (!display || !surface || !windowResource("xdg_toplevel", window))
        return;
    export_ = std::make_unique<Export>(display, surface);
    if (export_->handle.isEmpty()) {
        export_.reset();
        logLine(u"The compositor exported no handle for the window: the desktop's dialog "
                "stands apart from it"_qs);
        return;
    }
    identifier_ = u"wayland:"_qs + export_->handle;
}

ParentWindow::~ParentWindow() = default;

} // namespace platform::portal
