"""The desktop portal's consent dialog belongs to the setup window. An installed, paired launcher
in a Wayland session asks for screen sharing; the portal (Debian's real frontend in front of the
tests' backend, whose user has not answered yet) is told which window to attach its dialog to:
under an X server (the launcher as Xwayland runs it) the window's X id, under a Wayland compositor
a handle that the compositor exported for the window and that another client can import while the
dialog is up. A compositor that exports nothing gets no parent, and the dialog is asked for all the
same.

Run with KC_BUNDLE_DIR naming the built bundle and KC_WAYLAND_HANDLE_CHECK the program that asks a
compositor about a handle; the test starts its own X server, buses and compositors. A compositor
that is not installed is skipped.
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import (APPLICATION_NAME, BUSY_MACHINE_DEADLINE,  # noqa: E402
                             DesktopSession, wait_for)

# The compositors, and whether each exports toplevels (xdg-foreign).
COMPOSITORS = (("sway", True), ("mutter", True), ("weston", False))


class DialogParentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = DesktopSession().start()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def parent_window(self, compositor=None):
        """Asks for screen sharing; the parent window that the portal's dialog was started
        with."""
        session = self.session
        case = session.start_portal(screen_cast="ignore")
        self.addCleanup(session.end, case)
        session.install_launcher(os.environ["KC_BUNDLE_DIR"])
        case.append(session.start_launcher(["--request-screen"], wayland=True,
                                           compositor=compositor))
        start = wait_for(lambda: session.portal_call("ScreenCast.Start"), BUSY_MACHINE_DEADLINE)
        self.assertIsNotNone(start, "no dialog was asked for; the launcher's log ends:\n"
                             + session.log_tail("launcher.log"))
        return start["parent_window"]

    def shown_x_windows_named(self, name):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                               env=self.session.environment, capture_output=True, text=True,
                               check=False)
        return [int(window) for window in found.stdout.split()]

    @staticmethod
    def handle_known(socket, handle):
        check = subprocess.run([os.environ["KC_WAYLAND_HANDLE_CHECK"], handle],
                               env=dict(os.environ, WAYLAND_DISPLAY=socket),
                               capture_output=True, text=True, check=False)
        if check.returncode not in (0, 1):
            raise RuntimeError("the handle could not be checked: " + check.stderr)
        return check.returncode == 0

    def test_under_an_x_server_the_dialog_belongs_to_the_window_s_id(self):
        parent = self.parent_window()
        windows = self.shown_x_windows_named(APPLICATION_NAME)
        self.assertEqual(len(windows), 1, "shown windows named %r: %r" % (APPLICATION_NAME,
                                                                         windows))
        self.assertEqual(parent, "x11:%x" % windows[0])

    def test_under_a_wayland_compositor_the_dialog_belongs_to_the_exported_window(self):
        for name, exports in COMPOSITORS:
            with self.subTest(compositor=name):
                # Each compositor has a launcher and a portal of its own, ended even when its
                # case fails.
                try:
                    started = self.session.start_compositor(name)
                    if started is None:
                        self.skipTest("%s is not installed" % name)
                    compositor, socket = started
                    self.addCleanup(self.session.end, [compositor])
                    parent = self.parent_window(socket)
                    if not exports:
                        self.assertEqual(parent, "")
                        continue
                    self.assertRegex(parent, r"^wayland:.")
                    self.assertTrue(self.handle_known(socket, parent[len("wayland:"):]),
                                    "the compositor does not know %r while the dialog is up"
                                    % parent)
                    self.assertFalse(self.handle_known(socket, "not-exported"))
                finally:
                    self.doCleanups()


if __name__ == "__main__":
    unittest.main()
