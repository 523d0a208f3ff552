"""The window on a Wayland desktop whose portal has no remote control at all (as on sway, Hyprland
or river): Debian's real portal frontend in front of the tests' backend, which offers only the
screen cast and answers its dialog as the user does; and on one whose portal runs with no
screen-sharing backend at all. The window is read through AT-SPI.

Run with KC_BUNDLE_DIR naming the built bundle; the test starts its own X server and buses.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import (APPLICATION_NAME, BUSY_MACHINE_DEADLINE,  # noqa: E402
                             SessionTestCase, application_named, nodes, wait_for)


class WaylandWithoutRemoteControlTest(SessionTestCase):
    def launched(self, arguments, **portal):
        """An installed, paired launcher started with the arguments in front of the portal; its
        texts and its window as read."""
        session = self.session
        case = session.start_portal(**portal)
        self.addCleanup(self.end, case)
        session.install_launcher(os.environ["KC_BUNDLE_DIR"])
        texts = session.catalog()
        case.append(session.start_launcher(arguments, wayland=True))
        application = application_named(self.pyatspi, APPLICATION_NAME, BUSY_MACHINE_DEADLINE)
        self.assertIsNotNone(application, "the launcher never appeared on the accessibility bus; "
                             "its log ends:\n" + session.log_tail("launcher.log"))
        return texts, application.getChildAtIndex(0)

    def shown(self, answer):
        """An installed, paired launcher asks for screen sharing once; the window as read."""
        session = self.session
        shown = self.launched(["--request-screen"], screen_cast=answer,
                              offers_remote_desktop=False)
        self.assertTrue(wait_for(lambda: "ScreenCast.Start" in session.portal_methods(),
                                 BUSY_MACHINE_DEADLINE),
                        "%r\nthe portal's log ends:\n%s" % (session.portal_methods(),
                                                            session.log_tail("frontend.log")))
        return shown

    def end(self, processes):
        self.session.end(processes)
        wait_for(lambda: not application_named(self.pyatspi, APPLICATION_NAME, 0), 20)

    @staticmethod
    def labels(window):
        return [node.name for node in nodes(window) if node.getRoleName() == "label"]

    @staticmethod
    def button(window, name):
        for node in nodes(window):
            if node.getRoleName() == "push button" and node.name == name:
                return node
        return None

    def wait_for_help(self, window, text):
        found = wait_for(lambda: text in self.labels(window), BUSY_MACHINE_DEADLINE)
        self.assertTrue(found, "never shown: %r\nshown: %r" % (text, self.labels(window)))

    def test_a_cancelled_or_refused_dialog_is_explained(self):
        for answer, key in (("cancel", "permission.dialog_cancelled_help"),
                            ("deny", "permission.dialog_refused_help")):
            with self.subTest(answer=answer):
                # Each answer has a launcher and a portal of its own, ended even when its case
                # fails: the next case must not read the window of this one.
                try:
                    texts, window = self.shown(answer)
                    self.wait_for_help(window, texts[key])
                    self.assertIn(texts["status.screen_needs_approval"], self.labels(window))
                finally:
                    self.doCleanups()

    def test_control_is_not_offered_and_allowed_sharing_is_not_asked_for_again(self):
        texts, window = self.shown("allow")
        self.wait_for_help(window, texts["permission.no_remote_control_screen_allowed_help"])
        labels = self.labels(window)
        self.assertIn(texts["status.screen_allowed"], labels)
        for label in labels:
            self.assertFalse(label.startswith("Allow screen sharing"), label)
        # The row says what the desktop cannot give, and no button stands beside it for a screen
        # reader to reach.
        self.assertIn(texts["status.control_not_available"], labels)
        self.assertNotIn(texts["status.control_needs_approval"], labels)
        control = self.button(window, texts["permission.control_allow"])
        self.assertTrue(control is None
                        or not control.getState().contains(self.pyatspi.STATE_SHOWING),
                        "a control button that cannot do anything is shown")
        self.assertIsNone(self.button(window, texts["action.allow_control"]),
                          "control offered as the next step")
        self.assertIsNotNone(self.button(window, texts["action.keep_connected"]))

    def test_a_portal_without_a_screen_sharing_backend_is_told_apart_from_no_portal(self):
        texts, window = self.launched(["--permissions"], offers_screen_cast=False,
                                      offers_remote_desktop=False)
        self.wait_for_help(window, texts["permission.screen_sharing_backend_missing_help"])
        self.assertNotIn(texts["permission.portal_missing_help"], self.labels(window))
        for package in ("xdg-desktop-portal-wlr", "xdg-desktop-portal-gnome",
                        "xdg-desktop-portal-kde"):
            self.assertIn(package, texts["permission.screen_sharing_backend_missing_help"])


if __name__ == "__main__":
    unittest.main()
