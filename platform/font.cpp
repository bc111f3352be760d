#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "platform/handles.h"
#include "platform/render_core.h"

namespace kit {
namespace {

// ---- Face names ----

constexpr const char* kGothicFamily = "IPAGothic";
constexpr const char* kMinchoFamily = "IPAMincho";

// Families that cover Hangul, and both forms of Chinese, in the order they are preferred; the
// last, WenQuanYi Micro Hei, covers all three scripts and is the one scripts/setup installs.
constexpr const char* kKoreanGothic = "NanumGothic,Noto Sans CJK KR,UnDotum,WenQuanYi Micro Hei";
constexpr const char* kKoreanMyeongjo = "NanumMyeongjo,Noto Serif CJK KR,UnBatang,WenQuanYi Micro Hei";
constexpr const char* kTraditionalSans = "Noto Sans CJK TC,WenQuanYi Zen Hei,WenQuanYi Micro Hei";
constexpr const char* kTraditionalMing = "Noto Serif CJK TC,AR PL UMing TW,WenQuanYi Micro Hei";
constexpr const char* kSimplifiedSans = "Noto Sans CJK SC,WenQuanYi Zen Hei,WenQuanYi Micro Hei";
constexpr const char* kSimplifiedSong = "Noto Serif CJK SC,AR PL UMing CN,WenQuanYi Micro Hei";
constexpr const char* kSimplifiedKai = "AR PL UKai CN,Noto Serif CJK SC,WenQuanYi Micro Hei";

struct FaceMapping {
  const char* windowsName;
  // The installed families that may stand in for it, separated by commas: the first one
  // installed is used.
  const char* families;
};

// Windows face names and the installed families that stand in for each (names compare with
// ASCII letter case folded). A name not listed and not installed, or listed with none of its
// families installed, becomes IPAGothic.
constexpr FaceMapping kFaceTable[] = {
    // Gothic (sans-serif) faces of Japanese Windows.
    {"ＭＳ ゴシック", kGothicFamily}, {"MS Gothic", kGothicFamily},
    {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"},
    {"MS UI Gothic", "IPAPGothic"}, {"メイリオ", kGothicFamily}, {"Meiryo", kGothicFamily},
    {"Meiryo UI", kGothicFamily}, {"游ゴシック", kGothicFamily}, {"Yu Gothic", kGothicFamily},
    {"Yu Gothic UI", kGothicFamily},
    // Mincho (serif) faces of Japanese Windows.
    {"ＭＳ 明朝", kMinchoFamily}, {"MS Mincho", kMinchoFamily}, {"ＭＳ Ｐ明朝", "IPAPMincho"},
    {"MS PMincho", "IPAPMincho"}, {"游明朝", kMinchoFamily}, {"Yu Mincho", kMinchoFamily},
    // Korean faces.
    {"Malgun Gothic", kKoreanGothic}, {"맑은 고딕", kKoreanGothic},
    {"Gulim", kKoreanGothic}, {"굴림", kKoreanGothic}, {"Dotum", kKoreanGothic},
    {"돋움", kKoreanGothic}, {"Batang", kKoreanMyeongjo}, {"바탕", kKoreanMyeongjo},
    // Traditional Chinese faces.
    {"Microsoft JhengHei", kTraditionalSans}, {"微軟正黑體", kTraditionalSans},
    {"PMingLiu", kTraditionalMing}, {"新細明體", kTraditionalMing},
    {"MingLiU", kTraditionalMing}, {"細明體", kTraditionalMing},
    // Simplified Chinese faces.
    {"Microsoft YaHei", kSimplifiedSans}, {"微软雅黑", kSimplifiedSans},
    {"SimHei", kSimplifiedSans}, {"黑体", kSimplifiedSans},
    {"SimSun", kSimplifiedSong}, {"宋体", kSimplifiedSong},
    {"SimSun-ExtB", kSimplifiedSong}, {"中易宋体", kSimplifiedSong},
    {"NSimSun", kSimplifiedSong}, {"KaiTi", kSimplifiedKai}, {"楷体", kSimplifiedKai},
    // Latin faces.
    {"Arial", "DejaVu Sans"}, {"Segoe UI", "DejaVu Sans"}, {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"}, {"System", "DejaVu Sans"}, {"MS Sans Serif", "DejaVu Sans"},
    {"Calibri", "DejaVu Sans"}, {"Times New Roman", "DejaVu Serif"},
    {"MS Serif", "DejaVu Serif"}, {"Georgia", "DejaVu Serif"},
    {"Courier New", "DejaVu Sans Mono"}, {"Consolas", "DejaVu Sans Mono"},
};

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

struct FontSystem {
  FT_Library library = nullptr;
  bool ready = false;
  // Private fonts by the canonical path of their file, in the order registered.
  std::vector<std::string> privateFonts;
  // Font file bytes by path, shared by every face opened on them.
  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files;

  FontSystem() {
    ready = FcInit() && FT_Init_FreeType(&library) == 0;
  }
  // fontconfig keeps its configuration until told to let go. FreeType stays: font handles may
  // still be released after this.
  ~FontSystem() { FcFini(); }
};

FontSystem& Fonts() {
  static FontSystem system;
  return system;
}

int64_t& LookupCount() {
  static int64_t count = 0;
  return count;
}

// The font sets to look in: the fonts registered by this process first, then the system's.
int FontSets(FcFontSet* sets[2]) {
  int count = 0;
  for (FcSetName name : {FcSetApplication, FcSetSystem}) {
    if (FcFontSet* set = FcConfigGetFonts(nullptr, name)) sets[count++] = set;
  }
  return count;
}

// The installed faces named so (fontconfig compares without letter case or blanks) by their
// family, else by their full name, else by their PostScript name, as a face name given to a
// font may be any of the three; the registered fonts come first. nullptr when none.
FcFontSet* ListNamed(const std::string& name) {
  FcFontSet* sets[2];
  int setCount = FontSets(sets);
  for (const char* property : {FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, property, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* found = FcFontSetList(nullptr, sets, setCount, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (found && found->nfont > 0) return found;
    if (found) FcFontSetDestroy(found);
  }
  return nullptr;
}

int CountFamily(const std::string& family) {
  if (!Fonts().ready || family.empty()) return 0;
  ++LookupCount();
  FcFontSet* set = ListNamed(family);
  int count = set ? set->nfont : 0;
  if (set) FcFontSetDestroy(set);
  return count;
}

// An installed face to draw with: its file, face index and family.
struct FaceFile {
  std::string file;
  int index = 0;
  std::string family;
};

bool ReadFaceFile(FcPattern* font, FaceFile& face) {
  FcChar8* path = nullptr;
  FcChar8* family = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) return false;
  face.file = reinterpret_cast<const char*>(path);
  face.index = 0;
  FcPatternGetInteger(font, FC_INDEX, 0, &face.index);
  if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch) {
    face.family = reinterpret_cast<const char*>(family);
  }
  return true;
}

// The face a name draws with: the regular face of the family so named, one the game registered
// before the system's; else the face whose full or PostScript name it is. false when none.
bool FindFace(const std::string& name, FaceFile& face) {
  if (!Fonts().ready || name.empty()) return false;
  ++LookupCount();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcFontSet* sets[2];
  int setCount = FontSets(sets);
  bool found = false;
  for (int s = 0; s < setCount && !found; ++s) {
    FcResult result;
    FcPattern* match = FcFontSetMatch(nullptr, &sets[s], 1, pattern, &result);
    if (!match) continue;
    FcChar8* family = nullptr;
    bool sameFamily = false;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      if (SameName(reinterpret_cast<const char*>(family), name)) sameFamily = true;
    }
    found = sameFamily && ReadFaceFile(match, face);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  if (found) return true;
  FcFontSet* named = ListNamed(name);
  if (named) {
    found = ReadFaceFile(named->fonts[0], face);
    FcFontSetDestroy(named);
  }
  return found;
}

std::string CanonicalPath(const std::string& path) {
  std::string loose = FindLooseFile(NormaliseSeparators(path));
  if (loose.empty()) return "";
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(loose, error);
  return error ? loose : canonical.string();
}

// ---- Glyphs and fonts ----

struct Glyph {
  int left = 0, top = 0;      // bitmap offset from the pen at the cell top (edge included)
  int width = 0, height = 0;  // bitmap size
  int advance = 0;            // pixels
  std::vector<uint8_t> body;  // glyph coverage
  std::vector<uint8_t> edge;  // edge coverage (edged fonts), same box
};

struct Face {
  std::shared_ptr<std::vector<uint8_t>> bytes;
  FT_Face face = nullptr;
  // The face has a symbol character map only: a character below 0x100 is found at 0xF000 above.
  bool symbol = false;
  // The face has outlines; one without has strikes (bitmaps of fixed sizes) only.
  bool outlines = true;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

struct Font {
  std::string family;
  int size = 16;
  int thickness = 5;
  bool smooth = true;
  int edge = 0;  // edge width in pixels, 0 without an edge
  std::shared_ptr<Face> face;
  // Faces opened for characters the face lacks or cannot draw, by "file#index".
  std::map<std::string, std::shared_ptr<Face>> fallbacks;
  int ascent = 0;
  std::unordered_map<char32_t, Glyph> glyphs;
};

HandleTable<std::shared_ptr<Font>>& FontHandles() {
  static HandleTable<std::shared_ptr<Font>> table(HandleKind::Font);
  return table;
}

const bool kCloserRegistered = [] {
  RegisterHandleCloser(HandleKind::Font, [](int handle) { return DeleteFontHandle(handle) == 0; });
  return true;
}();

long StrikePixels(const FT_Bitmap_Size& strike) {
  return strike.y_ppem > 0 ? (strike.y_ppem + 32) >> 6 : strike.height;
}

// The strike of a face of strikes nearest a size in pixels (the smaller of two as near); -1 when
// it has none.
int NearestStrike(FT_Face face, int size) {
  int best = -1;
  long bestDistance = 0;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    long pixels = StrikePixels(face->available_sizes[i]);
    long distance = 2 * std::labs(pixels - size) + (pixels > size ? 1 : 0);
    if (best < 0 || distance < bestDistance) best = i, bestDistance = distance;
  }
  return best;
}

// What a face is opened for: as the face a font was named for, or as a fallback for characters
// the font's face lacks or cannot draw.
enum class FaceUse { Named, Fallback };

// A face of a font file at a size: outlines scaled to it, or a face of strikes at its strike
// nearest the size. nullptr when the file cannot be read or the face cannot take a size, and
// for a fallback when the face would not serve as one.
std::shared_ptr<Face> OpenFace(const std::string& file, int index, int size, FaceUse use) {
  FontSystem& system = Fonts();
  if (!system.ready) return nullptr;
  std::shared_ptr<std::vector<uint8_t>>& bytes = system.files[file];
  if (!bytes) {
    auto loaded = std::make_shared<std::vector<uint8_t>>();
    if (!ReadWholeFile(file, *loaded)) {
      system.files.erase(file);
      return nullptr;
    }
    bytes = loaded;
  }
  auto face = std::make_shared<Face>();
  face->bytes = bytes;
  if (FT_New_Memory_Face(system.library, bytes->data(), static_cast<FT_Long>(bytes->size()),
                         index, &face->face) != 0) {
    face->face = nullptr;
    return nullptr;
  }
  FT_Face ft = face->face;
  if ((ft->charmap == nullptr || ft->charmap->encoding != FT_ENCODING_UNICODE) &&
      FT_Select_Charmap(ft, FT_ENCODING_MS_SYMBOL) == 0) {
    face->symbol = true;
  }
  face->outlines = FT_IS_SCALABLE(ft);
  long drawn = size;
  if (face->outlines) {
    if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(size)) != 0) return nullptr;
  } else {
    int strike = NearestStrike(ft, size);
    if (strike < 0 || FT_Select_Size(ft, strike) != 0) return nullptr;
    drawn = StrikePixels(ft->available_sizes[strike]);
  }
  // A fallback must draw as text of the font's face would look: a symbol-mapped face would draw
  // its symbols for the letters its map mirrors, and a strike more than a fifth (a pixel at
  // least) from the size would stand out of the line.
  if (use == FaceUse::Fallback &&
      (face->symbol || std::labs(drawn - size) > std::max(1, size / 5))) {
    return nullptr;
  }
  return face;
}

// The glyph of a character in a face's map; 0 when the map has none.
FT_UInt CharIndex(const Face& face, char32_t code) {
  if (face.symbol && code < 0x100) {
    if (FT_UInt index = FT_Get_Char_Index(face.face, 0xF000 + code)) return index;
  }
  return FT_Get_Char_Index(face.face, code);
}

std::shared_ptr<Font> MakeFont(std::string_view name, int size, int thickness, int type,
                               int edgeWidth) {
  if (size < 1 || size > 512) return nullptr;
  auto font = std::make_shared<Font>();
  font->family = ResolveFontFace(name);
  font->size = size;
  font->thickness = std::clamp(thickness, 0, 9);
  font->smooth = type != kFontTypePlain && type != kFontTypePlainEdge;
  font->edge = (type & 1) ? std::clamp(edgeWidth < 1 ? 1 : edgeWidth, 1, 9) : 0;
  FaceFile found;
  if (!FindFace(font->family, found) && !FindFace(kGothicFamily, found)) return nullptr;
  // A face that is there but cannot serve the size fails the font, so that its caller knows.
  font->face = OpenFace(found.file, found.index, size, FaceUse::Named);
  if (!font->face) return nullptr;
  if (!found.family.empty()) font->family = found.family;
  FT_Size_Metrics& metrics = font->face->face->size->metrics;
  font->ascent = static_cast<int>((metrics.ascender + 32) >> 6);
  return font;
}

// Emboldening of a thickness above 5: the outline grows by (thickness - 5) x size / 32 pixels
// in total across each stroke, and the advance by the same amount; 5 and below draw the face
// as it is.
double EmboldenPixels(const Font& font) {
  return font.thickness > 5 ? (font.thickness - 5) * font.size / 32.0 : 0.0;
}

// The edge: the glyph's coverage spread over a disc of radius e (the edge width), i.e.
//   edge(x, y) = max { body(x + i, y + j) : i^2 + j^2 <= e^2 + e },
// drawn in the edge colour beneath the glyph.
void BuildEdge(Glyph& glyph, int e) {
  int w = glyph.width, h = glyph.height;
  glyph.edge.assign(glyph.body.size(), 0);
  for (int j = -e; j <= e; ++j) {
    for (int i = -e; i <= e; ++i) {
      if (i * i + j * j > e * e + e) continue;
      for (int y = std::max(0, -j); y < std::min(h, h - j); ++y) {
        const uint8_t* src = glyph.body.data() + static_cast<std::size_t>(y + j) * w;
        uint8_t* dst = glyph.edge.data() + static_cast<std::size_t>(y) * w;
        for (int x = std::max(0, -i); x < std::min(w, w - i); ++x) {
          dst[x] = std::max(dst[x], src[x + i]);
        }
      }
    }
  }
}

// Loads a glyph of a face and renders it in the face's slot, with the advance the emboldening
// adds; false when the face cannot give it (damaged glyph data). Smoothed glyphs are drawn from
// the outlines; plain ones from a strike of the size when the face has one, as two-level text
// draws a face's own bitmaps.
bool RenderInSlot(const Font& font, const Face& face, FT_UInt index, int& extraAdvance) {
  FT_Int32 flags = font.smooth ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
  if (face.outlines && font.smooth) flags |= FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face.face, index, flags) != 0) return false;
  FT_GlyphSlot slot = face.face->glyph;
  extraAdvance = 0;
  double bold = EmboldenPixels(font);
  if (bold > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(bold * 64));
    extraAdvance = static_cast<int>(std::lround(bold));
  }
  return FT_Render_Glyph(slot, font.smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
}

