// Every stretch and turn against a reference computed in doubles: each target pixel centre is
// mapped back into the source by the draw's own geometry, sampled there (nearest or bilinear,
// edge pixels repeating at the drawn rectangle's border) and blended by the documented formula.
// Pixels whose centre lies within a hair of the drawn shape's edge, or (nearest) of a boundary
// between two source pixels, may take either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using namespace rendertest;

constexpr int kScreenWidth = 560, kScreenHeight = 360;
constexpr double kPi = 3.14159265358979323846;

// A smooth image: neighbouring pixels differ by little, so a sample one pixel off the exact
// position is still near, but a wrong place, mirror or scale is far.
kit::Surface Gradient(int width, int height, int alpha) {
  return Pattern(width, height, [=](int x, int y) {
    const double fx = width > 1 ? double(x) / (width - 1) : 0.5;
    const double fy = height > 1 ? double(y) / (height - 1) : 0.5;
    auto c = [&](double v) { return static_cast<int>(std::lround(v * alpha)); };
    return Argb(alpha, c(0.1 + 0.85 * fx), c(0.9 - 0.8 * fy), c(0.2 + 0.4 * fx + 0.35 * fy));
  });
}

uint32_t ScreenAt(int x, int y) {
  return Argb(255, (x * 3) & 255, (y * 5) & 255, ((x + y) * 2) & 255);
}

// A target point to the source point it shows (homogeneous, row-major 3x3).
using Matrix = std::array<double, 9>;

Matrix Inverse(const Matrix& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
               i = m[8];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  return {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
          B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
          C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
}

// Target to source for a source rectangle laid over [x1, x2) x [y1, y2).
Matrix StretchMap(double x1, double y1, double x2, double y2, double sx, double sy, double sw,
                  double sh) {
  const double kx = sw / (x2 - x1), ky = sh / (y2 - y1);
  return {kx, 0, sx - x1 * kx, 0, ky, sy - y1 * ky, 0, 0, 1};
}

// Target to source for "point (cx, cy) of the drawn rectangle lands on (x, y), scaled, then
// turned clockwise", the rectangle mirrored in place by the flags; (rx, ry, rw, rh) the rectangle.
Matrix TurnMap(double x, double y, double cx, double cy, double scaleX, double scaleY,
               double angle, double rx, double ry, double rw, double rh, bool flipX,
               bool flipY) {
  const double c = std::cos(angle), s = std::sin(angle);
  // p local (0..rw); q = flip(p); target = (x, y) + R S (q - centre).
  const double fu = flipX ? -1 : 1, fu0 = flipX ? rw : 0;
  const double fv = flipY ? -1 : 1, fv0 = flipY ? rh : 0;
  const Matrix forward = {c * scaleX * fu, -s * scaleY * fv,
                          x + c * scaleX * (fu0 - cx) - s * scaleY * (fv0 - cy),
                          s * scaleX * fu, c * scaleY * fv,
                          y + s * scaleX * (fu0 - cx) + c * scaleY * (fv0 - cy),
                          0, 0, 1};
  Matrix back = Inverse(forward);
  // Local to image coordinates.
  for (int k = 0; k < 3; ++k) {
    back[k] += rx * back[6 + k];
    back[3 + k] += ry * back[6 + k];
  }
  return back;
}

// Target to source for the rectangle (rx, ry, rw, rh) laid onto four corners (top-left,
// top-right, bottom-right, bottom-left), solved as eight equations.
Matrix QuadMap(const std::array<double, 8>& q, double rx, double ry, double rw, double rh) {
  const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  double m[8][9] = {};
  for (int k = 0; k < 4; ++k) {
    const double u = corners[k][0], v = corners[k][1], X = q[2 * k], Y = q[2 * k + 1];
    const double rowX[9] = {u, v, 1, 0, 0, 0, -u * X, -v * X, X};
    const double rowY[9] = {0, 0, 0, u, v, 1, -u * Y, -v * Y, Y};
    std::copy(rowX, rowX + 9, m[2 * k]);
    std::copy(rowY, rowY + 9, m[2 * k + 1]);
  }
  for (int col = 0; col < 8; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 8; ++r) {
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    }
    for (int k = 0; k < 9; ++k) std::swap(m[col][k], m[pivot][k]);
    for (int r = 0; r < 8; ++r) {
      if (r == col) continue;
      const double f = m[r][col] / m[col][col];
      for (int k = 0; k < 9; ++k) m[r][k] -= f * m[col][k];
    }
  }
  Matrix forward;
  for (int k = 0; k < 8; ++k) forward[k] = m[k][8] / m[k][k];
  forward[8] = 1;
  Matrix back = Inverse(forward);  // target to the unit square
  Matrix out;
  for (int k = 0; k < 3; ++k) {
    out[k] = rx * back[6 + k] + rw * back[k];
    out[3 + k] = ry * back[6 + k] + rh * back[3 + k];
    out[6 + k] = back[6 + k];
  }
  return out;
}

