"""Cuts the page's Korean font: the glyphs of one face of a CJK font collection for exactly the
Hangul that the page's files hold, written as WOFF2.

Usage: subset-page-font.py FONT FAMILY OUTPUT PAGE_FILE...
  FONT     a font collection or font file (Debian: fonts-noto-cjk, NotoSansCJK-Regular.ttc)
  FAMILY   the face to take from it, by family name ("Noto Sans CJK KR")
  OUTPUT   the WOFF2 file to write
Needs fontTools with Brotli (Debian: python3-fonttools, python3-brotli)."""
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

HANGUL_RANGES = ((0x1100, 0x11FF), (0x3130, 0x318F), (0xAC00, 0xD7A3))


def page_hangul(paths):
    found = set()
    for path in paths:
        with open(path, encoding="utf-8") as page_file:
            found.update(ord(c) for c in page_file.read() if any(low <= ord(c) <= high for low, high in HANGUL_RANGES))
    return sorted(found)


def face_named(font_path, family):
    if font_path.lower().endswith((".ttc", ".otc")):
        faces = TTCollection(font_path, lazy=True).fonts
    else:
        faces = [TTFont(font_path, lazy=True)]
    for face in faces:
        if face["name"].getDebugName(1) == family:
            return face
    sys.exit(f"{font_path} has no face named {family!r}")


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    font_path, family, output_path, *page_paths = sys.argv[1:]
    code_points = page_hangul(page_paths)
    if not code_points:
        sys.exit("the page files hold no Hangul to cut a font for")

    options = subset.Options()
    options.flavor = "woff2"
    # Hinting is of no use at the panel's sizes in a browser and doubles the file.
    options.hinting = False
    options.desubroutinize = True
    face = face_named(font_path, family)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=code_points)
    subsetter.subset(face)
    missing = set(code_points) - set(face.getBestCmap())
    if missing:
        sys.exit(f"{family} lacks {len(missing)} of the page's characters, such as {chr(min(missing))}")
    face.flavor = "woff2"
    face.save(output_path)
    print(f"{output_path}: {len(code_points)} Hangul characters")


main()
