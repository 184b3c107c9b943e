#!/usr/bin/python3
# A screen saver service for tests on a private session bus: org.freedesktop.ScreenSaver
# whose idle time grows from its start, as if nobody touched keyboard or mouse;
# SimulateUserActivity counts as input and starts it again from zero.
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.last_input = time.monotonic()

    @dbus.service.method(NAME, in_signature="", out_signature="u")
    def GetSessionIdleTime(self):
        return int((time.monotonic() - self.last_input) * 1000)

    @dbus.service.method(NAME, in_signature="", out_signature="")
    def SimulateUserActivity(self):
        self.last_input = time.monotonic()


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
service = ScreenSaver(bus)
# Own the name only once the object answers, so that a test waiting for it can call at once.
name = dbus.service.BusName(NAME, bus)
GLib.MainLoop().run()