// A face for a character the font's face lacks or cannot draw: the first face of fontconfig's
// list sorted for the font's family and that character which serves as a fallback at the size,
// holds it and gives its glyph, which is then rendered in the face's slot; nullptr when no
// installed face does.
const Face* FallbackFaceFor(Font& font, char32_t code, int& extraAdvance) {
  if (!Fonts().ready) return nullptr;
  ++LookupCount();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.family.c_str()));
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, static_cast<FcChar32>(code));
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcCharSetDestroy(wanted);
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  if (sorted == nullptr) return nullptr;
  const Face* found = nullptr;
  for (int i = 0; i < sorted->nfont && found == nullptr; ++i) {
    FcCharSet* covered = nullptr;
    FaceFile file;
    if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &covered) != FcResultMatch ||
        !FcCharSetHasChar(covered, static_cast<FcChar32>(code)) ||
        !ReadFaceFile(sorted->fonts[i], file))
      continue;
    // A face that cannot serve stays in the list as nullptr, so it is opened once per font.
    auto [entry, added] = font.fallbacks.try_emplace(file.file + "#" + std::to_string(file.index));
    std::shared_ptr<Face>& face = entry->second;
    if (added) face = OpenFace(file.file, file.index, font.size, FaceUse::Fallback);
    FT_UInt index = face ? CharIndex(*face, code) : 0;
    if (index != 0 && RenderInSlot(font, *face, index, extraAdvance)) found = face.get();
  }
  FcFontSetDestroy(sorted);
  return found;
}

