"""Writes the small font files the font tests ship with their games.

    font_maker.py KIND PATH FAMILY [STYLE]

Every face holds the same characters ("A", "B", "a", "b", "1" and the space) drawn as bars of
its own, so that a glyph drawn in any installed face is told from the face's. The names are the
family (name 1), the full name "FAMILY Book" (name 4) and the PostScript name "FAMILYBook" without
blanks (name 6). STYLE "Bold" makes the family's bold face instead (weight 700), named
"FAMILY Bold" and "FAMILYBold". Kinds:

  truetype   quadratic outlines
  cff        cubic outlines in a CFF table (in a file named as the caller likes, .ttf too)
  ttc        a collection: face 0 of the family "FAMILY Other", face 1 of FAMILY
  symbol     outlines with a Windows symbol character map only, at 0xF000 above each character
  bitmap     strikes only (1-bit bitmaps at 12 and 16 pixels), no outlines
  bigbitmap  strikes only, one at 109 pixels (as colour emoji faces have), no outlines
  strikes    outlines with a strike at 16 pixels whose bitmaps are filled boxes
  noletters  outlines with only the digit and the space in the character map: the letters'
             glyphs are there, but no character leads to them
  damaged    outlines whose glyph offsets of the letters and the digit point inside their data,
             so that no glyph but .notdef loads
"""
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import E_B_D_T_, E_B_L_C_, ttProgram
from fontTools.ttLib.tables.BitmapGlyphMetrics import SmallGlyphMetrics
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.ttCollection import TTCollection

EM = 1000
ASCENT = 800
DESCENT = 200
CHARACTERS = [(" ", "space"), ("A", "A"), ("B", "B"), ("a", "a"), ("b", "b"), ("1", "one")]
ORDER = [".notdef"] + [name for _, name in CHARACTERS]
BAR = 70
GAP = 90
STRIKES = [12, 16]
BIG_STRIKE = 109


def bars_of(name):
    """The bars of a glyph: (x, bottom, top) in font units; k + 1 bars of growing height."""
    if name == "space":
        return []
    if name == ".notdef":
        return [(50, 0, 700), (550, 0, 700)]
    k = ORDER.index(name) - 2
    return [(60 + i * (BAR + GAP), -100 * (k % 2), 400 + 80 * k + 40 * i) for i in range(k + 1)]


def advance_of(name):
    if name == "space":
        return 400
    bars = bars_of(name)
    return max(x for x, _, _ in bars) + BAR + 60


def draw(pen, name):
    for x, bottom, top in bars_of(name):
        pen.moveTo((x, bottom))
        pen.lineTo((x, top))
        pen.lineTo((x + BAR, top))
        pen.lineTo((x + BAR, bottom))
        pen.closePath()


def names(family, style="Regular"):
    suffix = "Book" if style == "Regular" else style
    return {"familyName": family, "styleName": style, "fullName": family + " " + suffix,
            "psName": family.replace(" ", "") + suffix,
            "uniqueFontIdentifier": family + ("" if style == "Regular" else " " + style) + " 1.0"}


def builder(family, cff=False, style="Regular"):
    fb = FontBuilder(EM, isTTF=not cff)
    fb.setupGlyphOrder(ORDER)
    fb.setupCharacterMap({ord(c): name for c, name in CHARACTERS})
    # The left side bearing of each glyph is its leftmost point, as the outline formats need.
    metrics = {name: (advance_of(name), min([x for x, _, _ in bars_of(name)], default=0))
               for name in ORDER}
    if cff:
        charStrings = {}
        for name in ORDER:
            pen = T2CharStringPen(advance_of(name), None)
            draw(pen, name)
            charStrings[name] = pen.getCharString()
        named = names(family, style)
        fb.setupCFF(named["psName"], {"FullName": named["fullName"]}, charStrings, {})
    else:
        glyphs = {}
        for name in ORDER:
            pen = TTGlyphPen(None)
            draw(pen, name)
            glyphs[name] = pen.glyph()
        fb.setupGlyf(glyphs)
        # A control program that does nothing: FreeType then takes the outlines as they are, as
        # it does the CFF ones, instead of hinting them itself by the character map.
        prep = newTable("prep")
        prep.program = ttProgram.Program()
        prep.program.fromAssembly(["PUSHB[ ]", "0", "POP[ ]"])
        fb.font["prep"] = prep
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable(names(family, style))
    bold = style == "Bold"
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, usWinAscent=ASCENT,
                usWinDescent=DESCENT, usWeightClass=700 if bold else 400,
                fsSelection=0x20 if bold else 0)
    fb.font["head"].macStyle = 1 if bold else 0
    fb.setupPost()
    return fb


def symbol_map(font):
    table = CmapSubtable.newSubtable(4)
    table.platformID, table.platEncID, table.language = 3, 0, 0
    table.cmap = {0xF000 + ord(c): name for c, name in CHARACTERS}
    font["cmap"].tables = [table]
    font["OS/2"].ulCodePageRange1 = 1 << 31
    font["OS/2"].ulCodePageRange2 = 0