struct Case {
  std::string name;
  const kit::Surface* source;
  int rx, ry, rw, rh;  // the drawn rectangle of the source, inside it
  Matrix toSource;
  std::function<int(int image)> draw;
  int mode = 1, parameter = 255;
  bool scaled = false, masked = false, transparent = true;
  // A case placed wholly off the target draws nothing at all.
  bool onTarget = true;
};

uint32_t Channelwise(uint32_t p, const std::function<double(int shift, double v)>& f) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double v = std::clamp(f(shift, (p >> shift) & 0xFF), 0.0, 255.0);
    out |= static_cast<uint32_t>(std::lround(v)) << shift;
  }
  return out;
}

// The source as the draw reads it: made opaque without the flag, colour-scaled, weighted by the
// opacity; then the blend over the target pixel.
uint32_t Blend(const Case& c, uint32_t target, uint32_t s) {
  if (!c.transparent) s |= 0xFF000000u;
  const double scale[4] = {200, 100, 50, 255};  // blue, green, red, alpha scale factors
  if (c.scaled) {
    s = Channelwise(s, [&](int shift, double v) { return v * scale[shift / 8] / 255.0; });
  }
  s = Channelwise(s, [&](int, double v) { return v * c.parameter / 255.0; });
  const double sa = s >> 24;
  return Channelwise(target, [&](int shift, double d) {
    const double sc = (s >> shift) & 0xFF;
    if (c.mode == 2) return d + sc;
    return sc + d * (255 - sa) / 255.0;
  });
}

// The bilinear sample at a source point in doubles, pixel centres at i + 1/2, clamped to the
// drawn rectangle.
uint32_t Bilinear(const kit::Surface& s, const Case& c, double u, double v) {
  const double bu = u - 0.5 - c.rx, bv = v - 0.5 - c.ry;
  const double fu = std::floor(bu), fv = std::floor(bv);
  const double wu = bu - fu, wv = bv - fv;
  auto at = [&](double i, double j) {
    const int x = c.rx + static_cast<int>(std::clamp(i, 0.0, double(c.rw - 1)));
    const int y = c.ry + static_cast<int>(std::clamp(j, 0.0, double(c.rh - 1)));
    return s.Row(y)[x];
  };
  const uint32_t p00 = at(fu, fv), p10 = at(fu + 1, fv), p01 = at(fu, fv + 1),
                 p11 = at(fu + 1, fv + 1);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    auto ch = [&](uint32_t p) { return double((p >> shift) & 0xFF); };
    const double value = (ch(p00) * (1 - wu) + ch(p10) * wu) * (1 - wv) +
                         (ch(p01) * (1 - wu) + ch(p11) * wu) * wv;
    out |= static_cast<uint32_t>(std::lround(value)) << shift;
  }
  return out;
}

bool Within(uint32_t a, uint32_t b, int tolerance) { return Near(a, b, tolerance); }

