// The time from starting a program to the first paint of its window, as the X server sees it:
// the first damage to a top-level window of the display after that window was mapped. The same
// measure for any program, so that the launcher and a bare Qt window are timed alike, from
// outside, start and hand-over included.
//
//   kc_first_paint PROGRAM [ARGUMENT...]
//
// Runs the program on $DISPLAY (no window manager expected), prints the milliseconds to its first
// paint on standard output, then ends it (SIGTERM, and SIGKILL after 5 s). Exits 1, saying why,
// when the program ended or nothing was painted within 60 s.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int deadlineMs = 60000;

double nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "kc_first_paint: %s\n", why);
    std::exit(1);
}

void endChild(pid_t child) {
    kill(child, SIGTERM);
    for (int waited = 0; waited < 500; ++waited) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Damage is watched on every top-level window from its creation: a window can be painted before
// a look at its map could have set up the watch.
class Watch {
  public:
    explicit Watch(xcb_connection_t* connection) : connection_(connection) {
        const xcb_query_extension_reply_t* damage =
            xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present)
            fail("the X server has no DAMAGE extension");
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        xcb_discard_reply(connection_, xcb_damage_query_version(connection_, 1, 1).sequence);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }

    // True once a mapped top-level window has been painted.
    bool take(const xcb_generic_event_t* event) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            if (created->parent == root_) {
                xcb_damage_create(connection_, xcb_generate_id(connection_), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(connection_);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (mapped->event == root_)
                mapped_.insert(mapped->window);
        } else if (type == damageEvent_) {
            const auto* damaged = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            return mapped_.count(damaged->drawable) > 0;
        }
        return false;
    }

  private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    uint8_t damageEvent_ = 0;
    std::set<xcb_window_t> mapped_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kc_first_paint PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        fail("cannot open the display");
    Watch watch(connection);
    const double start = nowMs();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0)
        fail("cannot start the program");
    pollfd display{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (nowMs() - start < deadlineMs) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool painted = watch.take(event);
            std::free(event);
            if (painted) {
                std::printf("%.1f\n", nowMs() - start);
                std::fflush(stdout);
                endChild(child);
                return 0;
            }
        }
        if (waitpid(child, nullptr, WNOHANG) == child)
            fail("the program ended before it painted a window");
        if (xcb_connection_has_error(connection))
            fail("the display connection broke");
        poll(&display, 1, 50);
    }
    endChild(child);
    fail("nothing was painted within 60 s");
}
