#!/usr/bin/python3
"""Makes stand-ins of Windows' own Arial, Arial Narrow Bold and Arial Black from Debian's faces,
renamed to the names and file names Windows gives them, for a test to install in a Wine prefix.

  make_system_faces.py DIR     writes each face's file into DIR and prints one line per face:
                               its registry value name, a tab, its file name
"""
import os
import sys

from fontTools.ttLib import TTFont

LIBERATION = "/usr/share/fonts/truetype/liberation"
OPEN_SANS = "/usr/share/fonts/truetype/open-sans"
# The name ids a face is known by: family, subfamily, unique id, full name, PostScript name; and
# the typographic family and subfamily, which would group a renamed face back with its source.
FAMILY, SUBFAMILY, UNIQUE, FULL, POSTSCRIPT = 1, 2, 3, 4, 6
TYPOGRAPHIC = (16, 17, 21, 22)
BLACK_WEIGHT = 900

# source, file, family, subfamily, full name, PostScript name, weight class (None: the source's)
FACES = [
    (f"{LIBERATION}/LiberationSans-Regular.ttf", "arial.ttf", "Arial", "Regular", "Arial",
     "ArialMT", None),
    (f"{LIBERATION}/LiberationSans-Bold.ttf", "arialbd.ttf", "Arial", "Bold", "Arial Bold",
     "Arial-BoldMT", None),
    (f"{LIBERATION}/LiberationSansNarrow-Bold.ttf", "ARIALNB.TTF", "Arial Narrow", "Bold",
     "Arial Narrow Bold", "ArialNarrow-Bold", None),
    (f"{OPEN_SANS}/OpenSans-ExtraBold.ttf", "ariblk.ttf", "Arial Black", "Regular", "Arial Black",
     "Arial-Black", BLACK_WEIGHT),
]


def main():
    out = sys.argv[1]
    for source, file, family, subfamily, full, postscript, weight in FACES:
        font = TTFont(source)
        names = font["name"]
        for name_id in TYPOGRAPHIC:
            names.removeNames(nameID=name_id)
        for name_id, text in ((FAMILY, family), (SUBFAMILY, subfamily), (UNIQUE, full),
                              (FULL, full), (POSTSCRIPT, postscript)):
            names.setName(text, name_id, 3, 1, 0x409)
            names.setName(text, name_id, 1, 0, 0)
        if weight is not None:
            font["OS/2"].usWeightClass = weight
        font.save(os.path.join(out, file))
        print(f"{full} (TrueType)\t{file}")


if __name__ == "__main__":
    main()
