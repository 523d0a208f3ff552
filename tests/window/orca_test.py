"""The window as the Orca screen reader speaks it. Debian's orca runs on the test's own X server
and accessibility bus with speech off and its debug log on; it still writes every utterance to
the log as a "SPEECH OUTPUT" line, which is what the user would hear. Keys are typed with xdotool.

Run with KC_BUNDLE_DIR naming the built bundle; the test starts its own X server and buses.
"""

import json
import os
import re
import subprocess
import sys
import threading
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import (APPLICATION_NAME, IDENTIFIER,  # noqa: E402
                             SessionTestCase, application_named, wait_for)

DEADLINE = 60
# Orca refuses to start while another Orca of the same user runs anywhere on the machine (it
# looks with pgrep): a test run side by side with another one waits for its turn.
STARTUP = 30
STARTS = 5
# "SPEECH OUTPUT: 'text'{voice}", "'text' voice=system{...}", or a key's "'tab ' {...}".
UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?\{", re.S)


def other_orcas():
    """Whether an Orca of this user runs, as Orca itself asks before it starts."""
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True,
                           check=False)
    return found.returncode == 0


class Orca:
    """Orca with speech off, writing what it would say to its debug log. The log goes to a
    terminal of the test's own: Orca writes a file in blocks, a terminal line by line, so every
    line can be read as soon as it is written."""

    def __init__(self, session):
        self.session = session
        self.lines = []
        self.lock = threading.Lock()
        terminal, log = os.openpty()
        tty.setraw(log)
        preferences = os.path.join(session.root, "orca-preferences")
        os.makedirs(preferences, exist_ok=True)
        environment = dict(session.environment, HOME=os.path.join(session.root, "orca-home"))
        self.process = session.spawn(["orca", "--disable", "speech", "--user-prefs",
                                      preferences, "--debug-file", os.ttyname(log)],
                                     environment, "orca.log")
        # Held open: a terminal whose other side nobody holds reads as ended.
        self.log = log
        threading.Thread(target=self.read, args=(terminal,), daemon=True).start()

    def read(self, terminal):
        while True:
            try:
                chunk = os.read(terminal, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.lines.append(chunk)

    def text(self):
        with self.lock:
            return b"".join(self.lines).decode("utf-8", errors="replace")

    def spoken(self):
        """Every utterance so far, each on one line."""
        return [" ".join(part.split()) for part in UTTERANCE.findall(self.text())]

    def started(self):
        return "ORCA: Startup complete" in self.text()

    def stop(self):
        self.process.kill()
        self.process.wait()
        os.close(self.log)

    def wait_to_say(self, wanted, after=0):
        """Waits until an utterance after the first `after` ones contains `wanted`; returns its
        index, or None."""
        def find():
            spoken = self.spoken()
            for index in range(after, len(spoken)):
                if wanted in spoken[index]:
                    return index + 1
            return None
        found = wait_for(find, DEADLINE, 0.2)
        return None if found is None else found - 1


class OrcaTest(SessionTestCase):
    def start_orca(self):
        log = ""
        for _ in range(STARTS):
            wait_for(lambda: not other_orcas(), DEADLINE, 0.5)
            orca = Orca(self.session)
            if wait_for(lambda: orca.started() or orca.process.poll() is not None, STARTUP) \
                    and orca.started():
                return orca
            log = orca.text()[-3000:]
            orca.stop()
        self.fail("Orca did not start in %d tries; the last one logged:\n%s" % (STARTS, log))

    def key(self, name):
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], env=self.session.environment,
                       check=True)

    def tab_to(self, orca, wanted, presses=16):
        """Tabs until Orca speaks a control whose utterance contains `wanted`; returns what it
        said from there on. A Tab typed before the window has the keyboard is typed again."""
        def control_spoken(after):
            spoken = orca.spoken()
            return next((index for index in range(after, len(spoken))
                         if "push button" in spoken[index] or "combo box" in spoken[index]), None)
        for _ in range(presses):
            before = len(orca.spoken())
            self.key("Tab")
            index = wait_for(lambda: control_spoken(before), 15)
            if index is not None and wanted in orca.spoken()[index]:
                # What follows the control's name and role (its value or description) comes
                # in the same breath.
                wait_for(lambda: len(orca.spoken()) > index + 1, 5)
                return orca.spoken()[index:]
        self.fail("Orca never said %r while tabbing; it said:\n%s"
                  % (wanted, "\n".join(orca.spoken())))

    def review_upwards_to(self, orca, line, presses=12):
        """Reviews the window line by line upwards (Orca's flat review) until the review stands on
        the line. With speech off Orca says nothing here, but logs the line it presents."""
        zone = "ZONE: '%s'" % line
        for _ in range(presses):
            before = len(orca.text())
            self.key("KP_Home")
            if wait_for(lambda: zone in orca.text()[before:], 5):
                return
        self.fail("Orca's review never reached %r" % line)

    def published_checks(self):
        path = os.path.join(self.session.home, ".kestrova-remote", "permissions-native.json")
        try:
            with open(path, encoding="utf-8") as state:
                return json.load(state).get("checked_at")
        except (OSError, ValueError):
            return None

    def test_orca_hears_the_permission_states_the_language_and_a_change(self):
        session = self.session
        session.install_launcher(os.environ["KC_BUNDLE_DIR"],
                                 privacy={"screen_recording": True, "accessibility": True})
        session.write(".config/%s.conf" % IDENTIFIER,
                      "[General]\nsetupWindowPresented=true\nConnectDisplayLanguage=en\n")
        texts = session.catalog()
        orca = self.start_orca()
        session.start_launcher(["--permissions"])
        application = application_named(self.pyatspi, APPLICATION_NAME, DEADLINE)
        self.assertIsNotNone(application, "the launcher never appeared on the accessibility bus")
        showing = self.pyatspi.STATE_SHOWING
        self.assertTrue(wait_for(lambda: application.getChildAtIndex(0).getState().contains(showing),
                                 DEADLINE))

        # The picker: its label, its role and the language it shows.
        said = self.tab_to(orca, texts["language.label"])
        self.assertIn("combo box", said[0])
        self.assertIn("English", " ".join(said[:2]))

        # The help and connection lines and the permission lines, by reviewing the window line
        # by line upwards from the buttons.
        self.tab_to(orca, texts["action.check_again"])
        for line in (texts["permission.granted_help"], texts["status.control_allowed"]):
            self.review_upwards_to(orca, line)

        # A change while the window is shown is spoken once, wherever the focus stands.
        before = len(orca.spoken())
        checked = self.published_checks()
        session.set_privacy({"screen_recording": False, "accessibility": True})
        needs = texts["status.screen_needs_approval"]
        self.assertIsNotNone(orca.wait_to_say(needs, before),
                             "the change was not spoken:\n" + "\n".join(orca.spoken()[before:]))
        # Two more checks of the permissions pass without a second announcement.
        for _ in range(3):
            self.assertTrue(wait_for(lambda: self.published_checks() != checked, DEADLINE))
            checked = self.published_checks()
        self.assertEqual(sum(needs in line for line in orca.spoken()[before:]), 1,
                         "\n".join(orca.spoken()[before:]))

        # The permission's button carries its state.
        said = self.tab_to(orca, texts["permission.screen_allow"])
        self.assertIn(needs, " ".join(said[:2]))


if __name__ == "__main__":
    unittest.main()
