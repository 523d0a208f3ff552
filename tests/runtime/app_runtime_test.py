"""The development receiver runtime's three commands, run as the launcher runs them."""

import json
import os
import plistlib
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "Client", "app_runtime.py")
IDENTIFIER = "com.kestrova.remote-mcp"


class RuntimeTestCase(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp()
        # A bundle whose path has a space, a quote and a dollar sign, as a user's folder may.
        self.bundle = os.path.join(self.home, "Apps $x \"q\"", "Kestrova Remote MCP.app")
        client = os.path.join(self.bundle, "Contents", "Resources", "Client")
        os.makedirs(client)
        shutil.copy(SOURCE, client)
        self.script = os.path.join(client, "app_runtime.py")
        with open(os.path.join(self.bundle, "Contents", "Info.plist"), "wb") as handle:
            plistlib.dump({"CFBundleIdentifier": IDENTIFIER,
                           "CFBundleExecutable": "kestrova-connect"}, handle)
        self.environment = dict(os.environ, HOME=self.home,
                                XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        self.state = os.path.join(self.home, ".kestrova-remote")

    def tearDown(self):
        shutil.rmtree(self.home)

    def start(self, command, *extra, options_before_command=(), **options):
        arguments = [sys.executable, "-I", "-B", *extra, self.script, *options_before_command,
                     command]
        return subprocess.Popen(arguments, env=self.environment, cwd=os.path.dirname(self.script),
                                **options)

    def pair(self, request):
        process = self.start("pair", stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        output, error = process.communicate(request, timeout=30)
        return process.returncode, output, error

    def state_files_text(self):
        text = b""
        for root, _, files in os.walk(self.home):
            for name in files:
                with open(os.path.join(root, name), "rb") as handle:
                    text += handle.read()
        return text


class PairTest(RuntimeTestCase):
    SECRET = b"s3cret_value-ABCDEFGHIJ"

    def test_valid_request_records_a_private_device_and_never_the_secret(self):
        status, output, error = self.pair(b'{"code":"AB12-CD34","secret":"' + self.SECRET + b'"}')
        self.assertEqual(status, 0)
        self.assertEqual(json.loads(output), {"ok": True})
        device_path = os.path.join(self.state, "device.json")
        with open(device_path) as handle:
            device = json.load(handle)
        self.assertIsInstance(device["device_id"], str)
        self.assertTrue(device["device_id"])
        self.assertEqual(stat.S_IMODE(os.stat(device_path).st_mode), 0o600)
        self.assertNotIn(self.SECRET, output + error + self.state_files_text())

    def test_bad_requests_answer_not_ok_and_write_nothing(self):
        for request in [b"", b"not json", b"[]", b'{"code":"AB12-CD34"}',
                        b'{"code":"ab12-cd34","secret":"' + self.SECRET + b'"}',
                        b'{"code":"AB12-CD34","secret":"short"}',
                        b'{"code":"AB12-CD34","secret":7}']:
            with self.subTest(request=request):
                status, output, _ = self.pair(request)
                self.assertNotEqual(status, 0)
                self.assertEqual(json.loads(output), {"ok": False})
                self.assertFalse(os.path.exists(os.path.join(self.state, "device.json")))


class RunTest(RuntimeTestCase):
    def test_keeps_the_status_online_with_its_pid_until_sigterm(self):
        process = self.start("run", "-u")
        path = os.path.join(self.state, "connection-status.json")
        deadline = time.monotonic() + 20
        status = None
        while time.monotonic() < deadline and status is None:
            try:
                with open(path) as handle:
                    status = json.load(handle)
            except (OSError, ValueError):
                time.sleep(0.05)
        self.assertIsNotNone(status)
        self.assertEqual(status["state"], "online")
        self.assertEqual(status["pid"], process.pid)
        self.assertLess(abs(time.time() - status["updated_at"]), 30)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=10), 0)
        with open(path) as handle:
            self.assertEqual(json.load(handle)["state"], "offline")


class StartupTest(RuntimeTestCase):
    def write_entry(self, *options_before_command):
        process = self.start("startup", options_before_command=options_before_command,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(process.wait(timeout=30), 0)
        entry_path = os.path.join(self.home, ".config", "autostart", IDENTIFIER + ".desktop")
        with open(entry_path) as handle:
            lines = dict(line.rstrip("\n").split("=", 1) for line in handle if "=" in line)
        return entry_path, lines

    def test_a_packaged_launcher_is_started_by_its_link_and_only_while_it_exists(self):
        # A system package's link: after the package is removed, TryExec names a missing
        # program, so the desktop starts nothing.
        _, lines = self.write_entry("--launcher", "/usr/bin/kestrova-connect")
        self.assertEqual(lines["Exec"],
                         '"env" "XPC_SERVICE_NAME=' + IDENTIFIER + '" "/usr/bin/kestrova-connect"')
        self.assertEqual(lines["TryExec"], "/usr/bin/kestrova-connect")

    def test_writes_an_autostart_entry_for_the_installed_launcher(self):
        entry_path, lines = self.write_entry()
        executable = os.path.join(self.bundle, "Contents", "MacOS", "kestrova-connect")
        self.assertEqual(lines["TryExec"], executable)
        # Desktop-entry quoting: '"', '`', '$' and '\' escaped inside double quotes, and every
        # backslash of the value written twice.
        quoted = '"' + executable.replace('"', '\\\\"').replace("$", "\\\\$") + '"'
        self.assertEqual(lines["Exec"],
                         '"env" "XPC_SERVICE_NAME=' + IDENTIFIER + '" ' + quoted)
        self.assertEqual(lines["Type"], "Application")
        # Listed among the desktop's startup applications, with the launcher's icon.
        self.assertEqual(lines["Icon"], IDENTIFIER)
        self.assertNotIn("NoDisplay", lines)
        self.assertNotIn("Hidden", lines)
        validator = shutil.which("desktop-file-validate")
        if validator:
            result = subprocess.run([validator, entry_path], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_relative_config_home_is_ignored(self):
        self.environment["XDG_CONFIG_HOME"] = "relative-config"
        process = self.start("startup", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(process.wait(timeout=30), 0)
        self.assertTrue(os.path.exists(
            os.path.join(self.home, ".config", "autostart", IDENTIFIER + ".desktop")))
        self.assertFalse(os.path.exists(
            os.path.join(os.path.dirname(self.script), "relative-config")))


if __name__ == "__main__":
    unittest.main()
