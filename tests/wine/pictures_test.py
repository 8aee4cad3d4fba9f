#!/usr/bin/env python3
"""Tests of the pixel checks in pictures.py on pictures made here.

    python3 tests/wine/pictures_test.py"""

import contextlib
import io
import random
import struct
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pictures  # noqa: E402

GREY = (245, 245, 245)
RED = (211, 12, 12)


def paeth(left, up, corner):
    guess = left + up - corner
    distances = (abs(guess - left), abs(guess - up), abs(guess - corner))
    return (left, up, corner)[distances.index(min(distances))]


def encode(rows, filters=(0,), colour=2):
    """A PNG of ROWS (lists of RGB tuples), row i filtered with
    filters[i % len(filters)]; colour type 6 adds an opaque alpha channel."""
    channels = 3 if colour == 2 else 4
    raw, previous = b"", bytes(len(rows[0]) * channels)
    for index, row in enumerate(rows):
        line = bytes(value for pixel in row for value in (pixel if colour == 2 else pixel + (255,)))
        kind = filters[index % len(filters)]
        out = bytearray()
        for i, value in enumerate(line):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]
            out.append((value - predictor) & 0xFF)
        raw += bytes([kind]) + bytes(out)
        previous = line

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 0)) +
            chunk(b"IEND", b""))


def alert_like(width=300, height=100, red_disc=True, noise=True):
    """Grey, with text-like noise in the middle and a red disc at the left."""
    rows = [[GREY] * width for _ in range(height)]
    chance = random.Random(7)
    for y in range(30, 60):
        for x in range(60, width - 20):
            if noise and chance.random() < 0.3:
                rows[y][x] = (chance.randrange(256),) * 3
    for y in range(height):
        for x in range(width):
            if red_disc and (x - 30) ** 2 + (y - 40) ** 2 <= 12 ** 2:
                rows[y][x] = RED
    return rows


def run_main(arguments):
    """pictures.main with its lines kept from the test's output."""
    with contextlib.redirect_stdout(io.StringIO()):
        return pictures.main(arguments)


class PictureChecks(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, data):
        path = Path(self.folder.name) / name
        path.write_bytes(data)
        return path

    def test_alert_rules(self):
        # (case, PNG bytes, the problem expected, None for none)
        cases = [
            ("an alert", encode(alert_like()), None),
            ("a blank picture", encode([[GREY] * 300 for _ in range(100)]), "is the one colour"),
            ("an alert without the red", encode(alert_like(red_disc=False)), "error icon's red"),
            ("too narrow", encode(alert_like(width=200)), "200x100, expected 250-500 x 90-200"),
            ("too low", encode(alert_like(height=80)), "300x80"),
            ("a palette PNG", encode(alert_like())[:24] + b"\x08\x03" + encode(alert_like())[26:],
             "colour type 3"),
            ("not a PNG", b"GIF89a" + bytes(2000), "not a PNG file"),
            ("too few bytes", encode([[GREY, RED] * 150 for _ in range(100)])[:900], "900 bytes"),
        ]
        for case, data, problem in cases:
            with self.subTest(case):
                found = pictures.problems(self.write("a.png", data), *pictures.ALERT)
                if problem is None:
                    self.assertEqual(found, [])
                else:
                    self.assertTrue(any(problem in each for each in found), found)

    def test_a_missing_picture_fails(self):
        self.assertEqual(pictures.problems(Path(self.folder.name) / "none.png", *pictures.ALERT),
                         ["missing"])

    def test_a_window_needs_no_red(self):
        rows = alert_like(width=420, height=200, red_disc=False)
        self.assertEqual(pictures.problems(self.write("w.png", encode(rows)),
                                           *pictures.PICTURES["window.png"]), [])

    def test_every_filter_type_decodes_to_the_pixels(self):
        # Few distinct values, so that Paeth's ties (left before up before
        # the corner) happen often, and values that wrap around.
        chance = random.Random(3)
        rows = [[tuple(chance.choice((0, 1, 2, 3, 4, 255)) for _ in range(3)) for _ in range(40)]
                for _ in range(30)]
        for colour in (2, 6):
            with self.subTest(colour=colour):
                path = self.write("f.png", encode(rows, filters=(0, 1, 2, 3, 4), colour=colour))
                width, height, pixels = pictures.read_png(path)
                self.assertEqual((width, height), (40, 30))
                self.assertEqual(pixels, [pixel for row in rows for pixel in row])

    def test_the_command_line_fails_on_one_bad_picture(self):
        good = encode(alert_like())
        for name in ("alert-en.png", "alert-de.png"):
            self.write(name, good)
        self.write("window.png", encode([[GREY] * 420 for _ in range(200)]))
        self.assertEqual(run_main([self.folder.name]), 1)
        self.write("window.png", encode(alert_like(width=420, height=200)))
        self.assertEqual(run_main([self.folder.name]), 0)
        self.assertEqual(run_main([self.folder.name, str(Path(self.folder.name) / "x.png")]), 1)

    def test_the_documentation_picture_must_be_the_alert_of_now(self):
        for name in ("alert-en.png", "alert-de.png"):
            self.write(name, encode(alert_like()))
        self.write("window.png", encode(alert_like(width=420, height=200)))
        docs = self.write("docs.png", encode(alert_like(), filters=(1, 2)))
        self.assertEqual(run_main([self.folder.name, str(docs)]), 0)
        older = alert_like()
        older[45][100] = (1, 2, 3)  # the noise is grey: never this
        self.write("docs.png", encode(older))
        self.assertEqual(run_main([self.folder.name, str(docs)]), 1)


if __name__ == "__main__":
    unittest.main()