// The stand-in face at the font's size, for a font whose own face cannot draw even its .notdef
// (kept among the fallbacks under the stand-in's family name).
const Face* StandInFace(Font& font) {
  std::shared_ptr<Face>& face = font.fallbacks[kGothicFamily];
  FaceFile found;
  if (!face && FindFace(kGothicFamily, found)) {
    face = OpenFace(found.file, found.index, font.size, FaceUse::Named);
  }
  return face.get();
}

// The coverage of pixel x of a rendered row: two-level, grey of 2, 4 or 8 bits, or the alpha of
// a colour bitmap.
uint8_t Coverage(const FT_Bitmap& bitmap, const uint8_t* row, unsigned x) {
  switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
      return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2:
      return static_cast<uint8_t>(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
    case FT_PIXEL_MODE_GRAY4:
      return static_cast<uint8_t>(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
    case FT_PIXEL_MODE_BGRA:
      return row[4 * x + 3];
    default:
      return row[x];
  }
}

// A character's glyph, made at its first use: from the font's face, else from a face that holds
// it, else the face's .notdef (the stand-in's when the face cannot draw that either).
const Glyph& GlyphOf(Font& font, char32_t code) {
  auto cached = font.glyphs.find(code);
  if (cached != font.glyphs.end()) return cached->second;
  Glyph& glyph = font.glyphs[code];
  const Face* face = font.face.get();
  FT_UInt index = CharIndex(*face, code);
  int extraAdvance = 0;
  bool ready = index != 0 && RenderInSlot(font, *face, index, extraAdvance);
  if (!ready && code >= 0x20) {
    face = FallbackFaceFor(font, code, extraAdvance);
    ready = face != nullptr;
  }
  if (!ready) {
    face = font.face.get();
    ready = RenderInSlot(font, *face, 0, extraAdvance);
  }
  if (!ready) {
    face = StandInFace(font);
    ready = face != nullptr && RenderInSlot(font, *face, 0, extraAdvance);
  }
  if (!ready) return glyph;
  FT_GlyphSlot slot = face->face->glyph;
  glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6) + extraAdvance;
  const FT_Bitmap& bitmap = slot->bitmap;
  int e = font.edge;
  glyph.width = static_cast<int>(bitmap.width) + 2 * e;
  glyph.height = static_cast<int>(bitmap.rows) + 2 * e;
  glyph.left = slot->bitmap_left - e;
  glyph.top = font.ascent - slot->bitmap_top - e;
  glyph.body.assign(static_cast<std::size_t>(glyph.width) * glyph.height, 0);
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const uint8_t* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    uint8_t* dst = glyph.body.data() + static_cast<std::size_t>(row + e) * glyph.width + e;
    for (unsigned x = 0; x < bitmap.width; ++x) {
      uint8_t coverage = Coverage(bitmap, src, x);
      dst[x] = font.smooth ? coverage : (coverage >= 128 ? 255 : 0);
    }
  }
  if (e > 0) BuildEdge(glyph, e);
  return glyph;
}

