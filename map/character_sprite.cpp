/*
 * Turns the state of a map character into its picture on the screen: shadow, body frame and
 * overlay chips, with opacity, bush, colour change and flash. LoadChips and Draw find the
 * character, copy its state into a SpriteSource, work from that copy alone and then write the
 * measured frame size and the loaded shadow back. DrawFrom begins with LoadChipsFrom, which loads
 * images again only when something they depend on has changed, so a draw needs no earlier load.
 * The map's zoom and shake, the system state and the engine settings are read directly from their
 * globals.
 */
#include "map/character_sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "map/current_map.h"
#include "map/game_character.h"
#include "map/game_player.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "screen/image_cache.h"
#include "screen/screen_filters.h"
#include "screen/screen_mask.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

namespace {

// Stands for an empty shadow list in a SpriteSource; ShadowFile gives no file for it.
constexpr int32_t kNoShadow = 255;
constexpr int32_t kShadowType = 9;
constexpr int32_t kSheetRows = 4;

int32_t Patterns() {
  // At least 1, because the column counts derived from it divide the widths of sheets.
  return std::max(1, UnsignedSettingsByte(BasicData::kByteAnimationPatterns, 3));
}
bool ShadowsOn() { return UnsignedSettingsByte(BasicData::kByteShadowSetting, 0) == 1; }

void WholeSize(int32_t entry, int32_t& width, int32_t& height) {
  width = height = 0;
  // Entry 0 of a graphic's frames is the whole image and the cells start at 1, which is why frame
  // numbers below carry a + 1. Without frames the size stays 0 x 0.
  if (const std::vector<int32_t>* frames = GraphicFrames(entry)) kit::GetImageSize((*frames)[0], &width, &height);
}

// Moves a point away from the zoom centre, which itself stays put. With centre 160 and zoom 200,
// 200 becomes 200 + 40 x 100 / 100 = 240; at zoom 100 nothing moves.
int32_t Zoomed(int32_t p, int32_t centre, int32_t zoom) { return p + (p - centre) * (zoom - 100) / 100; }

void SetBlendIfChanged(int mode, int parameter) {
  int current = 0, currentParameter = 0;
  kit::GetBlendMode(&current, &currentParameter);
  if (current != mode || currentParameter != parameter) kit::SetBlendMode(mode, parameter);
}

// The kit mode of a character blend type.
int KitBlendMode(int32_t type) { return type == 1 ? 2 : type == 2 ? 3 : type == 3 ? 11 : 1; }

}  // namespace

namespace {

// A packed colour: red x 65,536 + green x 256 + blue, each channel stored + 100.
std::array<int32_t, 3> Unpack(int32_t packed) {
  // The + 100 stays in the result, and DrawFrom takes it off. A stored 100 in each channel,
  // 6,579,300 in all, therefore means no change.
  return {(packed >> 16) & 0xFF, (packed >> 8) & 0xFF, packed & 0xFF};
}

}  // namespace

SpriteSource ReadSpriteSource(const Game_Character& character) {
  SpriteSource source;
  source.GraphicNumber = character.GraphicNumber;
  source.GraphicName = character.GraphicName;
  source.SheetLayout = character.SheetLayout;
  source.EightDirections = character.EightDirections != 0;
  source.Direction = character.Direction;
  source.Pattern = character.Pattern;
  // AnimateAsWalking set to 1 shows the walking frames on a character that stands still.
  source.Moving = character.IsMoving() || character.AnimateAsWalking == 1;
  source.DrawModeValue = character.DrawModeValue;
  source.ScreenX = character.ScreenX(true);
  source.ScreenY = character.ScreenY(true);
  source.ScreenBaseY = character.ScreenBaseY();
  source.Opacity = character.Opacity;
  source.OpacityTarget = character.OpacityTarget;
  source.OpacityStart = character.OpacityStart;
  source.OpacityFramesLeft = character.OpacityFramesLeft;
  source.OpacityFrames = character.OpacityFrames;
  source.BlendMode = character.BlendMode;
  source.InBush = TheMap.IsBushAt(character.X, character.Y);
  source.Jumping = character.IsJumping();
  source.HeightOffset = character.HeightOffset;
  source.ShadowNumber = character.ShadowNumbers.empty() ? kNoShadow : character.ShadowNumbers[0];
  source.MaskFlag = character.MaskFlag;
  // The mark -1 asks for a fresh load of the shadow; WriteBack then puts the sprite's own shadow
  // number in its place.
  source.ShadowReload = character.LoadedShadow == -1;
  source.ColorTarget = Unpack(character.ColorTarget);
  source.ColorFramesLeft = character.ColorFramesLeft;
  source.ColorFrames = character.ColorFrames;
  source.FlashColor = Unpack(character.FlashColor);
  source.FlashCycle = character.FlashCycle;
  source.FlashPhase = character.FlashPhase;
  source.FlashMode = character.FlashMode;
  source.FlashOn = character.FlashCycle > 0;
  source.SubGraphics = character.SubGraphics;
  source.SubGraphicsChanged = character.SubGraphicsChanged != 0;
  return source;
}