def strike_bitmap(name, ppem, filled):
    """Rows of a glyph at a strike, with its width, height and top above the baseline: its bars
    one pixel wide with a pixel between them, or a filled box."""
    k = ORDER.index(name) - 2
    width = 2 * k + 1
    if filled:
        height = max(1, round(600 * ppem / EM))
        return [[1] * width for _ in range(height)], width, height, height
    heights = [round((400 + 80 * k + 40 * i) * ppem / EM) for i in range(k + 1)]
    bottom = -round(100 * (k % 2) * ppem / EM)
    top = max(heights)
    rows = [[1 if col % 2 == 0 and top - row <= heights[col // 2] else 0 for col in range(width)]
            for row in range(top - bottom)]
    return rows, width, top - bottom, top


def add_strikes(font, ppems, filled):
    """EBLC and EBDT: one strike per size, with 1-bit byte-aligned bitmaps of every glyph but
    the space and .notdef."""
    drawn = [name for name in ORDER if name not in (".notdef", "space")]
    eblc = newTable("EBLC")
    eblc.version = 2.0
    eblc.strikes = []
    ebdt = newTable("EBDT")
    ebdt.version = 2.0
    ebdt.strikeData = []
    for ppem in ppems:
        strike = E_B_L_C_.Strike()
        size = strike.bitmapSizeTable
        for direction in ("hori", "vert"):
            line = E_B_L_C_.SbitLineMetrics()
            line.ascender = round(ASCENT * ppem / EM)
            line.descender = -round(DESCENT * ppem / EM)
            line.widthMax = ppem
            line.caretSlopeNumerator, line.caretSlopeDenominator = (1, 0)
            for field in ("caretOffset", "minOriginSB", "minAdvanceSB", "maxBeforeBL",
                          "minAfterBL", "pad1", "pad2"):
                setattr(line, field, 0)
            setattr(size, direction, line)
        size.colorRef = 0
        size.startGlyphIndex = ORDER.index(drawn[0])
        size.endGlyphIndex = ORDER.index(drawn[-1])
        size.ppemX = size.ppemY = ppem
        size.bitDepth = 1
        size.flags = 1
        glyphs = {}
        for name in drawn:
            rows, width, height, top = strike_bitmap(name, ppem, filled)
            bitmap = E_B_D_T_.ebdt_bitmap_format_1(None, font)
            del bitmap.data
            metrics = SmallGlyphMetrics()
            metrics.width, metrics.height = width, height
            metrics.BearingX, metrics.BearingY = 1, top
            metrics.Advance = width + 2
            bitmap.metrics = metrics
            packed = []
            for line in rows:
                value = bytearray((width + 7) // 8)
                for col, bit in enumerate(line):
                    if bit:
                        value[col >> 3] |= 0x80 >> (col & 7)
                packed.append(bytes(value))
            bitmap.setRows(packed)
            glyphs[name] = bitmap
        table = E_B_L_C_.eblc_index_sub_table_1(None, font)
        table.indexFormat = 1
        table.imageFormat = 1
        table.firstGlyphIndex = size.startGlyphIndex
        table.lastGlyphIndex = size.endGlyphIndex
        table.names = drawn
        strike.indexSubTables = [table]
        eblc.strikes.append(strike)
        ebdt.strikeData.append(glyphs)
    font["EBLC"] = eblc
    font["EBDT"] = ebdt


def bitmap_only(family, style, ppems):
    font = builder(family, style=style).font
    add_strikes(font, ppems, False)
    for tag in ("glyf", "loca"):
        del font[tag]
    font["maxp"].tableVersion = 0x00005000
    font["head"].glyphDataFormat = 0
    return font


def damage_offsets(path):
    """Points the letters' and the digit's glyph offsets 6 bytes into their own data, so that
    each reads its header from its bounding box and fails to load (and so does the empty space
    before them, which now ends inside "A")."""
    data = bytearray(open(path, "rb").read())
    count = struct.unpack_from(">H", data, 4)[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        tables[tag] = (offset, length)
    head = tables[b"head"][0]
    long_offsets = struct.unpack_from(">h", data, head + 50)[0] == 1
    loca = tables[b"loca"][0]
    for name in ("A", "B", "a", "b", "one"):
        gid = ORDER.index(name)
        if long_offsets:
            value = struct.unpack_from(">I", data, loca + 4 * gid)[0]
            struct.pack_into(">I", data, loca + 4 * gid, value + 6)
        else:
            value = struct.unpack_from(">H", data, loca + 2 * gid)[0]
            struct.pack_into(">H", data, loca + 2 * gid, value + 3)
    open(path, "wb").write(bytes(data))


def main():
    kind, path, family = sys.argv[1], sys.argv[2], sys.argv[3]
    style = sys.argv[4] if len(sys.argv) > 4 else "Regular"
    if kind == "truetype":
        builder(family, style=style).save(path)
    elif kind == "cff":
        builder(family, cff=True, style=style).save(path)
    elif kind == "ttc":
        collection = TTCollection()
        collection.fonts = [builder(family + " Other").font, builder(family).font]
        collection.save(path)
    elif kind == "symbol":
        fb = builder(family, style=style)
        symbol_map(fb.font)
        fb.save(path)
    elif kind == "bitmap":
        bitmap_only(family, style, STRIKES).save(path)
    elif kind == "bigbitmap":
        bitmap_only(family, style, [BIG_STRIKE]).save(path)
    elif kind == "strikes":
        fb = builder(family, style=style)
        add_strikes(fb.font, [16], True)
        fb.save(path)
    elif kind == "noletters":
        fb = builder(family, style=style)
        for table in fb.font["cmap"].tables:
            table.cmap = {code: name for code, name in table.cmap.items()
                          if not chr(code).isalpha()}
        fb.save(path)
    elif kind == "damaged":
        builder(family, style=style).save(path)
        damage_offsets(path)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