// Decodes the UTF-8 character at text[i] and advances i; invalid bytes give U+FFFD.
char32_t NextCharacter(std::string_view text, std::size_t& i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  int length = GetCharByteCount(65001, text.data() + i);
  if (length <= 1 || i + length > text.size()) {
    ++i;
    return lead < 0x80 ? lead : 0xFFFD;
  }
  char32_t code = lead & (0xFF >> (length + 1));
  for (int k = 1; k < length; ++k) {
    unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    code = (code << 6) | (c & 0x3F);
  }
  i += length;
  return code;
}

Font* FindFont(int handle) {
  std::shared_ptr<Font>* font = FontHandles().Find(handle);
  return font ? font->get() : nullptr;
}

// The default font's settings, and the fonts made for them.
struct DefaultFontSettings {
  std::string face = "MS Gothic";
  int size = 16;
  int thickness = 5;
  int type = kFontTypeSmooth;
  // The font of the settings as they are, taken at its first use after a change (nullptr when
  // none could be made).
  std::shared_ptr<Font> font;
  bool taken = false;
  // Every font made for the default's settings, by its settings: a caller that moves between a
  // few (a notice's size, then the game's, in every frame) makes each once.
  using Key = std::tuple<std::string, int, int, int>;
  std::map<Key, std::shared_ptr<Font>> made;
};
// More settings than this many make the kept fonts go.
constexpr std::size_t kDefaultFontsKept = 16;