// Cells are numbered row by row from 1. With 3 patterns and eight directions the default sheet has
// 6 columns, so direction 7 with pattern 1 is diagonal, row 2, offset 3: 2 x 6 + 3 + 1 + 1 = frame
// 17.
SpriteFrames ChooseSpriteFrames(const SpriteSource& source, int32_t columns, int32_t shadowColumns,
                                int32_t patterns, int32_t frameCount) {
  SpriteFrames frames;
  const int32_t d = source.Direction, p = source.Pattern;
  const bool diagonal = source.EightDirections && (d % 2) == 1;
  int32_t row = 0, offset = 0, shadowOffset = 0;
  if (diagonal) {
    // Odd directions are the diagonals: 1, 3, 7 and 9 take rows 0 to 3 in the right half of the
    // sheet.
    row = d == 1 ? 0 : d == 3 ? 1 : d == 7 ? 2 : 3;
    offset = columns / 2;
    shadowOffset = shadowColumns / 2;
  } else {
    // Directions 2, 4, 6 and 8 give rows 0 to 3. The clamp keeps other values on the sheet, and a
    // diagonal on a four-direction sheet falls to a straight row: 3 gives 0, 7 gives 2.
    row = std::clamp((d - 2) / 2, 0, kSheetRows - 1);
  }
  frames.ShadowFrame = row * shadowColumns + shadowOffset + p + 1;
  const int32_t base = row * columns + offset;
  switch (source.SheetLayout) {
    case 1:
      // The first column of the block is the standing frame and the walking patterns follow it.
      // Facing direction 2, standing is frame 1 and walking with pattern 0 is frame 2.
      frames.Frame = base + (source.Moving ? p + 2 : 1);
      break;
    case 2:
      frames.Frame = base + p + 1;
      if (source.Moving) {
        // Each block of standing patterns is followed by its walking block. With 3 patterns and
        // eight directions a row of 12 holds straight standing 1-3, straight walking 4-6, diagonal
        // standing 7-9 and diagonal walking 10-12, so the step is 3; with four directions it is
        // half of 6, again 3.
        frames.Frame += !source.EightDirections ? columns / 2 : diagonal ? columns / 4 : patterns;
      }
      break;
    case -1:
      frames.Frame = 1;
      // Returns before the fixed frame below, so DrawModeValue has no effect on a single image.
      return frames;
    default:
      frames.Frame = base + p + 1;
      break;
  }
  // A value from 1 up to the last cell replaces the chosen frame. 0, negative and too large values
  // leave it, and the shadow frame is not affected.
  if (source.DrawModeValue >= 1 && source.DrawModeValue < frameCount) frames.Frame = source.DrawModeValue;
  return frames;
}

