// Tells whether the Wayland compositor (WAYLAND_DISPLAY) knows a handle of an exported toplevel,
// as a portal's dialog would use it: imports the handle through xdg-foreign (v2, or v1 where the
// compositor offers only that) and waits for a round trip, in which the compositor destroys the
// import of a handle it does not know.
//
//     kc_wayland_handle_check HANDLE
//
// Prints "known" and exits 0, prints "unknown" and exits 1; exits 2 when it cannot ask.

#include <cstdio>
#include <cstring>
#include <functional>
#include <wayland-client.h>
#include <xdg-foreign-unstable-v1-client-protocol.h>
#include <xdg-foreign-unstable-v2-client-protocol.h>

namespace {

struct Importers {
    uint32_t v2 = 0;
    uint32_t v1 = 0;
};

void noteGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
    auto* importers = static_cast<Importers*>(data);
    if (std::strcmp(interface, zxdg_importer_v2_interface.name) == 0)
        importers->v2 = name;
    else if (std::strcmp(interface, zxdg_importer_v1_interface.name) == 0)
        importers->v1 = name;
}

void ignoreRemovedGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{noteGlobal, ignoreRemovedGlobal};

void markDestroyed(void* data) {
    *static_cast<bool*>(data) = true;
}

const zxdg_imported_v2_listener importedV2Listener{
    [](void* data, zxdg_imported_v2*) { markDestroyed(data); }};
const zxdg_imported_v1_listener importedV1Listener{
    [](void* data, zxdg_imported_v1*) { markDestroyed(data); }};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kc_wayland_handle_check HANDLE\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor to ask\n");
        return 2;
    }
    Importers importers;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &importers);
    wl_display_roundtrip(display);
    bool destroyed = false;
    // What to destroy once answered, so that the program ends without a leak.
    std::function<void()> release;
    if (importers.v2) {
        auto* importer = static_cast<zxdg_importer_v2*>(
            wl_registry_bind(registry, importers.v2, &zxdg_importer_v2_interface, 1));
        zxdg_imported_v2* imported = zxdg_importer_v2_import_toplevel(importer, argv[1]);
        zxdg_imported_v2_add_listener(imported, &importedV2Listener, &destroyed);
        release = [importer, imported] {
            zxdg_imported_v2_destroy(imported);
            zxdg_importer_v2_destroy(importer);
        };
    } else if (importers.v1) {
        auto* importer = static_cast<zxdg_importer_v1*>(
            wl_registry_bind(registry, importers.v1, &zxdg_importer_v1_interface, 1));
        zxdg_imported_v1* imported = zxdg_importer_v1_import(importer, argv[1]);
        zxdg_imported_v1_add_listener(imported, &importedV1Listener, &destroyed);
        release = [importer, imported] {
            zxdg_imported_v1_destroy(imported);
            zxdg_importer_v1_destroy(importer);
        };
    } else {
        std::fprintf(stderr, "the compositor imports no toplevels\n");
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        return 2;
    }
    const bool answered = wl_display_roundtrip(display) >= 0;
    release();
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) {
        std::fprintf(stderr, "the connection to the compositor failed\n");
        return 2;
    }
    std::puts(destroyed ? "unknown" : "known");
    return destroyed ? 1 : 0;
}