DefaultFontSettings& DefaultFont() {
  static DefaultFontSettings settings;
  return settings;
}

Font* TheDefaultFont() {
  DefaultFontSettings& settings = DefaultFont();
  if (!settings.taken) {
    const DefaultFontSettings::Key key{settings.face, settings.size, settings.thickness,
                                       settings.type};
    auto found = settings.made.find(key);
    if (found == settings.made.end()) {
      if (settings.made.size() >= kDefaultFontsKept) settings.made.clear();
      std::shared_ptr<Font> font =
          MakeFont(settings.face, settings.size, settings.thickness, settings.type, 1);
      // A face that is there but cannot be made draws in the stand-in: the default font has no
      // caller to fall back for it, and its texts (the entry, the reports) must show.
      if (!font) font = MakeFont(kGothicFamily, settings.size, settings.thickness, settings.type, 1);
      found = settings.made.emplace(key, std::move(font)).first;
    }
    settings.font = found->second;
    settings.taken = true;
  }
  return settings.font.get();
}

// The installed faces changed: every default font is made again at its next use.
void ForgetDefaultFonts() {
  DefaultFontSettings& settings = DefaultFont();
  settings.made.clear();
  settings.font.reset();
  settings.taken = false;
}

// The glyph's pixels, premultiplied: the text colour at the glyph's coverage over the edge
// colour at the edge's coverage.
void ColourGlyph(const Glyph& glyph, uint32_t colour, uint32_t edgeColour, uint32_t* out) {
  uint32_t text = colour | 0xFF000000u, edge = edgeColour | 0xFF000000u;
  std::size_t n = glyph.body.size();
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t body = glyph.body[i];
    uint32_t p = body ? render::ScalePixel(text, body) : 0;
    if (!glyph.edge.empty() && glyph.edge[i] && body != 255) {
      p += render::ScalePixel(render::ScalePixel(edge, glyph.edge[i]), 255 - body);
    }
    out[i] = p;
  }
}