ShadowRect ShadowRectangle(int32_t x, int32_t foot, int32_t halfWidth, int32_t height,
                           int32_t heightOffset) {
  const int32_t h = std::max(0, heightOffset);
  // The shadow shrinks as the character rises. With half width 20, height 16 and offset 40, ix is
  // 10 and iy is 5, so it goes from 40 x 16 to 20 x 6. The cap on ix keeps at least a fifth of the
  // width however high the character is.
  const int32_t ix = std::min(4 * halfWidth / 5, h / 4), iy = std::min(halfWidth / 2, h / 8);
  return {x - halfWidth + ix, foot + iy - height, x + halfWidth - ix, foot - iy};
}

// Looks the character up afresh on each call, because a kept pointer into TheMap.Events would
// dangle once that vector is reallocated. An event index outside the vector gives nullptr, and
// LoadChips and Draw then do nothing.
Game_Character* CharacterSprite::Resolve() const {
  switch (Owner.Of) {
    case SpriteOwner::Hero:
      return &TheHero;
    case SpriteOwner::Follower:
      return TheHero.Follower(Owner.Index);
    case SpriteOwner::Event:
      if (Owner.Index >= 0 && static_cast<std::size_t>(Owner.Index) < TheMap.Events.size()) {
        return &TheMap.Events[static_cast<std::size_t>(Owner.Index)];
      }
      return nullptr;
    default:
      return nullptr;
  }
}

void CharacterSprite::LoadChips() {
  Game_Character* character = Resolve();
  if (character == nullptr) return;
  LoadChipsFrom(ReadSpriteSource(*character));
  WriteBack(*character);
}

void CharacterSprite::Draw() {
  Game_Character* character = Resolve();
  if (character == nullptr) return;
  DrawFrom(ReadSpriteSource(*character));
  WriteBack(*character);
}

void CharacterSprite::WriteBack(Game_Character& character) {
  character.FrameWidth = FrameWidth;
  character.FrameHeight = FrameHeight;
  character.LoadedShadow = static_cast<int16_t>(LoadedShadow);
  // The character now points at this very object, so the pointer holds only while the sprite lives
  // and stays at its address.
  character.SpriteRef = this;
}

