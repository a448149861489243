#!/usr/bin/python3
"""Checks the browser build's asset tools: the loop check of the encoded
tune and the characters and names of the cut-down font.
Run: /usr/bin/python3 -m unittest discover -s tests/web -p 'test_*.py'"""

import pathlib
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts" / "web"))

import encode_tune  # noqa: E402
import make_face  # noqa: E402


def tone(frames, rate=44100, cycles=441):
    """A stereo sine that fits a whole number of cycles, so it loops."""
    t = np.arange(frames) / frames * cycles * 2 * np.pi
    return np.stack([np.sin(t), np.cos(t)], axis=1) * 8000


class LoopFaultsTest(unittest.TestCase):
    def test_cases(self):
        clean = tone(44100)
        spiked = clean.copy()
        spiked[-1] += 9000
        cases = [
            ("identical", clean, []),
            ("slight coding noise", clean + np.random.default_rng(1).normal(0, 40, clean.shape), []),
            ("padding after the end", np.concatenate([clean, np.zeros((1024, 2))]), ["frames"]),
            ("priming before the start", np.concatenate([np.zeros((1024, 2)), clean])[:-1024], ["start", "end", "loop"]),
            ("shifted by 37 frames", np.roll(clean, 37, axis=0), ["start", "end"]),
            ("click at the seam", spiked, ["loop"]),
        ]
        for name, decoded, expected in cases:
            with self.subTest(name):
                faults = encode_tune.loop_faults(clean, decoded)
                self.assertEqual(len(faults), len(expected), faults)
                for fault, word in zip(faults, expected):
                    self.assertIn(word, fault)

    def test_real_encoder_keeps_a_loop_clean(self):
        with tempfile.TemporaryDirectory() as scratch:
            wav = pathlib.Path(scratch) / "loop.wav"
            with wave.open(str(wav), "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(44100)
                w.writeframes(tone(44100 * 2 + 17).astype("<i2").tobytes())
            ogg = pathlib.Path(scratch) / "loop.ogg"
            run = subprocess.run([sys.executable, str(ROOT / "scripts/web/encode_tune.py"), str(wav), str(ogg)],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("loops cleanly", run.stderr)
            self.assertLess(ogg.stat().st_size, wav.stat().st_size / 4)


class StringLiteralsTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ('f("ミュポ");', ["ミュポ"]),
            ('// "コメント"\nx = "a"; /* "注釈" */', ["a"]),
            (r'"a\nb\t\"c\"\\"', ['a\nb\t"c"\\']),
            (r'"\x41\101\u3042\U0001F426"', ["AAあ\U0001F426"]),
            ("c = '\"'; s = \"飛\";", ["飛"]),
            ("n = 1'000; s = \"降\";", ["降"]),
            ('R"(raw "quoted" 羽)" "next"', ['raw "quoted" 羽', "next"]),
            ('R"x(a)" b)x"', ['a)" b']),
            ('"one" "two"', ["one", "two"]),
        ]
        for source, expected in cases:
            with self.subTest(source):
                self.assertEqual(make_face.string_literals(source), expected)


class FaceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        src = pathlib.Path(cls.scratch.name) / "src" / "screens"
        src.mkdir(parents=True)
        (src / "title.cpp").write_text('// 鳩の絵\nDraw("飛距離　ランキング");\n', encoding="utf-8")
        (src / "hint.h").write_text('const char* hint = "急降下→滑空";\n', encoding="utf-8")
        (src / "notes.txt").write_text('"漢"', encoding="utf-8")
        cls.src = src.parent
        cls.out = pathlib.Path(cls.scratch.name) / "face.ttf"
        make_face.make_face(str(cls.out), make_face.ORIGINAL, str(cls.src))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_characters_follow_the_literals_of_the_sources(self):
        chars = make_face.drawn_characters(self.src)
        for c in "飛距離ランキング急降下→滑空　09Az~ ":
            self.assertIn(c, chars)
        for c in "鳩絵漢\n":  # a comment, a file that is not code, a control character
            self.assertNotIn(c, chars)

    def test_face_holds_exactly_those_glyphs(self):
        from fontTools.ttLib import TTFont

        cmap = TTFont(str(self.out)).getBestCmap()
        for c in make_face.drawn_characters(self.src):
            self.assertIn(ord(c), cmap, f"U+{ord(c):04X}")
        self.assertNotIn(ord("鳩"), cmap)
        self.assertLess(len(cmap), 130)
        self.assertLess(self.out.stat().st_size, 200_000)

    def test_face_carries_no_name_of_the_original(self):
        from fontTools.ttLib import TTFont

        names = TTFont(str(self.out))["name"]
        for record in names.names:
            if record.nameID in (1, 3, 4, 6, 16):
                self.assertNotIn("IPA", record.toUnicode())
        self.assertEqual(names.getDebugName(1), make_face.FAMILY)
        self.assertEqual(names.getDebugName(6), make_face.POSTSCRIPT)


if __name__ == "__main__":
    unittest.main()
