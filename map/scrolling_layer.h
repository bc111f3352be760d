// What the panorama and the fog share: one whole-screen image of the graphic list that scrolls
// at its own speed, follows the map scroll by a parallax divisor and wraps at its size. The
// image, speeds and divisor are system-state fields that the game sets; the layer loads the
// image when they change, scrolls once a frame and draws it in four wrapped pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/measured_files.h"

enum class ScrollingLayerKind { Panorama, Fog };

// The text form of a layer: the file name, then optionally speed X, speed Y and the divisor on
// lines of their own.
struct LayerText {
  std::string FileName;
  bool HasSettings = false;
  int32_t SpeedX = 0, SpeedY = 0, Divisor = 0;
  int LineCount = 1;
};
LayerText ParseLayerText(const std::string& text);

class SystemState;

// A text the game gave a layer and no draw has taken yet (its reload request stands) is saved as
// a layer with no number beside the text; the number a draw takes it at, and the speeds its lines
// give, follow from the text at the loaded game's first draw. A layer with no number and no
// request is saved without a text.
void SaveLayerRequests(SystemState& saved);

// Where each layer's camera stood from the map scroll, in whole laps of a looping map's axis
// (panorama X and Y, then fog X and Y), as a record of the map section's reserved list; empty
// while every camera stands in the scroll's own lap.
std::vector<int32_t> LayerLapsRecord();
// The length of a laps record at at, 0 when none begins there.
std::size_t LayerLapsRecordLength(const std::vector<int32_t>& values, std::size_t at);
// The load's side, once the saved system state is in place: the requests the load itself raised
// (the map's own text panorama) are withdrawn and a layer saved with no number beside a text (a
// text no draw took, or one written into the save) asks for its reload from the text; each
// layer's next load by number takes its image and keeps the speeds and divisor the save holds,
// and its camera, which stands the saved laps from the scroll and follows the scroll from there
// as the saving game's did.
void TakeSavedLayers(const std::vector<int32_t>& lapsRecord);

class ScrollingLayer {
 public:
  explicit ScrollingLayer(ScrollingLayerKind kind) : kind_(kind) {}

  // No image, size 0, scroll 0. A reset that keeps what a load restored leaves the layer's next
  // load by number as TakeSavedLayers made it; any other forgets it.
  void Reset(bool keepRestored = false);
  // Loads the image that the system state's layer number names, with the speeds and divisor its
  // System DB entry gives.
  void Load();
  // Loads the image that the system state's layer text names (the reload request is cleared).
  void LoadFromText();
  // One frame of scrolling.
  void Scroll();
  void Draw();

  // The system state's layer number when the image was last loaded; -1 none, -2 the text form.
  int32_t Number = -1;
  // Graphic-list entry of the whole image; -1 none.
  int32_t Image = -1;
  // In pixels; 2 x 2 while nothing is loaded, so that the wrap never divides by 0.
  int32_t Width = 2;
  int32_t Height = 2;
  // Eighths of a pixel: the accumulator, and the wrapped offset the image is drawn at.
  int32_t ScrollX = 0;
  int32_t ScrollY = 0;
  int32_t DrawX = 0;
  int32_t DrawY = 0;
  // The map scroll as the camera moved (quarter pixels), which the parallax follows: on a
  // looping axis each change of the scroll taken the short way round, elsewhere the scroll
  // itself. Taken afresh from the scroll at the layer's next scroll after a load or a reset;
  // the load of a saved game puts it the saved whole laps from the scroll, and the layer's load
  // by number keeps it.
  int64_t CameraX = 0;
  int64_t CameraY = 0;
  bool CameraKnown = false;
  // Set by a load of a saved game: the layer's next load by number keeps the saved speeds and
  // divisor and the camera.
  bool Restored = false;

 private:
  struct Settings;
  Settings Fields() const;
  void LoadByNumber(bool restored);
  // One frame of scrolling; the camera follows the map scroll unless followCamera is false.
  void Advance(bool followCamera);
  void FollowCamera();
  int WholeHandle() const;
  void DrawPieces(int handle, int transparent);

  ScrollingLayerKind kind_;
  // The file the size above was measured from (or failed to load).
  MeasuredFiles Measured;
};