struct TextTransform {
  double x, y;           // where the text point (cx, cy) lands
  double cx, cy;         // the text point turned about
  double zoomX, zoomY;
  double cosA, sinA;
};

// target = (x, y) + R(angle) Z (p - (cx, cy)) for a text point p.
void PlaceTransformed(double gx, double gy, const TextTransform& t, double* forward) {
  double a00 = t.cosA * t.zoomX, a01 = -t.sinA * t.zoomY;
  double a10 = t.sinA * t.zoomX, a11 = t.cosA * t.zoomY;
  double px = gx - t.cx, py = gy - t.cy;
  forward[0] = a00; forward[1] = a01; forward[2] = t.x + a00 * px + a01 * py;
  forward[3] = a10; forward[4] = a11; forward[5] = t.y + a10 * px + a11 * py;
  forward[6] = 0; forward[7] = 0; forward[8] = 1;
}

// Draws a text glyph by glyph. With a transform the glyphs go through the transformed-image
// path, else they are blended 1:1 at integer positions.
int DrawGlyphs(Font& font, std::string_view text, uint32_t colour, uint32_t edgeColour, int x,
             int y, const TextTransform* transform) {
  render::Target target;
  if (!render::CurrentTarget(target)) return -1;
  render::BlendSetup setup = render::SetupFromState(true);
  static render::ImageRecord glyphImage;
  if (!glyphImage.store) glyphImage.store = std::make_shared<render::PixelStore>();
  long long pen = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t code = NextCharacter(text, i);
    if (code == '\n' || code == '\r') continue;
    const Glyph& glyph = GlyphOf(font, code);
    if (glyph.width > 0 && glyph.height > 0) {
      if (!transform) {
        long long gx = static_cast<long long>(x) + pen + glyph.left;
        long long gy = static_cast<long long>(y) + glyph.top;
        int x0 = static_cast<int>(std::max(gx, 0LL));
        int x1 = static_cast<int>(std::min<long long>(gx + glyph.width, target.view.width));
        int y0 = static_cast<int>(std::max(gy, 0LL));
        int y1 = static_cast<int>(std::min<long long>(gy + glyph.height, target.view.height));
        if (x0 < x1 && y0 < y1) {
          uint32_t* pixels = render::ScratchPixels(glyph.body.size());
          ColourGlyph(glyph, colour, edgeColour, pixels);
          for (int row = y0; row < y1; ++row) {
            bool blocked = false;
            const uint8_t* mask = render::MaskRow(x0, row, x1 - x0, blocked);
            if (blocked) continue;
            const uint32_t* src =
                pixels + static_cast<std::size_t>(row - gy) * glyph.width + (x0 - gx);
            render::BlendRow(target.view.Row(row) + x0, src, 0, nullptr, mask, x1 - x0, setup);
          }
        }
      } else {
        Surface& surface = glyphImage.store->surface;
        surface.Resize(glyph.width, glyph.height);
        ColourGlyph(glyph, colour, edgeColour, surface.pixels.data());
        render::StoreChanged(*glyphImage.store);
        double forward[9];
        PlaceTransformed(pen + glyph.left, glyph.top, *transform, forward);
        render::DrawTransformed(glyphImage, forward, true, false);
      }
    }
    pen += glyph.advance;
  }
  return 0;
}

}  // namespace

