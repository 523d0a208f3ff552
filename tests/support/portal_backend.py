#!/usr/bin/python3
"""A desktop portal backend for tests: the screen-cast and remote-desktop dialogs of a desktop,
answered the way the command line says the user answers them. The portal frontend that talks to
the launcher is Debian's real one; only the user's click is played here.

    portal_backend.py LOG [--screen-cast allow|deny|cancel] [--remote-desktop allow|deny|cancel]

Every call the frontend makes is appended to LOG as one JSON line: {"method": ..., "options":
{...}}, and for Start also "parent_window", the window the dialog is to be attached to. The
backend owns org.kestrova.TestPortal on the session bus, which a .portal file names for the
frontend.
"""

import argparse
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.kestrova.TestPortal"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
SCREEN_CAST = "org.freedesktop.impl.portal.ScreenCast"
REMOTE_DESKTOP = "org.freedesktop.impl.portal.RemoteDesktop"
SESSION = "org.freedesktop.impl.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"

# The user's answer in the portal's words: 0 allowed, 1 cancelled, 2 ended otherwise (denied).
# "ignore" is a user who never answers: the dialog stays up.
RESPONSES = {"allow": 0, "cancel": 1, "deny": 2, "ignore": None}
MONITOR = 1
KEYBOARD_AND_POINTER = 3


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (int, dbus.Byte)):
        return int(value)
    if isinstance(value, float):
        return float(value)
    if isinstance(value, dict):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return str(value)


class Session(dbus.service.Object):
    def __init__(self, backend, path):
        super().__init__(backend.bus, path)
        self.backend = backend

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.backend.record("Session.Close", {})
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass


class Dialogs(dbus.service.Object):
    """The state both dialogs share, and the screen-cast dialog."""

    def __init__(self, bus, log, answers):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus
        self.log = log
        self.answers = answers
        self.sessions = {}
        self.persist_modes = {}

    def record(self, method, options, parent_window=None):
        entry = {"method": method, "options": plain(options)}
        if parent_window is not None:
            entry["parent_window"] = str(parent_window)
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def open_session(self, method, session_handle, options):
        self.record(method, options)
        self.sessions[str(session_handle)] = Session(self, session_handle)
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    def keep_persist_mode(self, session_handle, options):
        if "persist_mode" in options:
            self.persist_modes[str(session_handle)] = int(options["persist_mode"])

    def start(self, method, kind, session_handle, parent_window, options):
        self.record(method, options, parent_window)
        response = RESPONSES[self.answers[kind]]
        if response != 0:
            return dbus.UInt32(response), dbus.Dictionary({}, signature="sv")
        stream = dbus.Struct(
            (dbus.UInt32(42), dbus.Dictionary({"source_type": dbus.UInt32(MONITOR)}, signature="sv")),
            signature="ua{sv}",
        )
        results = {"streams": dbus.Array([stream], signature="(ua{sv})")}
        persist_mode = self.persist_modes.get(str(session_handle), 0)
        if persist_mode:
            results["persist_mode"] = dbus.UInt32(persist_mode)
            results["restore_data"] = dbus.Struct(
                ("kestrova-test", dbus.UInt32(1), dbus.String("monitor-0", variant_level=1)),
                signature="suv",
            )
        if kind == "remote_desktop":
            results["devices"] = dbus.UInt32(KEYBOARD_AND_POINTER)
        return dbus.UInt32(0), dbus.Dictionary(results, signature="sv")

    @dbus.service.method(SCREEN_CAST, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        return self.open_session("ScreenCast.CreateSession", session_handle, options)

    @dbus.service.method(SCREEN_CAST, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectSources(self, handle, session_handle, app_id, options):
        self.record("ScreenCast.SelectSources", options)
        self.keep_persist_mode(session_handle, options)
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(SCREEN_CAST, in_signature="oossa{sv}", out_signature="ua{sv}",
                         async_callbacks=("reply", "error"))
    def Start(self, handle, session_handle, app_id, parent_window, options, reply, error):
        if self.answers["screen_cast"] == "ignore":
            self.record("ScreenCast.Start", options, parent_window)
            return
        reply(*self.start("ScreenCast.Start", "screen_cast", session_handle, parent_window,
                          options))


class Backend(Dialogs):
    """The remote-desktop dialog. Its methods share names with the screen cast's; D-Bus calls
    find each by its interface along the class hierarchy."""

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        return self.open_session("RemoteDesktop.CreateSession", session_handle, options)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectDevices(self, handle, session_handle, app_id, options):
        self.record("RemoteDesktop.SelectDevices", options)
        self.keep_persist_mode(session_handle, options)
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oossa{sv}", out_signature="ua{sv}")
    def Start(self, handle, session_handle, app_id, parent_window, options):
        return self.start("RemoteDesktop.Start", "remote_desktop", session_handle, parent_window,
                          options)

    # What the frontend reads before it offers the interfaces.
    def properties(self, interface):
        if interface == SCREEN_CAST:
            return {"AvailableSourceTypes": dbus.UInt32(MONITOR),
                    "AvailableCursorModes": dbus.UInt32(1 | 2),
                    "version": dbus.UInt32(4)}
        if interface == REMOTE_DESKTOP:
            return {"AvailableDeviceTypes": dbus.UInt32(KEYBOARD_AND_POINTER),
                    "version": dbus.UInt32(2)}
        return {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.properties(interface), signature="sv")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--screen-cast", choices=RESPONSES, default="allow")
    parser.add_argument("--remote-desktop", choices=RESPONSES, default="allow")
    arguments = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, arguments.log, {"screen_cast": arguments.screen_cast,
                                           "remote_desktop": arguments.remote_desktop})
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    bus.add_signal_receiver(lambda *_: loop.quit(), signal_name="Disconnected",
                            dbus_interface="org.freedesktop.DBus.Local")
    loop.run()
    del name, backend


if __name__ == "__main__":
    main()
