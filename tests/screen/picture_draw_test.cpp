/*
 * Shows pictures on the global ThePictureTable, draws them into the kit's back buffer and compares
 * single pixels with values worked out from the geometry and colours. PictureShow builds and
 * places a picture, some tests then change its record directly through Shown, DrawAll draws the
 * bands, and ScreenPixel reads the result. The test sheets give each frame a colour of its own, so
 * one pixel tells which frame or piece was drawn there. Table and screen last for a whole test, so
 * loops clear both before each case. Black, 0xFF000000, means that nothing was drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "screen/picture.h"
#include "tests/screen/picture_test_fixture.h"

namespace {

using testsupport::PictureFrameColour;
using testsupport::PictureShow;

int Red(uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }
int Green(uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }
int Blue(uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }

// Adds the images the drawing tests share: a sheet of four 16 x 16 frames, a flat grey, a 32 x 8
// bar and a window skin.
class PictureDrawTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 16, 16));
    WriteImage("grey.png", kit::Surface(16, 16, 0xFF808080u));
    WriteImage("bar.png", testsupport::PictureFrameSheet(1, 1, 32, 8));
    WriteImage("skin.png", testsupport::WindowSkin(8));
    // The probes for undrawn places expect opaque black, so each test has to begin on a cleared
    // screen.
    ClearScreen();
  }
  // Draws the bands in rising order, so a picture in a later band covers one in an earlier band.
  static void DrawAll() {
    ThePictureTable.DrawBand(-2);
    ThePictureTable.DrawBand(-1);
    ThePictureTable.DrawBand(0);
    ThePictureTable.DrawBand(1);
  }
};

TEST_F(PictureDrawTest, PlainFrameIsDrawnOnceAndTheKitStateRestored) {
  // Pattern counts from 1 and the sheet's colours from 0, so pattern 4 shows colour 3. At (8, 8)
  // the 16 x 16 frame covers 8 to 23, and 24 is the first pixel outside.
  PictureShow("sheet.png").Split(2, 2).Pattern(4).At(8, 8).On(ThePictureTable, 1, 1);
  // Set by the caller before the draw and read back after it: drawing may change the filter for
  // its own use but has to put it back.
  kit::SetSampleFilter(1);
  DrawAll();
  EXPECT_EQ(ScreenPixel(8, 8), PictureFrameColour(3));
  EXPECT_EQ(ScreenPixel(23, 23), PictureFrameColour(3));
  EXPECT_EQ(ScreenPixel(24, 24), 0xFF000000u);
  EXPECT_EQ(Shown(1).DrawnOpacity, 255);
  int mode = 0, parameter = 0, r = 0, g = 0, b = 0;
  kit::GetBlendMode(&mode, &parameter);
  kit::GetDrawColourScale(&r, &g, &b);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(parameter, 255);
  EXPECT_EQ(r + g + b, 3 * 255);
  EXPECT_EQ(kit::GetSampleFilter(), 1);
}

TEST_F(PictureDrawTest, ColourAboveNeutralAddsASecondPassAndBelowDarkens) {
  // Red and green are offsets from the neutral colour. 100 gives 128 + 128 x 100 / 255 = 178; -128
  // gives 128 x 127 / 255 = 64; -255 gives 0. The third case mixes both kinds, so one channel must
  // darken while another gains from the second pass.
  struct Case {
    int32_t red, green;
    int expectedRed, expectedGreen;
  };
  // A grey of 128: the first pass scales by min(255 + v, 255) / 255, the second adds 128 x v / 255.
  for (const Case& c : {Case{100, 0, 128 + 50, 128}, Case{-128, 0, 64, 128},
                        Case{-128, 100, 64, 178}, Case{0, -255, 128, 0}}) {
    ClearScreen();
    ThePictureTable.Clear(1);
    PictureShow("grey.png").On(ThePictureTable, 1, 1);
    Picture& picture = Shown(1);
    // Origin and target are set alike, so no colour change is under way when the picture is drawn.
    picture.ColourR = picture.ColourOriginR = c.red;
    picture.ColourG = picture.ColourOriginG = c.green;
    DrawAll();
    const uint32_t pixel = ScreenPixel(4, 4);
    // A tolerance of 2 leaves room for rounding in both passes. Blue stays neutral and must come
    // out nearly unchanged.
    EXPECT_NEAR(Red(pixel), c.expectedRed, 2) << c.red << ", " << c.green;
    EXPECT_NEAR(Green(pixel), c.expectedGreen, 2) << c.red << ", " << c.green;
    EXPECT_NEAR(Blue(pixel), 128, 1);
  }
}

TEST_F(PictureDrawTest, ScreenToneDarkensMapPicturesFromVersion306) {
  struct Case {
    int version;
    int32_t number;
    int expectedRed, expectedBlue;
  };
  // Red -50 scales by 205 / 255, which takes 128 to 102. Blue +20 must not brighten anything, so
  // blue is expected to stay at 128.
  TheSystemState.ToneNow = {-50, 0, 20};
  // The tone counts only for a negative picture number and from version 306 on. The other two
  // cases each break one of these conditions and keep the plain grey.
  for (const Case& c : {Case{306, -1, 128 * 205 / 255, 128}, Case{305, -1, 128, 128},
                        Case{306, 1, 128, 128}}) {
    SetDataVersion(c.version);
    ClearScreen();
    ThePictureTable.Clear(1);
    PictureShow("grey.png").On(ThePictureTable, c.number, c.number);
    DrawAll();
    EXPECT_NEAR(Red(ScreenPixel(4, 4)), c.expectedRed, 1) << c.version << " " << c.number;
    EXPECT_NEAR(Blue(ScreenPixel(4, 4)), c.expectedBlue, 1) << c.version << " " << c.number;
  }
  // The tone is global state, so it goes back to neutral or it would tint the pictures of later
  // tests.
  TheSystemState.ToneNow = {0, 0, 0};
}

TEST_F(PictureDrawTest, EraseFadeAndChangeOpacity) {
  PictureShow("sheet.png").Split(2, 2).Opacity(200).On(ThePictureTable, 1, 1);
  Picture& picture = Shown(1);
  // The fade is set by hand half way through: 200 x 15 / 30 = 100.
  picture.Erasing = 1;
  picture.Total = 30;
  picture.Remaining = 15;
  // An origin away from the target would show a picture still on its way. Drawing a picture that
  // is being erased must overwrite it with the target, 0.
  picture.XOrigin = 40;
  DrawAll();
  EXPECT_EQ(picture.DrawnOpacity, 100);
  // Frozen at the destination of its last move.
  EXPECT_EQ(picture.XOrigin, 0);
  // Frame 0 is pure red, so over black its red value equals the opacity.
  EXPECT_NEAR(Red(ScreenPixel(4, 4)), 100, 1);
  // A fade in over 30 frames, 10 frames in: a third of the way from 0.
  ClearScreen();
  ThePictureTable.Clear(1);
  PictureShow("sheet.png").Split(2, 2).Opacity(255).Time(30).On(ThePictureTable, 1, 1);
  // 255 x 10 / 30 = 85. Drawing does not advance the fade; UpdateAll does.
  for (int i = 0; i < 10; ++i) ThePictureTable.UpdateAll();
  DrawAll();
  EXPECT_EQ(Shown(1).DrawnOpacity, 85);
}

TEST_F(PictureDrawTest, DrawWithoutDrawingRecordsTheBoxOnly) {
  PictureShow("sheet.png").Split(2, 2).Opacity(0).At(30, 20).On(ThePictureTable, 1, 1);
  Picture& picture = Shown(1);
  picture.Total = 0;
  // The record's box is still worked out: a 16 x 16 frame at (30, 20) ends at 46 and 36. The total
  // of 0 is raised to 1, so a division by it is possible. The opacity is recorded as -1, which
  // differs from the real opacity of 0.
  picture.Draw(false);
  EXPECT_EQ(picture.Total, 1);
  EXPECT_EQ(picture.DrawnLeft, 30);
  EXPECT_EQ(picture.DrawnRight, 46);
  EXPECT_EQ(picture.DrawnBottom, 36);
  EXPECT_EQ(picture.DrawnOpacity, -1);
  EXPECT_EQ(ScreenPixel(31, 21), 0xFF000000u);
}

TEST_F(PictureDrawTest, AdditiveBlendAddsToTheScreen) {
  kit::DrawRectangle(0, 0, 16, 16, 0xFF404040u, 1);
  PictureShow("sheet.png").Split(2, 2).Blend(1).On(ThePictureTable, 1, 1);
  DrawAll();
  // Red 0x40 + 0xFF stops at 0xFF, while green and blue gain nothing and stay 0x40.
  EXPECT_EQ(ScreenPixel(4, 4), 0xFFFF4040u);
  // A blend type outside the table draws as the plain one.
  ClearScreen();
  kit::DrawRectangle(0, 0, 16, 16, 0xFF404040u, 1);
  Shown(1).Blend = 7;
  DrawAll();
  // The plain blend at full opacity covers the grey, so no trace of 0x40 is left.
  EXPECT_EQ(ScreenPixel(4, 4), PictureFrameColour(0));
}

TEST_F(PictureDrawTest, ShapesAndGradientsAreWhiteTimesTheColour) {
  PictureShow("<GRADX-999-000>").Size(3, 2).On(ThePictureTable, 1, 1);
  PictureShow("<TRI-UP>").Size(10, 10).At(20, 0).On(ThePictureTable, 2, 2);
  PictureShow("<SQUARE>").Size(6, 6).At(40, 0).Colour(100, 50, 100).On(ThePictureTable, 3, 3);
  PictureShow("<GRADY-009-900>").Size(4, 3).At(60, 0).On(ThePictureTable, 4, 4);
  DrawAll();
  EXPECT_EQ(ScreenPixel(0, 0), 0xFFFFFFFFu);
  // A gradient of three columns takes 255 / 3 = 85 off per column: 255, 170 (0xAA), 85 (0x55). The
  // end colour itself is not reached inside the box; the black at column 3 is the bare screen.
  EXPECT_EQ(ScreenPixel(1, 1), 0xFFAAAAAAu);
  EXPECT_EQ(ScreenPixel(2, 0), 0xFF555555u);
  EXPECT_EQ(ScreenPixel(3, 0), 0xFF000000u);
  EXPECT_EQ(ScreenPixel(25, 7), 0xFFFFFFFFu);
  // Inside the triangle's box but above its slanted edge, so it stays black.
  EXPECT_EQ(ScreenPixel(21, 1), 0xFF000000u);
  // Here 100 is neutral and a step is worth 2.55: (50 - 100) x 2.55 is cut to -127, which leaves
  // green at 128.
  EXPECT_EQ(Green(ScreenPixel(42, 2)), (255 + static_cast<int>((50 - 100) * 2.55))); 
  EXPECT_EQ(Red(ScreenPixel(42, 2)), 255);
  // Rows from (0, 0, 255) toward (255, 0, 0).
  EXPECT_EQ(ScreenPixel(61, 0), 0xFF0000FFu);
  // Row 1 of 3 is a third of the way: red 85 (0x55) and blue 170.
  EXPECT_EQ(ScreenPixel(61, 1), 0xFF550000u | 170);
}

// A gradient zoomed to millions of pixels, reaching onto the screen from far off it, either way
// round: the screen shows the bands of its own columns, as the whole walk of bands gives them.
TEST_F(PictureDrawTest, AGradientReachingFarOffTheScreenShowsTheBandsOnIt) {
  constexpr int64_t kBands = 3000000;  // 3 game pixels at 100,000,000 %
  // A negative zoom mirrors the picture, so its bands run leftwards from x. Direction tells the
  // check which way to count.
  struct Case {
    int32_t x, zoom;
    int direction;
  } cases[] = {{-1000000, 100000000, 1}, {1000000, -100000000, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    ClearScreen();
    ThePictureTable.Clear(1);
    PictureShow("<GRADX-999-000>").Size(3, 2).At(c.x, 0).Zoom(c.zoom, 100).On(ThePictureTable, 1, 1);
    DrawAll();
    for (int x : {0, 1, 17, 63}) {
      // At x 0 the first case is in band 1,000,000, and 255 - 1,000,000 x 255 / 3,000,000 = 170.
      // The mirrored one is in band 999,999, where the division gives 84 and the grey is 171.
      const int64_t band = c.direction > 0 ? x - int64_t{c.x} : int64_t{c.x} - 1 - x;
      const uint32_t grey = static_cast<uint32_t>(255 - band * 255 / kBands);
      EXPECT_EQ(ScreenPixel(x, 0), 0xFF000000u | grey << 16 | grey << 8 | grey) << "at x " << x;
    }
  }
}

// Shapes and a stretched image whose box reaches across the screen from beyond the int range
// ([-2e9, 4e9] across or down): the screen shows what the same picture at a tenth of the size
// shows, the part of each edge on it where the geometry puts it.
TEST_F(PictureDrawTest, PicturesReachingFromBeyondTheIntRangeShowWhatTheirGeometryCovers) {
  // Ten bands of 60 columns: the screen lies a third of the way across the image, inside band 3.
  WriteImage("wide.png", testsupport::PictureFrameSheet(10, 1, 60, kHeight));
  struct Case {
    const char* source;
    bool across;
  };
  std::vector<Case> cases = {{"wide.png", true}};
  // Shapes are stretched both ways. The image is stretched across only, because its bands are
  // columns.
  for (const char* shape : {"<LINE>", "<CIRCLE>", "<CIRCLE>FRAME", "<TRI-UP>", "<TRI-DOWN>",
                            "<TRI-LEFT>", "<TRI-RIGHT>", "<TRI-UP>FRAME", "<TRI-LEFT>FRAME"}) {
    cases.push_back({shape, true});
    cases.push_back({shape, false});
  }
  // Returns a copy of the back buffer's pixels, because the next call draws into the same buffer.
  auto shown = [](const Case& c, int32_t scale) {
    ClearScreen();
    ThePictureTable.Clear(1);
    // At scale 10 the position is -2,000,000,000 and the zoom 1,000,000,000, both still within
    // int32_t. The box, 600 x 10,000,000 wide, ends at 4,000,000,000, which is not. Both scales
    // put the screen's edge at source column 200 of 600.
    const int32_t far = -200000000 * scale, zoom = 100000000 * scale;
    PictureShow show(c.source);
    // A shape has no size of its own, while the image brings its 600 columns with it.
    if (c.source[0] == '<') show.Size(c.across ? 600 : kWidth, c.across ? kHeight : 600);
    show.At(c.across ? far : 0, c.across ? 0 : far).Zoom(c.across ? zoom : 100, c.across ? 100 : zoom);
    show.On(ThePictureTable, 1, 1);
    DrawAll();
    return kit::BackBuffer().pixels;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + (c.across ? " across" : " down"));
    const std::vector<uint32_t> far = shown(c, 10), near = shown(c, 1);
    int lit = 0, differing = 0;
    for (std::size_t p = 0; p < near.size(); ++p) {
      // Counts pixels that are not black, so two empty screens cannot pass as equal.
      lit += (near[p] | 0xFF000000u) != 0xFF000000u;
      differing += far[p] != near[p];
    }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(differing, 0) << std::hex << "top-left " << far[0] << ", at a tenth " << near[0];
  }
}

TEST_F(PictureDrawTest, WindowFramesStretchedAndTiled) {
  for (bool tiled : {false, true}) {
    ClearScreen();
    ThePictureTable.Clear(1);
    // The box covers x 4 to 43 and y 4 to 27. Pieces are numbered row by row, so 0, 2, 6 and 8 are
    // the corners and 4 is the middle. Stretched and tiled edges must fill the same places.
    PictureShow("skin.png").Size(40, 24).At(4, 4).TileEdges(tiled).On(ThePictureTable, 1, 1);
    DrawAll();
    struct Probe {
      int x, y, piece;
    };
    for (const Probe& p : {Probe{5, 5, 0}, Probe{24, 6, 1}, Probe{42, 5, 2}, Probe{6, 16, 3},
                           Probe{24, 16, 4}, Probe{41, 16, 5}, Probe{5, 26, 6}, Probe{24, 26, 7},
                           Probe{42, 27, 8}}) {
      EXPECT_EQ(ScreenPixel(p.x, p.y), PictureFrameColour(p.piece))
          << (tiled ? "tiled" : "stretched") << " piece " << p.piece;
    }
    EXPECT_EQ(ScreenPixel(44, 16), 0xFF000000u);
  }
}

TEST_F(PictureDrawTest, DamagedRecordsDrawNothingAndDoNotCrash) {
  WriteImage("small.png", testsupport::PictureFrameSheet(1, 1, 2, 2));
  // A skin too small for nine pieces.
  PictureShow("small.png").Size(20, 20).On(ThePictureTable, 1, 1);
  // A frame number above the frames.
  PictureShow("sheet.png").Split(2, 2).At(30, 0).On(ThePictureTable, 2, 2);
  // Set on the record directly; the sheet has four frames, so 9 names none and nothing may be
  // drawn.
  Shown(2).Pattern = 9;
  // Effects with zero totals and a pulse flash with no middle.
  PictureShow("sheet.png").Split(2, 2).At(60, 0).On(ThePictureTable, 3, 3);
  Picture& effects = Shown(3);
  effects.FlashRemaining = effects.ToneRemaining = effects.PointZoomRemaining = 3;
  effects.PointZoom = 150;
  // Half of a total of 1 is 0 in whole numbers, so a flash that divides by its half would divide
  // by zero.
  effects.PulseFlashRemaining = effects.PulseFlashTotal = 1;
  effects.PulseFlashColour = 0xC8C8C8;
  effects.ShakeCount = 1;
  DrawAll();
  EXPECT_EQ(ScreenPixel(1, 1), 0xFF000000u);
  EXPECT_EQ(ScreenPixel(31, 1), 0xFF000000u);
  // The third picture is still drawn at full opacity: its odd effect values must not stop it.
  EXPECT_EQ(Shown(3).DrawnOpacity, 255);
}

TEST_F(PictureDrawTest, TurnedPicturesScaleUniformlyBefore230AndPerAxisFrom230) {
  struct Case {
    int version;
    bool wide;
  };
  // The bar is 64 x 8 after zooming, and a quarter turn puts it at x 68 to 76. Scaled uniformly by
  // 200 % it is 16 thick, x 64 to 80. So x 78 is lit before version 230 and black from 230 on.
  for (const Case& c : {Case{229, true}, Case{230, false}}) {
    SetDataVersion(c.version);
    ClearScreen();
    ThePictureTable.Clear(1);
    // A 32 x 8 bar at 200 x 100 %, its box (40, 20)-(104, 28), turned a quarter about (72, 24).
    PictureShow("bar.png").At(40, 20).Zoom(200, 100).Angle(900).On(ThePictureTable, 1, 1);
    DrawAll();
    EXPECT_EQ(ScreenPixel(72, 40), PictureFrameColour(0)) << c.version;
    EXPECT_EQ(ScreenPixel(78, 40) == PictureFrameColour(0), c.wide) << c.version;
    // This point lies in the box before the turn, so black here shows that the bar was really
    // turned.
    EXPECT_EQ(ScreenPixel(90, 24), 0xFF000000u) << c.version;
  }
}

TEST_F(PictureDrawTest, CutPicturesDrawTheirRectangleInEveryForm) {
  // One 16 x 16 frame of four colours; the cut is its top-right quarter.
  WriteImage("quarters.png", testsupport::PictureFrameSheet(2, 2, 8, 8));
  PictureShow("<CUT/X8-16/Y0-8>quarters.png").Zoom(200, 200).On(ThePictureTable, 1, 1);
  // A quarter turn maps the square 8 x 8 cut onto itself, so the box from (40, 8) to (48, 16)
  // stays filled.
  PictureShow("<CUT/X8-16/Y0-8>quarters.png").At(40, 8).Angle(900).On(ThePictureTable, 2, 2);
  PictureShow("<CUT/X8-16/Y0-8>quarters.png").On(ThePictureTable, 3, 3);
  Picture& quad = Shown(3);
  quad.FourCorners = 1;
  // The corners go top left, top right, bottom left, bottom right. Origins equal the targets, so
  // the quad is not moving.
  quad.CornerX = quad.CornerXOrigin = {60, 90, 60, 90};
  quad.CornerY = quad.CornerYOrigin = {10, 10, 40, 40};
  // Counted after the pictures are shown, so a difference at the end can only come from drawing
  // them.
  const int handles = kit::GetImageSystemValue();
  DrawAll();
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  // Three probes for each picture: two inside, which must show the top-right quarter's colour, and
  // one just outside.
  for (const Probe& p : {Probe{1, 1, PictureFrameColour(1)}, Probe{15, 15, PictureFrameColour(1)},
                         Probe{17, 17, 0xFF000000u}, Probe{41, 9, PictureFrameColour(1)},
                         Probe{47, 15, PictureFrameColour(1)}, Probe{49, 9, 0xFF000000u},
                         Probe{61, 11, PictureFrameColour(1)}, Probe{88, 38, PictureFrameColour(1)},
                         Probe{92, 25, 0xFF000000u}}) {
    EXPECT_EQ(ScreenPixel(p.x, p.y), p.colour) << p.x << ", " << p.y;
  }
  // No handle is made for a cut.
  EXPECT_EQ(kit::GetImageSystemValue(), handles);
}

}  // namespace