namespace {

// The first installed family of a mapping's list, with its number of faces; empty and 0 when
// none is installed.
std::string FirstInstalledFamily(const FaceMapping& mapping, int& count) {
  std::string_view families = mapping.families;
  while (!families.empty()) {
    std::size_t comma = families.find(',');
    std::string family(families.substr(0, comma));
    count = CountFamily(family);
    if (count > 0) return family;
    families = comma == std::string_view::npos ? std::string_view() : families.substr(comma + 1);
  }
  count = 0;
  return "";
}

const FaceMapping* FindMapping(std::string_view face) {
  for (const FaceMapping& mapping : kFaceTable)
    if (SameName(face, mapping.windowsName)) return &mapping;
  return nullptr;
}

}  // namespace

namespace {

// The installed name a face name draws with and its number of faces: the name itself when a
// face of that family, full or PostScript name is installed or registered, else the first
// installed family the table gives for it; empty and 0 when neither is there.
std::string InstalledName(std::string_view face, int& count) {
  std::string name(face);
  count = CountFamily(name);
  if (count > 0) return name;
  if (const FaceMapping* mapping = FindMapping(face)) return FirstInstalledFamily(*mapping, count);
  return "";
}

}  // namespace

std::string ResolveFontFace(std::string_view face) {
  int count = 0;
  std::string name = InstalledName(face, count);
  return name.empty() ? kGothicFamily : name;
}

int64_t GetFontLookupCount() { return LookupCount(); }

int CountInstalledFonts(std::string_view face, int) {
  int count = 0;
  InstalledName(face, count);
  return count;
}

int AddPrivateFont(const std::string& path) {
  FontSystem& system = Fonts();
  if (!system.ready) return 0;
  std::string file = CanonicalPath(path);
  if (file.empty()) return 0;
  int before = 0;
  if (FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication)) before = set->nfont;
  if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()))) return 0;
  int after = 0;
  if (FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication)) after = set->nfont;
  if (after <= before) return 0;
  system.privateFonts.push_back(file);
  ForgetDefaultFonts();
  return after - before;
}

bool RemovePrivateFont(const std::string& path) {
  FontSystem& system = Fonts();
  std::string file = CanonicalPath(path);
  auto found = std::find(system.privateFonts.begin(), system.privateFonts.end(), file);
  if (file.empty() || found == system.privateFonts.end()) return false;
  system.privateFonts.erase(found);
  system.files.erase(file);
  // fontconfig drops application fonts only all at once: clear and add back the others.
  FcConfigAppFontClear(nullptr);
  for (const std::string& other : system.privateFonts) {
    FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(other.c_str()));
  }
  ForgetDefaultFonts();
  return true;
}

int CreateFontHandle(std::string_view face, int size, int thickness, int type, int, int edgeWidth,
                     int, int) {
  std::shared_ptr<Font> font = MakeFont(face, size, thickness, type, edgeWidth);
  if (!font) return -1;
  return FontHandles().Add(std::move(font));
}

int DeleteFontHandle(int font) { return FontHandles().Remove(font) ? 0 : -1; }

int DeleteAllFonts() {
  FontHandles().Clear();
  return 0;
}

int SetFontOption(int) { return 0; }

int GetFontRenderFlag(int font) { return FindFont(font) ? 1 : 0; }

bool IsFontHandleValid(int font) { return FindFont(font) != nullptr; }

int GetFontSize(int font) {
  Font* f = FindFont(font);
  return f ? f->size : -1;
}

