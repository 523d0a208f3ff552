"""A desktop session of a test's own, for tests that meet the launcher as its user does: an X
server, a session bus that can start the accessibility bus and the portal's permission store and
nothing else, optionally the desktop portal (Debian's real frontend in front of the tests' backend,
tests/support/portal_backend.py) and headless Wayland compositors, and an installed, paired
launcher in a temporary home.

Import pyatspi only after DesktopSession.start(): the accessibility library finds its bus through
the session bus it sees when it first connects.
"""

import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

SUPPORT = os.path.dirname(os.path.abspath(__file__))
SERVICES = ("org.a11y.Bus.service", "org.freedesktop.impl.portal.PermissionStore.service")
APPLICATION_NAME = "Kestrova Connect"
# How long a session test waits for what must happen. On a loaded two-core machine a launcher
# that needs seconds here has been seen to need more than a minute; a wait that succeeds ends as
# soon as it does, so only a failing test waits this long.
BUSY_MACHINE_DEADLINE = 180
IDENTIFIER = "com.kestrova.remote-mcp"
# The user a compositor that refuses to run as root (sway) runs as, when the tests run as root.
NOBODY = 65534


def wait_for(condition, timeout, interval=0.1):
    """Polls until the condition returns something true, or the time is up (then None)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def start_x_server():
    """Xvfb on a free display, which it names on a pipe once it accepts clients."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        return server, ":" + pipe.readline().strip()