// A mask layer over the whole back buffer with every third column closed.
::testing::AssertionResult CloseEveryThirdColumn() {
  const std::string folder = testsupport::MakeScratchFolder("reference_mask");
  const int column = MakeImage(kit::Surface(1, kScreenHeight, Argb(255, 255, 255, 255)), false);
  const bool saved = kit::SaveImageRegion(folder + "/column.png", column, 0, 0, 1, kScreenHeight,
                                          kit::ImageFileFormat::Png, 6) == 0;
  const int closing = saved ? kit::LoadMaskFile(folder + "/column.png") : -1;
  testsupport::RemoveScratchFolder(folder);
  kit::DeleteImage(column);
  if (closing == -1) return ::testing::AssertionFailure() << "no mask image";
  if (kit::CreateMaskLayer() != 0) return ::testing::AssertionFailure() << "no layer";
  kit::FillMaskLayer(1);
  for (int x = 0; x < kScreenWidth; x += 3) {
    if (kit::StampMask(x, 0, closing, 1) != 0) return ::testing::AssertionFailure() << "stamp";
  }
  return ::testing::AssertionSuccess();
}

// Checks one drawn case; the first few differing pixels are named.
::testing::AssertionResult MatchesReference(const Case& c, bool bilinear,
                                            const kit::Surface& drawn) {
  const kit::Surface& s = *c.source;
  const Matrix& m = c.toSource;
  // The source distance of one target pixel along either axis, for the edge allowance.
  const double reach = std::max({std::hypot(m[0], m[3]), std::hypot(m[1], m[4]), 1.0});
  const double hair = 1e-3 * reach;
  int bad = 0, drawnInside = 0;
  std::string first;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const double X = x + 0.5, Y = y + 0.5;
      const double w = m[6] * X + m[7] * Y + m[8];
      const double u = (m[0] * X + m[1] * Y + m[2]) / w, v = (m[3] * X + m[4] * Y + m[5]) / w;
      const double left = c.rx, right = c.rx + c.rw, top = c.ry, bottom = c.ry + c.rh;
      const bool inside = w > 0 && u >= left && u < right && v >= top && v < bottom;
      const bool onEdge = std::fabs(u - left) < hair || std::fabs(u - right) < hair ||
                          std::fabs(v - top) < hair || std::fabs(v - bottom) < hair;
      const bool closed = c.masked && x % 3 == 0;
      const uint32_t screen = ScreenAt(x, y), got = drawn.Row(y)[x];
      std::vector<uint32_t> allowed;
      if (!inside || closed) allowed.push_back(screen);
      if (inside && !closed) ++drawnInside;
      if ((inside || onEdge) && !closed) {
        if (bilinear) {
          allowed.push_back(Blend(c, screen, Bilinear(s, c, u, v)));
        } else {
          // The pixel holding the point, or its neighbour when the point is on their boundary.
          for (double du : {-hair, 0.0, hair}) {
            for (double dv : {-hair, 0.0, hair}) {
              const int i = std::clamp(static_cast<int>(std::floor(u + du)), c.rx, c.rx + c.rw - 1);
              const int j = std::clamp(static_cast<int>(std::floor(v + dv)), c.ry, c.ry + c.rh - 1);
              allowed.push_back(Blend(c, screen, s.Row(j)[i]));
            }
          }
        }
      }
      // Rounding of 8-bit steps and 7-bit bilinear weights.
      const int tolerance = bilinear ? 3 : 1;
      bool ok = false;
      for (uint32_t a : allowed) ok = ok || Within(got, a, tolerance);
      if (!ok && bad++ < 3) {
        first += " (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Hex(got) +
                 " expected " + Hex(allowed.back()) + (inside ? "" : " (outside)") + ";";
      }
    }
  }
  if (bad) return ::testing::AssertionFailure() << bad << " pixels differ:" << first;
  if (c.onTarget && drawnInside == 0) {
    return ::testing::AssertionFailure() << "the case covers no pixel";
  }
  if (!c.onTarget && drawnInside != 0) {
    return ::testing::AssertionFailure() << "the case was meant to lie off the target";
  }
  return ::testing::AssertionSuccess();
}

class RenderReference : public RenderTest {};