namespace {

// A setting of the default font: a caller setting what is set already (every frame, as the text
// entry's draw does) keeps the font it has.
template <typename Value>
void SetDefaultFontValue(Value DefaultFontSettings::*setting, Value value) {
  DefaultFontSettings& settings = DefaultFont();
  if (settings.*setting == value) return;
  settings.*setting = std::move(value);
  settings.taken = false;
}

}  // namespace

int SetDefaultFontName(std::string_view face, int) {
  SetDefaultFontValue(&DefaultFontSettings::face, std::string(face));
  return 0;
}

int SetDefaultFontSize(int size) {
  if (size < 1 || size > 512) return -1;
  SetDefaultFontValue(&DefaultFontSettings::size, size);
  return 0;
}

int SetDefaultFontThickness(int thickness) {
  SetDefaultFontValue(&DefaultFontSettings::thickness, std::clamp(thickness, 0, 9));
  return 0;
}

int SetDefaultFontType(int type) {
  SetDefaultFontValue(&DefaultFontSettings::type, type);
  return 0;
}

int GetCharByteCount(int codePage, const char* p) {
  if (p == nullptr) return 1;
  unsigned char lead = static_cast<unsigned char>(*p);
  switch (codePage) {
    case 65001:
      if (lead >= 0xC2 && lead <= 0xDF) return 2;
      if (lead >= 0xE0 && lead <= 0xEF) return 3;
      if (lead >= 0xF0 && lead <= 0xF4) return 4;
      return 1;
    case 932:
      return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
    case 936: case 949: case 950:
      return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
    default:
      return 1;
  }
}

namespace {

int MeasureText(Font& font, std::string_view text) {
  int width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t code = NextCharacter(text, i);
    if (code == '\n' || code == '\r') continue;
    width += GlyphOf(font, code).advance;
  }
  return width;
}

std::string_view TextOf(const char* text, int byteLength) {
  if (text == nullptr) return {};
  if (byteLength < 0) return std::string_view(text);
  return std::string_view(text, static_cast<std::size_t>(byteLength));
}

}  // namespace

int GetTextWidthWithFont(const char* text, int byteLength, int font, int) {
  Font* f = FindFont(font);
  if (!f) return -1;
  return MeasureText(*f, TextOf(text, byteLength));
}

int GetTextWidthPlain(std::string_view text) {
  Font* f = TheDefaultFont();
  return f ? MeasureText(*f, text) : -1;
}

int DrawTextPlain(int x, int y, std::string_view text, uint32_t colour, uint32_t edgeColour) {
  Font* f = TheDefaultFont();
  if (!f) return -1;
  return DrawGlyphs(*f, text, colour, edgeColour, x, y, nullptr);
}

int DrawTextWithFont(int x, int y, std::string_view text, uint32_t colour, int font,
                     uint32_t edgeColour, int) {
  Font* f = FindFont(font);
  if (!f) return -1;
  return DrawGlyphs(*f, text, colour, edgeColour, x, y, nullptr);
}

int DrawTextScaled(float x, float y, double zoomX, double zoomY, std::string_view text,
                   uint32_t colour, int font, uint32_t edgeColour, int) {
  Font* f = FindFont(font);
  if (!f) return -1;
  if (!std::isfinite(zoomX) || !std::isfinite(zoomY) || zoomX == 0 || zoomY == 0) return -1;
  if (zoomX == 1 && zoomY == 1 && x == std::floor(x) && y == std::floor(y)) {
    return DrawGlyphs(*f, text, colour, edgeColour, static_cast<int>(x), static_cast<int>(y),
                    nullptr);
  }
  TextTransform t{x, y, 0, 0, zoomX, zoomY, 1, 0};
  return DrawGlyphs(*f, text, colour, edgeColour, 0, 0, &t);
}

int DrawTextRotated(int x, int y, double zoomX, double zoomY, double centreX, double centreY,
                    double angle, uint32_t colour, int font, uint32_t edgeColour, int,
                    std::string_view text) {
  Font* f = FindFont(font);
  if (!f) return -1;
  if (!std::isfinite(zoomX) || !std::isfinite(zoomY) || !std::isfinite(angle) || zoomX == 0 ||
      zoomY == 0) {
    return -1;
  }
  TextTransform t{double(x), double(y), centreX, centreY, zoomX, zoomY, std::cos(angle),
                  std::sin(angle)};
  return DrawGlyphs(*f, text, colour, edgeColour, 0, 0, &t);
}

}  // namespace kit