def end_process(process, gently=False):
    """Ends the process and waits for it. An X server is asked to end (gently): so it takes its
    socket away with it, where killed it leaves the socket for the next session on that display
    to stumble over."""
    if process.poll() is None:
        if gently:
            process.terminate()
        else:
            process.kill()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class DesktopSession:
    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        self.processes = []
        self.x_server = None
        self.environment = dict(os.environ)
        # Folders outside the session's own, which others than this user must reach.
        self.shared_folders = []

    # --- The session

    def start(self):
        """Starts the X server and the session bus; the test process itself joins both."""
        self.display = self.start_x_server()
        # The accessibility bus is named after the display and kept in the runtime folder: each
        # session has its own, so that sessions side by side do not meet.
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.environment.update(DISPLAY=self.display, XDG_RUNTIME_DIR=runtime,
                                GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="0")
        self.bus_address = self.start_bus()
        self.environment.update(DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        self.environment.pop("WAYLAND_DISPLAY", None)
        os.environ.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                          XDG_RUNTIME_DIR=runtime)
        return self

    def spawn(self, arguments, environment=None, log=None, **options):
        output = open(os.path.join(self.root, log), "ab") if log else subprocess.DEVNULL
        options.setdefault("stdout", output)
        process = subprocess.Popen(arguments, env=environment or self.environment,
                                   stderr=output, **options)
        if log:
            output.close()
        self.processes.append(process)
        return process

    def start_x_server(self):
        self.x_server, display = start_x_server()
        self.processes.append(self.x_server)
        return display

    def start_bus(self):
        services = os.path.join(self.root, "services")
        os.makedirs(services)
        for name in SERVICES:
            shutil.copy(os.path.join("/usr/share/dbus-1/services", name), services)
        configuration = os.path.join(self.root, "bus.conf")
        with open(configuration, "w", encoding="utf-8") as out:
            out.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration '
                      '1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                      '<busconfig><type>session</type><keep_umask/>'
                      '<listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>'
                      '<servicedir>%s</servicedir><policy context="default">'
                      '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>'
                      '<allow own="*"/></policy></busconfig>\n' % services)
        bus = self.spawn(["dbus-daemon", "--config-file=" + configuration, "--nofork",
                          "--print-address=1"], log=None, stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        return address

    def bus_has_name(self, name):
        answer = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
            env=self.environment, capture_output=True, text=True, check=False)
        return "boolean true" in answer.stdout

    # --- The desktop portal

    def start_portal(self, screen_cast="allow", offers_remote_desktop=True,
                     offers_screen_cast=True):
        """The real frontend in front of the tests' backend, whose screen-cast dialog answers as
        given (allow, cancel: response 1, deny: response 2). Without offers_screen_cast the
        desktop's portal configuration names no screen-cast backend, as where the desktop's own
        is not installed."""
        portals = os.path.join(self.root, "portals")
        os.makedirs(portals, exist_ok=True)
        interfaces = ""
        if offers_screen_cast:
            interfaces += "org.freedesktop.impl.portal.ScreenCast;"
        if offers_remote_desktop:
            interfaces += "org.freedesktop.impl.portal.RemoteDesktop;"
        with open(os.path.join(portals, "kestrova-test.portal"), "w", encoding="utf-8") as out:
            out.write("[portal]\nDBusName=org.kestrova.TestPortal\nInterfaces=%s\n"
                      "UseIn=kestrova-test\n" % interfaces)
        home = os.path.join(self.root, "portal-home")
        environment = dict(self.environment, HOME=home, XDG_DATA_HOME=home + "/.local/share",
                           XDG_CONFIG_HOME=home + "/.config", XDG_CURRENT_DESKTOP="kestrova-test",
                           XDG_DESKTOP_PORTAL_DIR=portals)
        self.portal_log = os.path.join(self.root, "portal-calls.jsonl")
        if os.path.exists(self.portal_log):
            os.remove(self.portal_log)
        backend = self.spawn(["/usr/bin/python3", os.path.join(SUPPORT, "portal_backend.py"),
                              self.portal_log, "--screen-cast", screen_cast], environment,
                             "backend.log")
        if not wait_for(lambda: self.bus_has_name("org.kestrova.TestPortal"), 30):
            raise RuntimeError("the test portal backend did not start")
        frontend = self.spawn(["/usr/libexec/xdg-desktop-portal", "--replace"], environment,
                              "frontend.log")
        if not wait_for(lambda: self.bus_has_name("org.freedesktop.portal.Desktop"), 30):
            raise RuntimeError("the portal frontend did not start")
        return [frontend, backend]

    def portal_calls(self):
        """The backend's record of the frontend's calls, oldest first."""
        try:
            with open(self.portal_log, encoding="utf-8") as log:
                return [json.loads(line) for line in log if line.strip()]
        except FileNotFoundError:
            return []

    def portal_call(self, method):
        """The last call of that method ("ScreenCast.Start"), or None."""
        calls = [call for call in self.portal_calls() if call["method"] == method]
        return calls[-1] if calls else None

    # --- Wayland compositors

    def start_compositor(self, name):
        """A headless Wayland compositor that needs no GPU: "sway" (wlroots, which exports
        toplevels through xdg-foreign v1 and v2), "mutter" (GNOME 43: v1 only) or "weston"
        (neither). Returns the compositor and the path of its socket once it is there, or None
        when that compositor is not installed."""
        if shutil.which(name) is None:
            return None
        runtime = tempfile.mkdtemp(prefix="kc-wayland-")
        self.shared_folders.append(runtime)
        environment = dict(self.environment, XDG_RUNTIME_DIR=runtime, HOME=runtime)
        environment.pop("DISPLAY", None)
        if name == "sway":
            arguments = self.sway_command(runtime, environment)
        elif name == "mutter":
            arguments = ["mutter", "--headless", "--wayland", "--no-x11",
                         "--virtual-monitor", "1280x800", "--wayland-display", "kc-wayland"]
        else:
            arguments = ["weston", "--backend=headless-backend.so", "--no-config",
                         "--socket=kc-wayland", "--idle-time=0"]
        compositor = self.spawn(arguments, environment, "compositor-%s.log" % name)
        socket = wait_for(lambda: compositor.poll() is None and wayland_socket(runtime), 30)
        if socket is None:
            raise RuntimeError("%s did not start; its log ends:\n%s"
                               % (name, self.log_tail("compositor-%s.log" % name)))
        return compositor, socket

    @staticmethod
    def sway_command(runtime, environment):
        """sway on its headless backend, drawn by the CPU, with no input devices; it refuses to
        run as root, so there it runs as nobody, whose folder the launcher reaches as root."""
        configuration = os.path.join(runtime, "config")
        with open(configuration, "w", encoding="utf-8") as out:
            out.write("output HEADLESS-1 resolution 1280x800\n")
        environment.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                           WLR_RENDERER="pixman")
        arguments = ["sway", "--config", configuration]
        if os.geteuid() == 0:
            for path in (runtime, configuration):
                os.chown(path, NOBODY, NOBODY)
            arguments = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                         "--clear-groups"] + arguments
        return arguments

    def end(self, processes):
        """Ends processes of one case; the session goes on."""
        for process in processes:
            if process.poll() is None:
                process.kill()
            process.wait()
            self.processes.remove(process)
        wait_for(lambda: not self.bus_has_name("org.kestrova.TestPortal")
                 and not self.bus_has_name("org.freedesktop.portal.Desktop"), 30)

    def portal_methods(self):
        return [call["method"] for call in self.portal_calls()]

    # --- The launcher

    def install_launcher(self, bundle, privacy=None):
        """An installed, paired copy in a home of its own; privacy fixes the two answers."""
        self.home = tempfile.mkdtemp(dir=self.root, prefix="home-")
        applications = os.path.join(self.home, "Applications")
        os.makedirs(applications)
        self.bundle = os.path.join(applications, "Kestrova Remote MCP.app")
        subprocess.run(["cp", "-a", bundle, self.bundle], check=True)
        self.write(".kestrova-remote/device.json", '{"device_id":"D-6"}')
        self.write(".config/%s.conf" % IDENTIFIER, "[General]\nsetupWindowPresented=true\n")
        if privacy is not None:
            self.set_privacy(privacy)

    def write(self, relative, content):
        path = os.path.join(self.home, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".new", "w", encoding="utf-8") as out:
            out.write(content)
        os.replace(path + ".new", path)

    def set_privacy(self, answers):
        self.write(".config/kestrova-connect/privacy.json", json.dumps(answers))

    def start_launcher(self, arguments, wayland=False, compositor=None):
        """The installed launcher in an X11 session, or in a Wayland one (wayland), where the X
        server stands for Xwayland; with compositor (the path of its socket) its window is drawn
        by that Wayland compositor instead."""
        environment = dict(self.environment, HOME=self.home, QT_QPA_PLATFORM="xcb",
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LANG="C.UTF-8", LANGUAGE="en",
                           XDG_CONFIG_HOME=self.home + "/.config",
                           XDG_DATA_HOME=self.home + "/.local/share",
                           XDG_SESSION_TYPE="wayland" if wayland or compositor else "x11")
        if compositor:
            environment.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=compositor)
            environment.pop("DISPLAY", None)
        executable = os.path.join(self.bundle, "Contents", "MacOS", "kestrova-connect")
        return self.spawn([executable] + arguments, environment, "launcher.log")

    def log_tail(self, name, size=3000):
        """The end of a log the session keeps (launcher.log, frontend.log, backend.log)."""
        try:
            with open(os.path.join(self.root, name), "rb") as log:
                return log.read()[-size:].decode("utf-8", errors="replace")
        except FileNotFoundError:
            return "(no %s)" % name

    def catalog(self, language="en"):
        executable = os.path.join(self.bundle, "Contents", "MacOS", "kestrova-connect")
        snapshot = subprocess.run([executable, "--localization-snapshot", language],
                                  capture_output=True, check=True,
                                  env=dict(self.environment, HOME=self.home))
        return json.loads(snapshot.stdout)["strings"]

    def stop(self):
        for process in reversed(self.processes):
            end_process(process, gently=process is self.x_server)
        for folder in self.shared_folders:
            shutil.rmtree(folder, ignore_errors=True)
        self.folder.cleanup()


def wayland_socket(folder):
    """The path of the compositor's socket in its runtime folder, once there is one."""
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if re.fullmatch(r"wayland-\d+|kc-wayland", name) and stat.S_ISSOCK(os.lstat(path).st_mode):
            return path
    return None


# --- Reading the launcher's window through AT-SPI


def application_named(pyatspi, name, timeout):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            child = desktop.getChildAtIndex(index)
            if child is not None and child.name == name and child.childCount > 0:
                return child
        return None
    return wait_for(find, timeout, 0.2)


def nodes(root):
    yield root
    for index in range(root.childCount):
        child = root.getChildAtIndex(index)
        if child is not None:
            yield from nodes(child)


class SessionTestCase(unittest.TestCase):
    """Tests that share one desktop session, with pyatspi joined to its accessibility bus."""

    @classmethod
    def setUpClass(cls):
        cls.session = DesktopSession().start()
        import pyatspi  # once the session bus is known
        cls.pyatspi = pyatspi

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
