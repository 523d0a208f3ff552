"""The setup window as a screen reader meets it: the launcher's preview runs on an X server of the
test's own, and the tree is read through AT-SPI (pyatspi), the way Orca reads it.

Run inside a session bus of its own (dbus-run-session); KC_BUNDLE_DIR names the built bundle.
"""

import json
import os
import subprocess
import tempfile
import time
import unittest

import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import (APPLICATION_NAME, BUSY_MACHINE_DEADLINE,  # noqa: E402
                             application_named, end_process, nodes, start_x_server)


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


class ScreenReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.display = start_x_server()

    @classmethod
    def tearDownClass(cls):
        end_process(cls.server, gently=True)

    def preview(self, language):
        home = tempfile.TemporaryDirectory()
        self.addCleanup(home.cleanup)
        environment = dict(os.environ, HOME=home.name, DISPLAY=self.display,
                           QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           LANG="C.UTF-8")
        executable = os.path.join(os.environ["KC_BUNDLE_DIR"], "Contents", "MacOS",
                                  "kestrova-connect")
        process = subprocess.Popen(
            [executable, "--preview-language", language, "--preview-state", "waiting"],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        application = application_named(pyatspi, APPLICATION_NAME, BUSY_MACHINE_DEADLINE)
        self.assertIsNotNone(application, "the preview never appeared on the accessibility bus")
        return process, application

    @staticmethod
    def end(process):
        """Ends a preview and waits until the registry no longer lists it."""
        process.kill()
        process.wait()
        deadline = time.monotonic() + 10
        while application_named(pyatspi, APPLICATION_NAME, 0) and time.monotonic() < deadline:
            time.sleep(0.1)

    def catalog(self, language):
        snapshot = subprocess.run(
            [os.path.join(os.environ["KC_BUNDLE_DIR"], "Contents", "MacOS", "kestrova-connect"),
             "--localization-snapshot", language],
            capture_output=True, check=True, env=dict(os.environ, HOME=tempfile.gettempdir()))
        return json.loads(snapshot.stdout)["strings"]

    def test_every_control_is_named_and_the_picker_is_read_with_its_label(self):
        for language, picked in (("en", "English"), ("ar", "العربية")):
            with self.subTest(language=language):
                texts = self.catalog(language)
                process, application = self.preview(language)
                self.addCleanup(self.end, process)
                window = application.getChildAtIndex(0)
                self.assertEqual((window.getRoleName(), window.name), ("frame", "Kestrova Connect"))

                controls = [node for node in nodes(window)
                            if node.getRoleName() in ("image", "label", "push button", "combo box")]
                for node in controls:
                    self.assertTrue(node.name.strip(), "%s without a name" % node.getRoleName())
                images = [node.name for node in controls if node.getRoleName() == "image"]
                self.assertEqual(images, ["Kestrova Connect"])
                buttons = {node.name for node in controls if node.getRoleName() == "push button"}
                for key in ("permission.screen_allow", "permission.control_allow",
                            "action.find_app", "action.check_again", "action.allow_screen"):
                    self.assertIn(texts[key], buttons)

                pickers = [node for node in controls if node.getRoleName() == "combo box"]
                self.assertEqual(len(pickers), 1)
                picker = pickers[0]
                reading = ", ".join(labelled_by(picker) + [picker.name, picker.getRoleName()])
                self.assertEqual(reading, "%s, %s, combo box" % (texts["language.label"], picked))
                self.end(process)


if __name__ == "__main__":
    unittest.main()