// The back buffer as the screen of the reference: every pixel its own colour.
void PaintScreen() {
  kit::BackBuffer().Resize(kScreenWidth, kScreenHeight, 0);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) kit::BackBuffer().Row(y)[x] = ScreenAt(x, y);
  }
  kit::SetDrawTargetImage(kit::kBackBuffer);
}

TEST_F(RenderReference, EveryStretchAndTurnMatchesTheReferenceInDoubles) {
  const kit::Surface sheet = Gradient(16, 12, 255);
  const kit::Surface faded = Gradient(16, 12, 160);
  const kit::Surface dot = Gradient(1, 1, 255);
  const kit::Surface wide = Gradient(400, 400, 255);    // a picture shown at 1 %
  const kit::Surface long_ = Gradient(20000, 2, 255);   // past what the fast stretch takes
  std::vector<Case> cases;
  auto stretchF = [](float x1, float y1, float x2, float y2) {
    return [=](int image) { return kit::DrawImageStretchedF(x1, y1, x2, y2, image, 1); };
  };
  auto add = [&](Case c) { cases.push_back(std::move(c)); };
  auto plain = [&](std::string name, const kit::Surface& source, double x1, double y1, double x2,
                   double y2) {
    // The corners as the single-precision draw takes them.
    x1 = float(x1), y1 = float(y1), x2 = float(x2), y2 = float(y2);
    Case c{name, &source, 0, 0, source.width, source.height,
           StretchMap(x1, y1, x2, y2, 0, 0, source.width, source.height),
           stretchF(float(x1), float(y1), float(x2), float(y2))};
    return c;
  };
  // Stretches.
  add(plain("enlarged", sheet, 10.25, 6.75, 130.5, 90.25));
  {
    Case c = plain("enlarged, translucent image", faded, 10.25, 6.75, 130.5, 90.25);
    add(c);
    c.name = "enlarged, translucent image drawn opaque";
    c.transparent = false;
    c.draw = [](int image) { return kit::DrawImageStretchedF(10.25f, 6.75f, 130.5f, 90.25f, image, 0); };
    add(c);
  }
  add(plain("mirrored both ways", sheet, 150, 100, 20, 10));
  add(plain("shrunk", sheet, 40.5, 30, 47, 34.5));
  add(plain("one-pixel image", dot, 20, 20, 60, 50));
  add(plain("onto one pixel", sheet, 100.2, 50.1, 101.1, 51));
  add(plain("huge", sheet, -100000, -50000, 120000, 70000));
  add(plain("shrunk far on the right", wide, 328, 20, 332, 24));
  add(plain("shrunk far at the bottom", wide, 20, 328, 24, 332));
  add(plain("shrunk far at the bottom right", wide, 500, 340, 504, 344));
  add(plain("shrunk far, mirrored", wide, 332, 332, 328, 328));
  add(plain("shrunk past the fixed-point step", wide, 330.495, 40.495, 330.505, 40.505));
  add(plain("long image shrunk far on the right", long_, 330, 10, 530, 30));
  {
    Case c = plain("integer corners, mirrored across", sheet, 200, 20, 40, 120);
    c.draw = [](int image) { return kit::DrawImageStretched(200, 20, 40, 120, image, 1); };
    add(c);
  }
  {
    Case c = plain("additive", sheet, 10.25, 6.75, 130.5, 90.25);
    c.mode = 2;
    c.parameter = 200;
    add(c);
    c = plain("at an opacity, masked", sheet, 10.25, 6.75, 130.5, 90.25);
    c.parameter = 150;
    c.masked = true;
    add(c);
    c = plain("colour-scaled", sheet, 10.25, 6.75, 130.5, 90.25);
    c.scaled = true;
    add(c);
    c = plain("shrunk far, masked and colour-scaled", wide, 328, 20, 332, 24);
    c.masked = c.scaled = true;
    add(c);
  }
  // Source rectangles: clipped to the image, and mirrored in place.
  add(Case{"region reaching past the image", &sheet, 0, 3, 16, 9,
           StretchMap(5 + 4 * 10.0, 5, 205, 5 + 9 * 10.0, 0, 3, 16, 9),
           [](int image) { return kit::DrawImageRegionStretched(5, 5, 205, 125, -4, 3, 20, 12, image, 1); }});
  add(Case{"region flipped both ways", &sheet, 2, 1, 10, 8, StretchMap(50, 48, 40, 40, 2, 1, 10, 8),
           [](int image) { return kit::DrawImageRegion(40, 40, 2, 1, 10, 8, image, 1, 1, 1); }});
  add(Case{"region of a far-shrunk picture", &wide, 100, 200, 300, 200,
           StretchMap(330, 300, 333, 302, 100, 200, 300, 200),
           [](int image) { return kit::DrawImageRegionStretched(330, 300, 333, 302, 100, 200, 300, 200, image, 1); }});
  // Turns.
  add(Case{"turned and scaled", &sheet, 0, 0, 16, 12,
           TurnMap(100, 80, 8, 6, 3.0, 2.5, 0.6, 0, 0, 16, 12, false, false),
           [](int image) { return kit::DrawImageRotated(100, 80, 8, 6, 3.0, 2.5, 0.6, image, 1); }});
  add(Case{"turned, mirrored both ways", &sheet, 0, 0, 16, 12,
           TurnMap(300, 150, 3, 2, 4.0, 2.0, -2.2, 0, 0, 16, 12, true, true),
           [](int image) { return kit::DrawImageRotated(300, 150, 3, 2, 4.0, 2.0, -2.2, image, 1, 1, 1); }});
  add(Case{"turned about the centre", &sheet, 0, 0, 16, 12,
           TurnMap(200.5, 100.25, 8, 6, 4.0, 4.0, -1.1, 0, 0, 16, 12, true, false),
           [](int image) { return kit::DrawImageRotatedF(200.5f, 100.25f, 4.0, -1.1, image, 1, 1); }});
  add(Case{"turned in single precision", &sheet, 0, 0, 16, 12,
           TurnMap(150, 200, 5, 7, double(1.7f), double(3.3f), double(0.9f), 0, 0, 16, 12, false, false),
           [](int image) { return kit::DrawImageRotatedFast(150, 200, 5, 7, 1.7f, 3.3f, 0.9f, image, 1); }});
  add(Case{"turned region", &sheet, 3, 2, 8, 6,
           TurnMap(120.0, 120.0, 4, 3, 5.0, 5.0, 2.0, 3, 2, 8, 6, false, false),
           [](int image) { return kit::DrawImageRegionRotatedF(120.0f, 120.0f, 5.0, 2.0, 3, 2, 8, 6, image, 1); }});
  add(Case{"turned region in single precision", &sheet, 1, 1, 12, 10,
           TurnMap(400, 100, 2, 9, 3.0, 6.0, double(-0.4f), 1, 1, 12, 10, false, false),
           [](int image) { return kit::DrawImageRegionRotatedFast(400, 100, 2, 9, 3.0f, 6.0f, -0.4f, 1, 1, 12, 10, image, 1); }});
  add(Case{"turned and shrunk far on the right", &wide, 0, 0, 400, 400,
           TurnMap(340, 300, 200, 200, 0.01, 0.01, 0.3, 0, 0, 400, 400, false, false),
           [](int image) { return kit::DrawImageRotated(340, 300, 200, 200, 0.01, 0.01, 0.3, image, 1); }});
  add(Case{"unturned and shrunk far on the right", &wide, 0, 0, 400, 400,
           TurnMap(340, 300, 200, 200, 0.01, 0.01, 0, 0, 0, 400, 400, false, false),
           [](int image) { return kit::DrawImageRotatedF(340.0f, 300.0f, 0.01, 0.0, image, 1); }});
  add(Case{"turned half a turn, huge", &dot, 0, 0, 1, 1,
           TurnMap(280, 180, 0, 0, 90000.0, 70000.0, kPi, 0, 0, 1, 1, false, false),
           [](int image) { return kit::DrawImageRotated(280, 180, 0, 0, 90000.0, 70000.0, kPi, image, 1); }});
  {
    Case c{"turned, additive, masked and colour-scaled", &faded, 0, 0, 16, 12,
           TurnMap(250, 180, 8, 6, 6.0, 5.0, 0.35, 0, 0, 16, 12, false, false),
           [](int image) { return kit::DrawImageRotated(250, 180, 8, 6, 6.0, 5.0, 0.35, image, 1); }};
    c.mode = 2;
    c.masked = c.scaled = true;
    add(c);
  }
  for (int filter : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (filter ? ", bilinear" : ", nearest"));
      PaintScreen();
      const int image = MakeImage(*c.source, true);
      if (c.masked) {
        ASSERT_TRUE(CloseEveryThirdColumn());
      }
      kit::SetSampleFilter(filter);
      kit::SetBlendMode(c.mode, c.parameter);
      kit::SetDrawColourScale(c.scaled ? 50 : 255, c.scaled ? 100 : 255, c.scaled ? 200 : 255);
      kit::SetMaskEnabled(c.masked ? 1 : 0);
      EXPECT_EQ(c.draw(image), 0);
      kit::SetMaskEnabled(0);
      kit::SetDrawColourScale(255, 255, 255);
      kit::SetBlendMode(0, 255);
      kit::SetSampleFilter(0);
      kit::RemoveMaskLayer();
      kit::DeleteImage(image);
      EXPECT_TRUE(MatchesReference(c, filter != 0, kit::BackBuffer()));
    }
  }
}

