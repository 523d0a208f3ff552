"""The gallery on a busy machine: a picture that was not written, or was cut off, is rendered once
more, and the gallery fails, naming the pictures, only when the second try fails too.

scripts/gallery.sh runs here as it is, with scripts/screenshot.sh, in front of a build folder of the
test's own: a bundle executable that lists two catalogs, a kc_contact_sheet that notes its sheet,
and a kc_screenshot that writes a small complete picture or, at the tries the test says, none or
one cut off. A cmake that does nothing stands first on PATH, so the build is left alone, and the
system's own tools after it.
"""

import os
import struct
import subprocess
import tempfile
import unittest
import zlib

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
LANGUAGES = ("en", "ar")
STATES = ("waiting", "ready", "unpaired", "install", "no-control", "refused")


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def picture():
    """A whole PNG of 4 × 3 grey pixels."""
    rows = b"".join(b"\x00" + b"\x80" * 4 for _ in range(3))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 3, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# kc_screenshot's stand-in: the try of a picture, counted in TRIES, writes it whole, not at all
# (as a renderer that timed out) or cut off (as one ended while writing), as PLAN says for it:
# "LANGUAGE-STATE missing,cut" lines, one word per try; a try the plan does not name writes whole.
FAKE_SCREENSHOT = r'''#!/usr/bin/python3
import os, sys
arguments = sys.argv[1:]
output = arguments[arguments.index("--output") + 1]
launcher = arguments[arguments.index("--") + 1:]
name = launcher[launcher.index("--preview-language") + 1] + "-" + \
    launcher[launcher.index("--preview-state") + 1]
tries = os.path.join(os.environ["FAKE_TRIES"], name)
with open(tries, "a") as out:
    out.write("x")
attempt = os.path.getsize(tries) - 1
plan = dict(line.split(" ", 1) for line in open(os.environ["FAKE_PLAN"]).read().splitlines())
words = plan.get(name, "").split(",")
what = words[attempt] if attempt < len(words) and words[attempt] else "whole"
if what == "missing":
    sys.exit(1)
data = open(os.environ["FAKE_PICTURE"], "rb").read()
with open(output, "wb") as out:
    out.write(data if what == "whole" else data[:len(data) // 2])
'''

FAKE_LAUNCHER = '''#!/bin/sh
echo '{"catalogs": [%s]}'
''' % ", ".join('{"locale": "%s"}' % language for language in LANGUAGES)

# kc_contact_sheet's stand-in: OUTPUT COLUMNS WIDTH TITLE CELLS...
FAKE_SHEET = '''#!/bin/sh
echo "$4" > "$1"
'''


def executable(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    os.chmod(path, 0o755)


class GalleryTest(unittest.TestCase):
    def gallery(self, plan):
        """Runs the gallery with kc_screenshot misbehaving as planned; its run and its output."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = folder.name
        build = os.path.join(root, "build")
        executable(os.path.join(build, "Kestrova Remote MCP.app", "Contents", "MacOS",
                                "kestrova-connect"), FAKE_LAUNCHER)
        executable(os.path.join(build, "kc_screenshot"), FAKE_SCREENSHOT)
        executable(os.path.join(build, "kc_contact_sheet"), FAKE_SHEET)
        executable(os.path.join(root, "bin", "cmake"), "#!/bin/sh\nexit 0\n")
        os.makedirs(os.path.join(root, "tries"))
        with open(os.path.join(root, "plan"), "w", encoding="utf-8") as out:
            out.write("".join("%s %s\n" % item for item in plan.items()))
        with open(os.path.join(root, "picture.png"), "wb") as out:
            out.write(picture())
        environment = dict(os.environ, BUILD_DIR=build, FAKE_TRIES=os.path.join(root, "tries"),
                           FAKE_PLAN=os.path.join(root, "plan"),
                           FAKE_PICTURE=os.path.join(root, "picture.png"),
                           PATH=os.pathsep.join((os.path.join(root, "bin"), "/usr/bin", "/bin")))
        output = os.path.join(root, "gallery")
        run = subprocess.run(["bash", os.path.join(SCRIPTS, "gallery.sh"), output],
                             env=environment, capture_output=True, text=True, timeout=300,
                             check=False)
        return run, output

    def shots(self, output):
        """Each picture in the gallery's shots folder, by its name, as its bytes."""
        folder = os.path.join(output, "shots")
        result = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as shot:
                result[name] = shot.read()
        return result

    def test_a_missing_or_cut_off_picture_is_rendered_again(self):
        run, output = self.gallery({"en-waiting": "cut", "ar-ready": "missing",
                                    "ar-no-control": "cut"})
        self.assertEqual(run.returncode, 0, run.stderr)
        expected = {"%s-%s.png" % (language, state): picture()
                    for language in LANGUAGES for state in STATES}
        self.assertEqual(self.shots(output), expected)
        for name in ("en waiting", "ar ready", "ar no-control"):
            self.assertIn("rendering again: " + name, run.stderr)
        self.assertTrue(os.path.exists(os.path.join(output, "sheets", "en-ar.png")))

    def test_pictures_that_fail_twice_are_named_and_none_is_left_cut_off(self):
        run, output = self.gallery({"en-install": "cut,cut", "ar-refused": "missing,missing",
                                    "en-ready": "missing"})
        self.assertEqual(run.returncode, 1, run.stderr)
        failed = [line for line in run.stderr.splitlines() if "after two tries" in line]
        self.assertEqual(len(failed), 2, run.stderr)
        self.assertIn("no complete picture of en install", run.stderr)
        self.assertIn("no complete picture of ar refused", run.stderr)
        shots = self.shots(output)
        self.assertNotIn("en-install.png", shots)
        self.assertNotIn("ar-refused.png", shots)
        self.assertEqual(shots["en-ready.png"], picture())
        for shot in shots.values():
            self.assertEqual(shot, picture())
        self.assertFalse(os.listdir(os.path.join(output, "sheets")), "no sheet of a gallery "
                         "that failed")


if __name__ == "__main__":
    unittest.main()
