#!/usr/bin/env python3
"""Cuts the window's own font down to the characters of its captions.

The full CJK font is several megabytes; a window that renders a few hundred
characters from it keeps most of the file resident (the kernel maps the
pages around every glyph read). The subset holds the printable ASCII range,
common punctuation and every non-ASCII character in the given sources
(UTF-8 text and GBK bytes written as \\xHH escapes in string literals), under
a family name of its own; the full font stays the fallback for the rest.

    make_ui_font.py FONT FACE_INDEX OUT.ttf FAMILY SOURCE...
"""
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

HEX_RUN = re.compile(r'(?:\\x[0-9A-Fa-f]{2})+')


def characters(paths):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    chars.update('，。、：；！？（）【】《》“”‘’…—·￥')
    for path in paths:
        with open(path, encoding='utf-8', errors='replace') as source:
            text = source.read()
        chars.update(c for c in text if ord(c) > 0x7F and c != '\ufffd')
        for run in HEX_RUN.findall(text):
            raw = bytes(int(run[i + 2:i + 4], 16) for i in range(0, len(run), 4))
            chars.update(c for c in raw.decode('gbk', errors='ignore') if ord(c) > 0x7F)
    return ''.join(sorted(chars))


def main():
    font_path, face, out_path, family = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    options = subset.Options()
    options.font_number = face
    options.layout_features = ['*']
    options.name_IDs = ['*']
    options.notdef_outline = True
    options.glyph_names = False
    font = subset.load_font(font_path, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=characters(sys.argv[5:]))
    subsetter.subset(font)
    names = font['name']
    for record in list(names.names):
        if record.nameID in (1, 4, 16):
            names.setName(family, record.nameID, record.platformID, record.platEncID,
                          record.langID)
        elif record.nameID == 6:
            names.setName(family.replace(' ', '-'), record.nameID, record.platformID,
                          record.platEncID, record.langID)
    subset.save_font(font, out_path, options)


if __name__ == '__main__':
    main()
