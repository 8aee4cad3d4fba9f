#!/usr/bin/env python3
"""Pixel checks of the demonstration's pictures, with nothing but the
standard library: each PNG is there, its width, height and file size lie in
their ranges, it is not one plain colour, and an alert's picture holds the
red of the error icon.

    python3 tests/wine/pictures.py DIRECTORY [DOCS_PICTURE]

DIRECTORY holds the demonstration's pictures; DOCS_PICTURE, the alert in the
documentation, is held to the alert's rules and must have the pixels of the
English alert the demonstration took now, so that it shows the current text.
Prints one line a picture and ends with 1 when any fails."""

import struct
import sys
import zlib
from collections import Counter
from pathlib import Path

# (file, width range, height range, whether the error icon's red must be there)
ALERT = ((250, 500), (90, 200), True)
PICTURES = {
    "alert-en.png": ALERT,
    "alert-de.png": ALERT,
    "window.png": ((400, 440), (190, 260), False),
}
FILE_BYTES = (1_000, 300_000)
# No picture of a window is one colour: more than 98 in 100 pixels of the
# same colour is a blank or an empty frame.
MOST_COMMON_SHARE = 0.98
# The error icon's disc: strong red, little green and blue; Wine's icon has
# about 240 such pixels, and anti-aliasing may take some.
RED_PIXELS = 150


def is_error_red(pixel):
    red, green, blue = pixel
    return red >= 180 and green <= 70 and blue <= 70


def read_png(path):
    """Width, height and the RGB pixels (a list of tuples) of an 8-bit RGB
    or RGBA PNG without interlacing; anything else raises ValueError."""
    data = Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    position, header, compressed = 8, None, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        position += 12 + length
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"depth {depth}, colour type {colour}, interlace {interlace}: "
                         "not the 8-bit RGB the demonstration writes")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(compressed)
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError("image data of the wrong length")
    pixels, previous = [], bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                           (abs(guess - corner), 2, corner))
                line[i] = (line[i] + near[2]) & 0xFF
            elif kind != 0:
                raise ValueError(f"filter type {kind}")
        pixels.extend(tuple(line[i:i + 3]) for i in range(0, stride, channels))
        previous = line
    return width, height, pixels


def problems(path, width_range, height_range, needs_red):
    """What is wrong with the picture at PATH, empty when nothing is."""
    path = Path(path)
    if not path.is_file():
        return ["missing"]
    size = path.stat().st_size
    found = []
    if not FILE_BYTES[0] <= size <= FILE_BYTES[1]:
        found.append(f"{size} bytes, expected {FILE_BYTES[0]} to {FILE_BYTES[1]}")
    try:
        width, height, pixels = read_png(path)
    except (ValueError, zlib.error, struct.error) as error:
        return found + [f"unreadable: {error}"]
    if not (width_range[0] <= width <= width_range[1] and
            height_range[0] <= height <= height_range[1]):
        found.append(f"{width}x{height}, expected {width_range[0]}-{width_range[1]} x "
                     f"{height_range[0]}-{height_range[1]}")
    if pixels:
        colour, count = Counter(pixels).most_common(1)[0]
        if count > MOST_COMMON_SHARE * len(pixels):
            found.append(f"{100 * count // len(pixels)}% of it is the one colour {colour}")
        red = sum(1 for pixel in pixels if is_error_red(pixel))
        if needs_red and red < RED_PIXELS:
            found.append(f"{red} pixels of the error icon's red, expected at least {RED_PIXELS}")
    return found


def same_pixels(path, reference):
    """Empty when PATH has the pixels of REFERENCE, else what differs."""
    try:
        if read_png(path) == read_png(reference):
            return []
    except (OSError, ValueError, zlib.error, struct.error) as error:
        return [f"not compared with {reference}: {error}"]
    return [f"not the pixels of {reference}: copy that picture here"]


def main(arguments):
    if len(arguments) not in (1, 2):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    checks = [(Path(arguments[0]) / name, rule, None) for name, rule in PICTURES.items()]
    if len(arguments) == 2:
        checks.append((Path(arguments[1]), ALERT, Path(arguments[0]) / "alert-en.png"))
    failed = 0
    for path, rule, reference in checks:
        found = problems(path, *rule)
        if reference and not found:
            found = same_pixels(path, reference)
        print(f"{'FAIL' if found else 'PASS'}  {path}{': ' + '; '.join(found) if found else ''}")
        failed += bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