// Works in three steps, the main chip, the shadow and the overlays, each with its own test for a
// reload. The main chip comes first because the overlays are cut by its columns and compared with
// its frame size.
void CharacterSprite::LoadChipsFrom(const SpriteSource& source) {
  const int32_t patterns = Patterns();
  // Must be taken before the reload below, which overwrites LoadedLayout.
  const bool layoutChanged = !Loaded || source.SheetLayout != LoadedLayout;
  // A file the sprite measured (or failed to load) that the game replaced by an image of another
  // size is measured again, as a fresh sprite would.
  const bool fileChanged = Loaded && Measured.Changed();
  const bool reload = !Loaded || fileChanged || TheEngineState.StringVariablesChanged != 0 ||
                      source.GraphicNumber != GraphicNumber || source.GraphicName != FileName ||
                      source.SheetLayout != LoadedLayout;
  if (reload) {
    // Each load of the main chip starts afresh: a sheet that failed before hides none given since.
    LoadFailed = 0;
    // Set before the load is tried, so a sheet that fails is not tried again at every draw but
    // only when one of the conditions above holds again.
    Loaded = true;
    GraphicNumber = source.GraphicNumber;
    FileName = source.GraphicName;
    LoadedLayout = source.SheetLayout;
    // A negative number means a sheet file given by name; 0 and up is a tile of the map's base
    // chip image.
    if (GraphicNumber < 0) {
      SheetLayout = 0;
      Columns = 2 * patterns;
      Image = -1;
      if (FileName.empty()) {
        ShadowImage = -1;
      } else {
        SheetLayout = source.SheetLayout;
        if (SheetLayout == 1) Columns = 2 * patterns + 2;
        if (SheetLayout == 2) Columns = 4 * patterns;
        // The counts above are for eight directions, and four directions need half. With 3
        // patterns the default layout has 6 or 3 columns, layout 1 has 8 or 4, and layout 2 has 12
        // or 6.
        if (!source.EightDirections) Columns /= 2;
        if (SheetLayout == -1) Columns = 1;
        const bool single = SheetLayout == -1;
        if (!LoadGraphic(single ? 1 : Columns, single ? 1 : kSheetRows, 0, FileName)) {
          LoadFailed = 1;
          // The files are watched after a failure too, so that a file put in place later is
          // noticed and loaded.
          WatchFiles(source);
          return;
        }
        Image = GraphicEntry(FileName);
        int32_t width = 0, height = 0;
        WholeSize(Image, width, height);
        // A sheet of 96 x 128 with 3 columns gives frames of 32 x 32 and a half width of 16.
        FrameWidth = single ? width : width / std::max(1, Columns);
        FrameHeight = single ? height : height / kSheetRows;
        HalfWidth = FrameWidth / 2;
        Height = FrameHeight;
      }
    } else {
      const int32_t chip = std::max(1, ChipSize);
      Image = LoadGraphic(chip, chip, 1, TheMap.BaseChipImage) ? GraphicEntry(TheMap.BaseChipImage) : -1;
      Frame = GraphicNumber + 1;
      FrameWidth = FrameHeight = Height = chip;
      HalfWidth = chip / 2;
      Columns = 8;
    }
  }
  // A new main chip brings a new shadow with it. Otherwise the shadow is loaded again only for a
  // character with a graphic name, on the reload mark or a changed number.
  const bool shadowReload = reload || (!source.GraphicName.empty() &&
                                       (source.ShadowReload || source.ShadowNumber != LoadedShadow));
  if (shadowReload) {
    LoadedShadow = source.ShadowNumber;
    ShadowColumns = source.EightDirections ? 2 * patterns : patterns;
    // Cleared first, so that without a file, or with one that fails, the character is drawn
    // without a shadow instead of with the old one.
    ShadowImage = -1;
    const std::string file = ShadowFile(source);
    if (!file.empty()) {
      if (LoadGraphic(ShadowColumns, kSheetRows, 0, file)) {
        ShadowImage = GraphicEntry(file);
        int32_t width = 0, height = 0;
        WholeSize(ShadowImage, width, height);
        ShadowHalfWidth = width / std::max(1, ShadowColumns) / 2;
        ShadowHeight = height / kSheetRows;
      }
    }
  }
  bool overlaysRefreshed = false;
  if (source.SubGraphicsChanged || fileChanged) {
    // After a change of layout an overlay with an unchanged name must still be cut into new
    // columns, so names alone cannot decide here and every overlay is loaded again.
    overlaysRefreshed =
        LoadOverlays(source, layoutChanged || fileChanged || TheEngineState.StringVariablesChanged != 0 ||
                                 source.SubGraphics.size() != OverlayNames.size());
  }
  if (reload || shadowReload || overlaysRefreshed) WatchFiles(source);
}

std::string CharacterSprite::ShadowFile(const SpriteSource& source) {
  // An empty shadow list means no shadow.
  if (source.ShadowNumber == kNoShadow || !ShadowsOn() || source.ShadowNumber < 0 ||
      source.ShadowNumber >= SystemDb.GetDataCount(kShadowType)) {
    return std::string();
  }
  // The shadow number is the data row of this System DB type, and its field 0 holds the file name.
  return SystemDb.GetString(kShadowType, source.ShadowNumber, 0);
}

void CharacterSprite::WatchFiles(const SpriteSource& source) {
  Measured.Clear();
  Measured.Add(source.GraphicNumber < 0 ? source.GraphicName : TheMap.BaseChipImage);
  Measured.Add(ShadowFile(source));
  for (const std::string& name : source.SubGraphics) Measured.Add(name);
}