// Turned, four-corner and scaled draws at positions near and beyond the int range: each
// draws nothing off the target and, on it, what the reference gives, in every way of sampling
// and blending this processor has (each way to the bit of the first, which is held to the
// reference).
TEST_F(RenderReference, FarPositionsDrawWhatTheyCoverOnTheTargetInEveryWay) {
  const kit::Surface sheet = Gradient(16, 12, 255);
  constexpr int kMax = 2147483647, kMin = -2147483647 - 1;
  // A scale that takes half the sheet's width from the int range's end back onto the target.
  constexpr double kReach = 2.7e8;
  std::vector<Case> cases;
  auto turned = [&](std::string name, double x, double y, double cx, double cy, double scaleX,
                    double scaleY, double angle, std::function<int(int)> draw) {
    cases.push_back(Case{std::move(name), &sheet, 0, 0, 16, 12,
                         TurnMap(x, y, cx, cy, scaleX, scaleY, angle, 0, 0, 16, 12, false, false),
                         std::move(draw)});
    return &cases.back();
  };
  auto quad = [&](std::string name, std::array<float, 8> q) {
    std::array<double, 8> corners;
    std::copy(q.begin(), q.end(), corners.begin());
    cases.push_back(Case{std::move(name), &sheet, 0, 0, 16, 12, QuadMap(corners, 0, 0, 16, 12),
                         [q](int image) {
                           return kit::DrawImageOnQuadF(q[0], q[1], q[2], q[3], q[4], q[5], q[6],
                                                        q[7], image, 1);
                         }});
    return &cases.back();
  };
  auto stretched = [&](std::string name, float x1, float y1, float x2, float y2) {
    cases.push_back(Case{std::move(name), &sheet, 0, 0, 16, 12,
                         StretchMap(x1, y1, x2, y2, 0, 0, 16, 12), [=](int image) {
                           return kit::DrawImageStretchedF(x1, y1, x2, y2, image, 1);
                         }});
    return &cases.back();
  };
  // Turned.
  turned("turned from the int range's end onto the target", kMax, 150, 8, 6, kReach, kReach, 0.3,
         [=](int image) { return kit::DrawImageRotated(kMax, 150, 8, 6, kReach, kReach, 0.3, image, 1); });
  turned("turned from the int range's start above the target", 200, kMin, 8, 6, kReach / 2,
         kReach * 1.5, -0.2, [=](int image) {
           return kit::DrawImageRotated(200, kMin, 8, 6, kReach / 2, kReach * 1.5, -0.2, image, 1);
         });
  turned("turned at the int range's end, magnified twice", kMax, 100, 8, 6, 2.0f, 2.0f, double(0.7f),
         [=](int image) { return kit::DrawImageRotatedFast(kMax, 100, 8, 6, 2.0f, 2.0f, 0.7f, image, 1); })
      ->onTarget = false;
  turned("turned at the int range's start", kMin, kMin, 8, 6, 2.0f, 2.0f, double(0.7f),
         [=](int image) { return kit::DrawImageRotatedFast(kMin, kMin, 8, 6, 2.0f, 2.0f, 0.7f, image, 1); })
      ->onTarget = false;
  turned("turned beyond the int range below", 100, double(3e9f), 8, 6, 2.0, 2.0, 0.5,
         [](int image) { return kit::DrawImageRotatedF(100.0f, 3e9f, 2.0, 0.5, image, 1); })
      ->onTarget = false;
  // Four corners.
  quad("four corners beyond the int range around the target",
       {-3e9f, -2.5e9f, 3.2e9f, -2.6e9f, 3.1e9f, 2.9e9f, -2.8e9f, 3e9f});
  quad("four corners, one on the target, three beyond the int range",
       {300, 200, 2.2e9f, 210, 2.2e9f, 2.2e9f, 290, 2.2e9f});
  quad("four corners left of the int range to the middle of the target",
       {-3e9f, 40, 280, 40, 280, 300, -3e9f, 300});
  quad("four corners right of the int range", {2.2e9f, 10, 2.3e9f, 10, 2.3e9f, 90, 2.2e9f, 90})
      ->onTarget = false;
  quad("four corners above the int range", {10, -3e9f, 300, -3e9f, 300, -2.2e9f, 10, -2.2e9f})
      ->onTarget = false;
  // Scaled.
  stretched("stretched from beyond the int range to the target", -3e9f, 10, 200, 300);
  stretched("stretched beyond the int range both ways, mirrored", 500, 3e9f, 100, -3e9f);
  stretched("stretched beyond the int range on the right", 2.2e9f, 10, 3e9f, 300)->onTarget = false;
  stretched("stretched beyond the int range below", 10, 2.2e9f, 300, 3e9f)->onTarget = false;
  {
    Case c{"stretched over the whole int range", &sheet, 0, 0, 16, 12,
           StretchMap(kMin, kMin, kMax, kMax, 0, 0, 16, 12),
           [=](int image) { return kit::DrawImageStretched(kMin, kMin, kMax, kMax, image, 1); }};
    cases.push_back(c);
    cases.push_back(Case{"region stretched from the int range's start", &sheet, 2, 1, 10, 8,
                         StretchMap(kMin, 20, 300, kMax, 2, 1, 10, 8), [=](int image) {
                           return kit::DrawImageRegionStretched(kMin, 20, 300, kMax, 2, 1, 10, 8,
                                                                image, 1);
                         }});
  }
  ReportReadsChecked();
  const std::vector<Way> ways = WaysHere();
  ASSERT_FALSE(ways.empty());
  auto drawn = [&](const Case& c, int filter) {
    PaintScreen();
    const int image = MakeImage(*c.source, true);
    kit::SetSampleFilter(filter);
    EXPECT_EQ(c.draw(image), 0);
    kit::SetSampleFilter(0);
    kit::DeleteImage(image);
    return kit::BackBuffer();
  };
  for (int filter : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (filter ? ", bilinear" : ", nearest"));
      kit::Surface first;
      {
        WayTaken taken(ways.front());
        first = drawn(c, filter);
      }
      EXPECT_TRUE(MatchesReference(c, filter != 0, first));
      for (const Way& way : ways) {
        SCOPED_TRACE(Named(way));
        WayTaken taken(way);
        const kit::Surface other = drawn(c, filter);
        ASSERT_TRUE(other.pixels == first.pixels) << "differs from the first way";
      }
    }
  }
}

}  // namespace
