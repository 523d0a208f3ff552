#!/usr/bin/env python3
"""Whether pictures decode completely, as the gallery needs them: each file a PNG whose chunks are
all whole (length and checksum), whose image data inflates to exactly the rows its header
announces, and which ends with its end chunk. A file cut off anywhere fails one of these.

    scripts/png_complete.py [--list] FILE...

Names each file that does not decode completely, with why, on standard error (with --list, also
its path alone on a line of standard output); exits 0 when every file does, 1 otherwise. Reads the
pictures Qt writes (not interlaced); an interlaced one fails.
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Samples per pixel of each colour type.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunks(data):
    """The (type, body) of each chunk after the signature; raises ValueError at the first chunk
    that is cut off or whose checksum does not match."""
    position = len(SIGNATURE)
    while position < len(data):
        if position + 8 > len(data):
            raise ValueError("a chunk header is cut off")
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        end = position + 8 + length + 4
        if end > len(data):
            raise ValueError("the %s chunk is cut off" % kind.decode("latin-1"))
        body = data[position + 8:end - 4]
        (checksum,) = struct.unpack(">I", data[end - 4:end])
        if zlib.crc32(kind + body) != checksum:
            raise ValueError("the %s chunk is damaged" % kind.decode("latin-1"))
        yield kind, body
        position = end


def image_data_size(header):
    """The bytes the rows of a non-interlaced image take: a filter byte and the samples each."""
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if colour not in CHANNELS:
        raise ValueError("unknown colour type %d" % colour)
    if interlace:
        raise ValueError("interlaced")
    return height * (1 + (width * depth * CHANNELS[colour] + 7) // 8)


def problem(path):
    """Why the file does not decode completely, or None when it does."""
    try:
        with open(path, "rb") as picture:
            data = picture.read()
    except OSError as error:
        return error.strerror
    if not data.startswith(SIGNATURE):
        return "not a PNG"
    try:
        found = list(chunks(data))
        kinds = [kind for kind, _ in found]
        if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND":
            return "no header or no end"
        expected = image_data_size(found[0][1])
        inflater = zlib.decompressobj()
        pixels = inflater.decompress(b"".join(body for kind, body in found if kind == b"IDAT"))
        if not inflater.eof or len(pixels) != expected:
            return "the image data holds %d of %d bytes" % (len(pixels), expected)
    except (ValueError, zlib.error, struct.error) as error:
        return str(error)
    return None


def main(arguments):
    listing = arguments[:1] == ["--list"]
    failed = False
    for path in arguments[1:] if listing else arguments:
        reason = problem(path)
        if reason:
            print("%s: %s" % (path, reason), file=sys.stderr)
            if listing:
                print(path)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