bool CharacterSprite::LoadOverlays(const SpriteSource& source, bool all) {
  const std::size_t count = source.SubGraphics.size();
  bool refreshed = count != OverlayNames.size();
  // The six overlay lists share one index and must keep the same length. New entries start with no
  // image and an empty name.
  OverlayImages.resize(count, -1);
  OverlayNames.resize(count);
  OverlayHalfWidths.resize(count, 0);
  OverlayHeights.resize(count, 0);
  OverlayWidths.resize(count, 0);
  OverlayFrameHeights.resize(count, 0);
  const bool single = SheetLayout == -1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = source.SubGraphics[i];
    if (!all && OverlayNames[i] == name) continue;
    refreshed = true;
    // The name is noted before the load, so a missing file is not tried again until its name
    // changes or all overlays are reloaded.
    OverlayNames[i] = name;
    OverlayImages[i] = -1;
    OverlayHalfWidths[i] = OverlayHeights[i] = OverlayWidths[i] = OverlayFrameHeights[i] = 0;
    // A missing overlay file is skipped; the character itself stays drawn.
    if (name.empty() || !LoadGraphic(single ? 1 : Columns, single ? 1 : kSheetRows, 0, name)) continue;
    OverlayImages[i] = GraphicEntry(name);
    int32_t width = 0, height = 0;
    WholeSize(OverlayImages[i], width, height);
    const int32_t columns = single ? 1 : std::max(1, Columns);
    const int32_t rows = single ? 1 : kSheetRows;
    OverlayWidths[i] = width / columns;
    OverlayFrameHeights[i] = OverlayHeights[i] = height / rows;
    OverlayHalfWidths[i] = OverlayWidths[i] / 2;
    const int32_t baseWidth = FrameWidth * Columns, baseHeight = FrameHeight * kSheetRows;
    // A different size is only reported; the overlay is still drawn, with frames measured from its
    // own image.
    if (!single && (width != baseWidth || height != baseHeight)) {
      TestPlayError(true,
                    FormatText(GetLocalizedText(std::string_view(
                                   "重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)")),
                               width, height, baseWidth, baseHeight),
                    "", "");
    }
  }
  return refreshed;
}

void CharacterSprite::DrawPart(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                               int32_t sy, int32_t sh, int32_t scaledWidth,
                               int32_t scaledHeight) const {
  const int32_t zoom = TheMap.ZoomPercent;
  if (Magnification == 1 && zoom == 100) {
    kit::DrawImageRegion(x, y + sy, 0, sy, width, sh, handle, 1);
    return;
  }
  // Both edges are derived from the row numbers, so two bands of a frame meet exactly. With height
  // 32 scaled to 48, rows 0-16 cover y to y + 24 and rows 16-32 cover y + 24 to y + 48.
  const int32_t top = y + sy * scaledHeight / std::max(1, height);
  const int32_t bottom = y + (sy + sh) * scaledHeight / std::max(1, height);
  const int32_t m = Magnification;
  kit::DrawImageRegionStretched(x * m, top * m, (x + scaledWidth) * m, bottom * m, 0, sy, width, sh,
                                handle, 1);
}

