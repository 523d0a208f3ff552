#!/usr/bin/python3
"""A portal frontend whose RemoteDesktop interface is version 2, the first that remembers its
consent with restore tokens. Debian 12's frontend offers version 1, so the tests play this one
in its place; it speaks the same Request/Response protocol and allows every dialog.

    portal_frontend_v2.py LOG

Every call is appended to LOG as one JSON line: {"method": ..., "options": {...}}.
"""

import argparse
import json
import secrets

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SCREEN_CAST = "org.freedesktop.portal.ScreenCast"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"


def plain(value):
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, int):
        return int(value)
    if isinstance(value, dict):
        return {str(key): plain(item) for key, item in value.items()}
    return str(value)


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, frontend, path):
        super().__init__(frontend.bus, path)
        self.frontend = frontend

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.frontend.record("Session.Close", {})
        self.remove_from_connection()


class ScreenCast(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.bus = bus
        self.log = log

    def record(self, method, options):
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(json.dumps({"method": method, "options": plain(options)}) + "\n")

    def answer(self, sender, options, results):
        """The request object of this call. It answers at once, before the call's own reply
        leaves: the protocol allows it, which is why a client subscribes before it calls."""
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["handle_token"])
        request = Request(self.bus, path)
        request.Response(dbus.UInt32(0), dbus.Dictionary(results, signature="sv"))
        request.remove_from_connection()
        return dbus.ObjectPath(path)

    def create_session(self, method, options, sender):
        self.record(method, options)
        session = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"),
                                        options["session_handle_token"])
        Session(self, session)
        return self.answer(sender, options, {"session_handle": dbus.String(session)})

    @dbus.service.method(SCREEN_CAST, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        return self.create_session("ScreenCast.CreateSession", options, sender)

    @dbus.service.method(SCREEN_CAST, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectSources(self, session, options, sender=None):
        self.record("ScreenCast.SelectSources", options)
        return self.answer(sender, options, {})

    @dbus.service.method(SCREEN_CAST, in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, session, parent_window, options, sender=None):
        self.record("ScreenCast.Start", options)
        return self.answer(sender, options, {"restore_token": secrets.token_hex(8)})

    def properties(self, interface):
        if interface == SCREEN_CAST:
            return {"AvailableSourceTypes": dbus.UInt32(1), "AvailableCursorModes": dbus.UInt32(3),
                    "version": dbus.UInt32(5)}
        if interface == REMOTE_DESKTOP:
            return {"AvailableDeviceTypes": dbus.UInt32(3), "version": dbus.UInt32(2)}
        raise dbus.exceptions.DBusException("no such interface",
                                            name="org.freedesktop.DBus.Error.UnknownInterface")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.properties(interface), signature="sv")


class Frontend(ScreenCast):
    """RemoteDesktop shares method names with ScreenCast; D-Bus calls find each by interface."""

    @dbus.service.method(REMOTE_DESKTOP, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        return self.create_session("RemoteDesktop.CreateSession", options, sender)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectDevices(self, session, options, sender=None):
        self.record("RemoteDesktop.SelectDevices", options)
        return self.answer(sender, options, {})

    @dbus.service.method(REMOTE_DESKTOP, in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, session, parent_window, options, sender=None):
        self.record("RemoteDesktop.Start", options)
        return self.answer(sender, options, {"devices": dbus.UInt32(3),
                                             "restore_token": secrets.token_hex(8)})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    arguments = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    frontend = Frontend(bus, arguments.log)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    loop = GLib.MainLoop()
    bus.add_signal_receiver(lambda *_: loop.quit(), signal_name="Disconnected",
                            dbus_interface="org.freedesktop.DBus.Local")
    loop.run()
    del name, frontend


if __name__ == "__main__":
    main()
