// Fonts and text: FreeType glyphs of faces found through fontconfig (Windows face names map to
// installed ones), drawn through the image pipeline. Texts are UTF-8, sizes pixels, a position the
// top-left of the first character cell. Private font files can be registered for this process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// Font types: 0 and 1 plain (two-level) glyphs, others smoothed (34 and 35 as the game uses);
// odd types draw an edge around each glyph.
constexpr int kFontTypePlain = 0;
constexpr int kFontTypePlainEdge = 1;
constexpr int kFontTypeSmooth = 34;
constexpr int kFontTypeSmoothEdge = 35;

// The installed family a face name is drawn with (the face-name table, then fontconfig).
std::string ResolveFontFace(std::string_view face);
// The number of installed faces (system or private) of a family or mapped face name; 0 if none.
int CountInstalledFonts(std::string_view face, int characterSet = -1);

// Registers a font file (*.ttf, *.ttc) for this process; the number of faces added, 0 on failure.
int AddPrivateFont(const std::string& path);
// Removes a private font registered under a path naming the same file; true when it was there.
bool RemovePrivateFont(const std::string& path);

// A font: face name, size in pixels (1..512), thickness 0..9 (above 5 emboldens), type as above,
// edge width 1..9 for edged types (-1 means 1). A font handle, -1 for a size out of range.
int CreateFontHandle(std::string_view face, int size, int thickness, int type,
                     int characterSet = -1, int edgeWidth = -1, int italic = 0, int reuse = -1);
// Releases a font; 0, -1 for an unknown handle (also through CloseKitHandle).
int DeleteFontHandle(int font);
// Releases every font handle; 0.
int DeleteAllFonts();
// Accepted for compatibility; glyphs are rendered on demand either way. 0.
int SetFontOption(int option);
// The glyph-cache check: 1 for a live font that can draw, 0 otherwise.
int GetFontRenderFlag(int font);
bool IsFontHandleValid(int font);
// The pixel size of a font, -1 for an unknown handle.
int GetFontSize(int font);

// The lookups of installed faces (fontconfig's matches, lists and sorts) made so far; each
// costs a walk of the installed fonts, so that a frame should make none.
int64_t GetFontLookupCount();

// The default font, used by DrawTextPlain and GetTextWidthPlain; made at its first use after a
// setting changed it.
int SetDefaultFontName(std::string_view face, int characterSet = -1);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontType(int type);

// The byte length of the character at p in a code page (65001 UTF-8, 932, 936, 949, 950 double
// byte; others single byte): 1 for a byte that starts no character.
int GetCharByteCount(int codePage, const char* p);

// The advance width of a text in pixels (the sum of its characters' advances; an edge adds
// nothing); -1 for an unknown font. byteLength -1 means up to the terminator.
int GetTextWidthWithFont(const char* text, int byteLength, int font, int vertical = 0);
int GetTextWidthPlain(std::string_view text);

// Text draws in a colour code, with an edge colour for edged fonts. 0, -1 for an unknown font.
int DrawTextPlain(int x, int y, std::string_view text, uint32_t colour, uint32_t edgeColour = 0);
int DrawTextWithFont(int x, int y, std::string_view text, uint32_t colour, int font,
                     uint32_t edgeColour = 0, int vertical = 0);
// Scaled by (zoomX, zoomY) about (x, y), sampled with the draw state's filter.
int DrawTextScaled(float x, float y, double zoomX, double zoomY, std::string_view text,
                   uint32_t colour, int font, uint32_t edgeColour = 0, int vertical = 0);
// Scaled, then turned by angle (radians, clockwise on screen) about the text's point
// (centreX, centreY), which lands on (x, y).
int DrawTextRotated(int x, int y, double zoomX, double zoomY, double centreX, double centreY,
                    double angle, uint32_t colour, int font, uint32_t edgeColour, int vertical,
                    std::string_view text);

}  // namespace kit