void CharacterSprite::DrawFrom(const SpriteSource& source) {
  LoadChipsFrom(source);
  if (LoadFailed) return;
  TheScreenMask.SetUse(source.MaskFlag);
  const std::vector<int32_t>* frames = GraphicFrames(Image);
  const int32_t frameCount = frames ? static_cast<int32_t>(frames->size()) : 0;
  if (GraphicNumber < 0) {
    const SpriteFrames chosen = ChooseSpriteFrames(source, Columns, ShadowColumns, Patterns(), frameCount);
    Frame = chosen.Frame;
    ShadowFrame = chosen.ShadowFrame;
  } else {
    Frame = GraphicNumber + 1;
  }
  // The shake is added before the zoom, so it is enlarged along with the map.
  ScreenX = source.ScreenX + TheMap.ShakeOffsetX;
  ScreenY = source.ScreenY + TheMap.ShakeOffsetY;
  FootY = source.ScreenBaseY + TheMap.ShakeOffsetY;

  // The opacity change is an offset that stays once its frames have run out.
  int64_t opacity = std::min(source.Opacity, 255 - SoftModeSetting);
  // The offset runs from start to target. From 0 to -100 over 30 frames with 15 left it is -100 +
  // 50 = -50, which turns opacity 255 into 205; with none left it is the whole target.
  opacity += source.OpacityTarget - (int64_t{source.OpacityTarget} - source.OpacityStart) *
                                        source.OpacityFramesLeft / std::max(1, source.OpacityFrames);
  Opacity = static_cast<int32_t>(std::clamp<int64_t>(opacity, 0, 255));
  BlendType = source.BlendMode;
  if (Opacity == 0) return;
  // A character that jumps or is raised by at least 1 is not dimmed by the bush below it.
  const bool bush = source.InBush && !source.Jumping && source.HeightOffset < 1;
  const bool plain = BlendType <= 0 && Opacity == 255 && !bush;
  const int mode = plain ? 0 : KitBlendMode(BlendType);
  // Frame 0 would draw the whole sheet, and a number past the last cell has no image.
  if (frames == nullptr || Frame < 1 || Frame >= frameCount) return;

  const int32_t zoom = TheMap.ZoomPercent;
  const int32_t cx = TheMap.ZoomX, cy = TheMap.ZoomY;
  const int32_t chip = std::max(1, ChipSize);
  const int32_t m = std::max(1, Magnification);
  const int32_t x = Zoomed(ScreenX, cx, zoom);
  int32_t y = Zoomed(ScreenY, cy, zoom), foot = Zoomed(FootY, cy, zoom);
  const int32_t width = FrameWidth * zoom / 100, height = Height * zoom / 100;
  // Screen sizes are divided by the magnification because positions are still unmagnified here. A
  // margin of one chip, four above the top edge, keeps sprites that are partly in view.
  if (x + width < -chip || x - width > ScreenWidth / m + chip || foot < -4 * chip ||
      y - height > ScreenHeight / m + chip) {
    return;
  }
  // Added after the zoom and the visibility test, so it is neither scaled nor able to hide a
  // sprite.
  y += TheSystemState.SpriteDrawValue;
  foot += TheSystemState.SpriteDrawValue;

  SetBlendIfChanged(mode, plain ? 255 : bush ? Opacity / 3 : Opacity);
  if (ShadowImage != -1 && ShadowsOn()) {
    const std::vector<int32_t>* shadow = GraphicFrames(ShadowImage);
    const int32_t count = shadow ? static_cast<int32_t>(shadow->size()) : 0;
    // One frame would be the whole image alone. The clamp needs at least one cell, and it shows
    // the last one where the shadow sheet has fewer than the character's frame asks for.
    if (count > 1) {
      ShadowFrame = std::clamp(ShadowFrame, 1, count - 1);
      const ShadowRect r = ShadowRectangle(x, foot, ShadowHalfWidth * zoom / 100,
                                           ShadowHeight * zoom / 100, source.HeightOffset);
      kit::DrawImageStretched(r.X1 * m, r.Y1 * m, r.X2 * m, r.Y2 * m,
                              (*shadow)[static_cast<std::size_t>(ShadowFrame)], 1);
    }
  }

  // The colour change and the flash, per channel.
  std::array<int32_t, 3> sums{};
  // The shadow is already drawn, so the colour change and the flash touch only the body and its
  // overlays.
  const bool colourPass = source.ColorFramesLeft > 0 || source.FlashOn;
  if (colourPass) {
    // In 64 bits: effects of millions of frames pass 32 bits once weighted by 1000.
    const int64_t colourWeight = int64_t{source.ColorFramesLeft} * 1000 / std::max(1, source.ColorFrames);
    const int64_t cycle = std::max(1, source.FlashCycle);
    // With a cycle of 20, phase 5 gives 750 and phase 20 gives 0 in every mode. Past the cycle
    // mode 0 rises again, to 500 at phase 30.
    const int64_t flashWeight = !source.FlashOn ? 0
                                : source.FlashMode == 0
                                    ? std::abs(source.FlashPhase - cycle) * 1000 / cycle
                                    : (cycle - source.FlashPhase) * 1000 / cycle;
    for (int c = 0; c < 3; ++c) {
      // Turns a channel from hundredths into the 0-255 scale. A stored 150 at full weight is 50 x
      // 2.55, cut to 127, and a stored 50 gives -127.
      const double value = (source.ColorTarget[c] - 100) * colourWeight / 1000 * 2.55 +
                           (source.FlashColor[c] - 100) * flashWeight / 1000 * 2.55;
      // Converting a double outside the range of int32_t is undefined, hence the clamp before the
      // cast.
      sums[c] = static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
    }
    // Negative sums darken during the normal draw: -127 scales that channel to 128. Positive sums
    // wait for the second pass, as this scale does not go above 255.
    if (sums[0] < 0 || sums[1] < 0 || sums[2] < 0) {
      kit::SetDrawColourScale(255 + std::min(0, sums[0]), 255 + std::min(0, sums[1]),
                              255 + std::min(0, sums[2]));
    }
  }

  const int32_t handle = (*frames)[static_cast<std::size_t>(Frame)];
  // The frame, then each overlay chip's frame of the same index, rows sy .. sy + sh of a frame
  // of the given height (lower: the bottom band rows instead).
  auto drawLayers = [&](bool lowerBand, bool upperBand) {
    auto part = [&](int32_t image, int32_t halfWidth, int32_t frameWidth, int32_t frameHeight) {
      // The band hidden by the bush is half a chip high, 16 rows for chips of 32, or the whole
      // frame if that is shorter.
      const int32_t rows = std::min(frameHeight, chip / 2);
      const int32_t sy = lowerBand && !upperBand ? frameHeight - rows : 0;
      const int32_t sh = lowerBand && upperBand ? frameHeight : lowerBand ? rows : frameHeight - rows;
      const int32_t scaledHeight = frameHeight * zoom / 100;
      // Each layer is centred on x and stands on y by its own size, so an overlay of another size
      // still shares the character's foot.
      DrawPart(image, x - halfWidth * zoom / 100, y - scaledHeight, frameWidth, frameHeight, sy, sh,
               frameWidth * zoom / 100, scaledHeight);
    };
    part(handle, HalfWidth, FrameWidth, FrameHeight);
    for (std::size_t i = 0; i < OverlayImages.size(); ++i) {
      const std::vector<int32_t>* overlay = OverlayImages[i] < 0 ? nullptr : GraphicFrames(OverlayImages[i]);
      // An overlay without a cell of this number is left out for this draw, and the others still
      // appear.
      if (overlay == nullptr || Frame >= static_cast<int32_t>(overlay->size())) continue;
      part((*overlay)[static_cast<std::size_t>(Frame)], OverlayHalfWidths[i], OverlayWidths[i],
           OverlayFrameHeights[i]);
    }
  };
  auto drawFrame = [&](int blendMode, int32_t parameter, int32_t lowerParameter) {
    if (!bush) {
      SetBlendIfChanged(blendMode, parameter);
      drawLayers(true, true);
      return;
    }
    // In a bush the bottom rows show faintly, the rest in full.
    SetBlendIfChanged(blendMode, lowerParameter);
    drawLayers(true, false);
    SetBlendIfChanged(blendMode, parameter);
    drawLayers(false, true);
  };
  drawFrame(mode, plain ? 255 : Opacity, Opacity / 3);
  if (colourPass) {
    // The second pass draws the same layers again with the positive sums alone; a channel that was
    // darkened counts as 0 here.
    kit::SetDrawColourScale(std::clamp(sums[0], 0, 255), std::clamp(sums[1], 0, 255),
                            std::clamp(sums[2], 0, 255));
    // Both bands get 255, so the part in the bush is coloured as strongly as the rest.
    drawFrame(2, 255, 255);
  }
  ApplyTone(TheSystemState, false, false);
}

int32_t CharacterSprite::GetLayoutValue(int32_t code) const {
  // A tile graphic and a single image are one frame; a chip sheet has four direction rows.
  const bool single = GraphicNumber >= 0 || SheetLayout == -1;
  switch (code) {
    // Columns is 8 for a tile, the width of the chip image in tiles, so a tile needs its own
    // answer.
    case 0: return GraphicNumber >= 0 ? 1 : Columns;
    case 1: return single ? 1 : 4;
    case 2: return Frame;
    default: return 0;
  }
}
