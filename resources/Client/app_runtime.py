"""Development receiver runtime for Kestrova Connect.

This is a stand-in for the real receiver, so that the launcher can be run and shown end to end on
one machine. It never touches the network. Commands (the last argument):

  run      keep ~/.kestrova-remote/connection-status.json at state "online" with this process's
           pid and a fresh "updated_at" (rewritten every 15 s) until SIGTERM
  startup  write an XDG autostart entry that starts the installed launcher at login, with
           XPC_SERVICE_NAME set to the bundle identifier so that it hands nothing off; before it,
           "--launcher PATH" names the program to start instead of the bundle's executable (a
           system package's link, which goes with the package). TryExec names the same program,
           so an entry left behind by a removed launcher starts nothing.
  pair     read {"code": ..., "secret": ...} from standard input, write device.json with a new
           "device_id" (mode 0600, atomically) and print {"ok":true}; print {"ok":false} and exit
           with 1 on a bad request. The secret is never printed or stored.
"""

import json
import os
import plistlib
import re
import signal
import sys
import tempfile
import time
import uuid

STATUS_INTERVAL = 15.0
CODE_PATTERN = re.compile(r"[A-Z0-9]{4}-[A-Z0-9]{4}")
SECRET_PATTERN = re.compile(r"[A-Za-z0-9_-]{20,128}")


def state_directory():
    path = os.path.join(os.path.expanduser("~"), ".kestrova-remote")
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def write_private_json(path, value):
    """Replaces the file atomically; the temporary file is created with mode 0600."""
    directory = os.path.dirname(path)
    fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=directory)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as handle:
            json.dump(value, handle)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def command_run(argv):
    status_path = os.path.join(state_directory(), "connection-status.json")
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    while not stopping:
        write_private_json(
            status_path, {"state": "online", "pid": os.getpid(), "updated_at": time.time()}
        )
        deadline = time.monotonic() + STATUS_INTERVAL
        while not stopping and time.monotonic() < deadline:
            time.sleep(0.2)
    write_private_json(
        status_path, {"state": "offline", "pid": os.getpid(), "updated_at": time.time()}
    )
    return 0


def bundle_path():
    # <bundle>/Contents/Resources/Client/app_runtime.py
    here = os.path.dirname(os.path.realpath(__file__))
    return os.path.dirname(os.path.dirname(os.path.dirname(here)))


def bundle_info():
    with open(os.path.join(bundle_path(), "Contents", "Info.plist"), "rb") as handle:
        return plistlib.load(handle)


def desktop_exec_argument(argument):
    """Quotes one argument of a desktop entry's Exec key."""
    quoted = "".join("\\" + c if c in '"`$\\' else c for c in argument)
    # The Exec value is itself a desktop-entry string, where a backslash is written twice.
    return '"' + quoted.replace("\\", "\\\\") + '"'


def launcher_option(argv):
    """The value of "--launcher PATH" among the arguments before the command, or None."""
    options = argv[1:-1]
    if "--launcher" in options[:-1]:
        return options[options.index("--launcher") + 1]
    return None


def desktop_string(value):
    """A desktop entry's string value: backslashes and line breaks escaped."""
    return (value.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
            .replace("\r", "\\r"))


def command_startup(argv):
    info = bundle_info()
    identifier = info["CFBundleIdentifier"]
    executable = launcher_option(argv) or os.path.join(
        bundle_path(), "Contents", "MacOS", info["CFBundleExecutable"]
    )
    # A relative value is ignored, as the base-directory rules say: the launcher looks for the
    # entry (and removes it) below ~/.config then.
    config = os.environ.get("XDG_CONFIG_HOME", "")
    if not os.path.isabs(config):
        config = os.path.join(os.path.expanduser("~"), ".config")
    autostart = os.path.join(config, "autostart")
    os.makedirs(autostart, exist_ok=True)
    arguments = ["env", "XPC_SERVICE_NAME=" + identifier, executable]
    entry = (
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Kestrova Connect\n"
        "Comment=Keeps the Kestrova receiver running\n"
        "Exec=" + " ".join(desktop_exec_argument(a) for a in arguments) + "\n"
        "TryExec=" + desktop_string(executable) + "\n"
        "Icon=" + identifier + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n"
    )
    path = os.path.join(autostart, identifier + ".desktop")
    fd, temporary = tempfile.mkstemp(prefix=".kestrova-", dir=autostart)
    with os.fdopen(fd, "w", encoding="utf-8") as handle:
        handle.write(entry)
    os.chmod(temporary, 0o644)
    os.replace(temporary, path)
    return 0


def read_pair_request():
    try:
        request = json.loads(sys.stdin.read())
    except ValueError:
        return None
    if not isinstance(request, dict):
        return None
    code, secret = request.get("code"), request.get("secret")
    if not isinstance(code, str) or not isinstance(secret, str):
        return None
    if not CODE_PATTERN.fullmatch(code) or not SECRET_PATTERN.fullmatch(secret):
        return None
    return code


def command_pair(argv):
    code = read_pair_request()
    if code is None:
        print(json.dumps({"ok": False}))
        return 1
    device = {"device_id": str(uuid.uuid4()), "paired_at": time.time()}
    write_private_json(os.path.join(state_directory(), "device.json"), device)
    print(json.dumps({"ok": True}))
    return 0


COMMANDS = {"run": command_run, "startup": command_startup, "pair": command_pair}


def main(argv):
    if len(argv) < 2 or argv[-1] not in COMMANDS:
        print("usage: app_runtime.py run|startup|pair", file=sys.stderr)
        return 2
    return COMMANDS[argv[-1]](argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
