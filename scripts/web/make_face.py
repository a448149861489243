#!/usr/bin/python3
"""Makes the browser build's font: IPAGothic cut down to the characters the
game draws, so the page does not download 6 MB of glyphs it never shows.

The characters are every one in a string literal of the game's sources plus
printable ASCII (numbers and names are formatted at run time), so the set
follows the code. The IPA Font License lets a cut-down copy be shipped on
conditions: it must carry another name (no "IPA" in its family, full,
PostScript or file name), the licence text and a way back to the original.
The names are changed here; web/face/README.txt and the licence go with it.

Usage: make_face.py OUT.ttf [--source ipag.ttf] [--src-dir src] [--list]
"""

import argparse
import pathlib
import sys

ORIGINAL = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
FAMILY = "Myupo Text Gothic"
POSTSCRIPT = "MyupoTextGothic-Regular"
SIMPLE_ESCAPES = {
    "n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", "'": "'", '"': '"', "?": "?",
    "a": "\a", "b": "\b", "f": "\f", "v": "\v",
}


def _escape(text, i):
    """Decodes the escape starting after the backslash at text[i - 1]."""
    c = text[i]
    if c in "xuU":
        digits = {"x": None, "u": 4, "U": 8}[c]
        j = i + 1
        while j < len(text) and text[j] in "0123456789abcdefABCDEF" and (digits is None or j - i - 1 < digits):
            j += 1
        return chr(int(text[i + 1:j], 16)), j
    if c in "01234567":
        j = i
        while j < len(text) and j - i < 3 and text[j] in "01234567":
            j += 1
        return chr(int(text[i:j], 8)), j
    return SIMPLE_ESCAPES.get(c, c), i + 1


def string_literals(text):
    """Every string literal in C++ source text, decoded; comments and
    character literals are skipped (their text is never drawn)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            i = text.find("*/", i + 2)
            i = n if i < 0 else i + 2
        elif c == "'" and not (i > 0 and (text[i - 1].isalnum())):
            # A character literal (a digit separator like 1'000 is not one).
            i += 1
            while i < n and text[i] != "'":
                i += 2 if text[i] == "\\" else 1
            i += 1
        elif c == '"':
            raw = i > 0 and text[i - 1] == "R"
            if raw:
                close = text.index("(", i)
                delimiter = ")" + text[i + 1:close] + '"'
                end = text.index(delimiter, close)
                out.append(text[close + 1:end])
                i = end + len(delimiter)
                continue
            i += 1
            value = []
            while i < n and text[i] != '"':
                if text[i] == "\\":
                    ch, i = _escape(text, i + 1)
                    value.append(ch)
                else:
                    value.append(text[i])
                    i += 1
            out.append("".join(value))
            i += 1
        else:
            i += 1
    return out


def drawn_characters(src_dir):
    """The characters the face must hold: printable ASCII and every
    character of every string literal under src_dir."""
    chars = {chr(c) for c in range(0x20, 0x7F)}
    for path in sorted(pathlib.Path(src_dir).rglob("*")):
        if path.suffix in (".cpp", ".h") and path.is_file():
            for literal in string_literals(path.read_text(encoding="utf-8")):
                chars.update(literal)
    return {c for c in chars if c.isprintable() or c in " \u3000"}


def rename(font):
    """Gives the cut-down font its own names in every language record."""
    names = {1: FAMILY, 3: FAMILY + " 003.03 subset", 4: FAMILY, 6: POSTSCRIPT, 16: FAMILY, 17: "Regular"}
    table = font["name"]
    for record in table.names:
        if record.nameID in names:
            record.string = names[record.nameID]
    # A name left in any record would still carry the original's name.
    for record in table.names:
        if record.nameID in (1, 3, 4, 6, 16, 18, 20, 21) and "IPA" in record.toUnicode():
            raise SystemExit(f"make_face: name {record.nameID} still says {record.toUnicode()!r}")
    font["name"] = table


def make_face(out, source, src_dir):
    from fontTools import subset
    from fontTools.ttLib import TTFont

    chars = drawn_characters(src_dir)
    font = TTFont(source)
    cmap = font.getBestCmap()
    missing = sorted(c for c in chars if ord(c) not in cmap and c != "\u3000")
    if missing:
        print("make_face: the original has no glyph for " + " ".join(f"U+{ord(c):04X}" for c in missing),
              file=sys.stderr)
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True  # a missing character shows as a box, not as nothing
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in chars])
    subsetter.subset(font)
    rename(font)
    font.save(out)
    return chars


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", nargs="?")
    parser.add_argument("--source", default=ORIGINAL)
    parser.add_argument("--src-dir", default=str(pathlib.Path(__file__).resolve().parents[2] / "src"))
    parser.add_argument("--list", action="store_true", help="print the characters and stop")
    args = parser.parse_args()
    if args.list:
        print("".join(sorted(drawn_characters(args.src_dir))))
        return
    if not args.out:
        parser.error("OUT.ttf is needed")
    chars = make_face(args.out, args.source, args.src_dir)
    size = pathlib.Path(args.out).stat().st_size
    print(f"make_face: {len(chars)} characters, {size} bytes -> {args.out}", file=sys.stderr)


if __name__ == "__main__":
    main()
