// One numbered picture: its source (an image or movie file, a screenshot, a shape, a gradient, a
// 3 x 3 window frame or a text), where and how it is drawn, the change that runs from the origin
// values to the destination values over Total frames, its queued delayed operations and the
// state of its effects.
//
// While a change runs the value shown is D + (O - D) x max(0, Remaining) / Total, D the plain
// field and O its ...Origin field. The kit images a picture shows belong to the picture image
// list (screen/picture_image_list.h); a record never frees them, and a copy shares them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/text_box.h"

// The "keep the current value" argument of the show and move operations.
inline constexpr int32_t kKeepValue = -1000000;
// The blend argument that keeps the current blend type.
inline constexpr int32_t kKeepBlend = 15;
// The operation kinds of a queued operation.
inline constexpr int32_t kQueuedShowFile = 0;
inline constexpr int32_t kQueuedShowText = 1;
inline constexpr int32_t kQueuedMove = 2;
inline constexpr int32_t kQueuedErase = 3;
inline constexpr int32_t kQueuedShowShape = 4;
inline constexpr int32_t kQueuedShowFourCorners = 5;
inline constexpr int32_t kQueuedMoveFourCorners = 6;
// The kinds of a picture-watch line.
inline constexpr int kWatchNew = 0;
inline constexpr int kWatchMove = 1;
inline constexpr int kWatchDelete = 2;

class SaveBuffer;

class Picture {
 public:
  Picture();
  Picture(const Picture&) = default;
  Picture& operator=(const Picture&) = default;
  Picture(Picture&&) noexcept = default;
  Picture& operator=(Picture&&) noexcept = default;
  // Frees no kit handle.
  ~Picture() = default;

  // The defaults of a new record. Empties both queues (only construction calls it, when both
  // are empty); the text box, the names, the frame lists and the own-screen lists are kept.
  void Reset();
  // One frame of the change: Remaining - FrameUnit, not below -1. True.
  bool CountDownMove();

  // The two queues change together: one entry of each per queued operation.
  void AppendQueued(std::vector<int32_t> ints, std::vector<std::string> strings);
  void RemoveQueued(std::size_t index);
  void ClearQueued();

  // Takes the image of a source (cached by exact name and split) into the picture; false when
  // the file is missing, refused or no image (the picture is then unchanged).
  bool LoadImage(int32_t splitX, int32_t splitY, const std::string& name);
  // The same without the cache, screenshots or a movie start; the handles are the caller's.
  bool LoadImageForOwnScreen(int32_t splitX, int32_t splitY, const std::string& name);

  // Shows a file (mode 0) or a shape, gradient or window frame (mode 4); a delay of 1 or more
  // only queues the show.
  void ShowFile(int32_t splitX, int32_t splitY, int32_t x, int32_t y, int32_t pattern,
                int32_t opacity, int32_t blendAndFlags, int32_t time, int32_t zoomX,
                int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                int32_t relative, int32_t mode, const std::string& name);

  // Starts a change of the position and look over frames from what is shown now; a delay of 1
  // or more only queues the move.
  void Move(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
            int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour,
            int32_t delay, bool relative);
  // The same placing the picture by four free corners (top-left, top-right, bottom-left,
  // bottom-right); a text or shape picture moves to the first corner instead.
  void MoveFourCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                       int32_t x4, int32_t y4, int32_t pattern, int32_t opacity, int32_t blend,
                       int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                       int32_t colour, int32_t delay, bool relative);
  // Starts an erase: at once with 0 fade frames (the name stays cached), else a fade.
  void BeginErase(int32_t fadeFrames, int32_t delay, int32_t colour);
  // An erasing picture fades where it stands: its origins become its destinations. The draw
  // holds them so, and so does a show over the fade before it re-bases them.
  void HoldOriginsWhileErasing();
  // Frees the record at the end of an erase.
  void Erase();
  // The picture-watch line of a queued operation; empty unless the picture is watched.
  std::string WatchText(int kind) const;
  // A property: 0, 1 position, 2, 3 size, 4 pattern, 5 opacity, 6 angle, 7 zoom, 8 under the
  // mouse, 9 shown, 10 text shown to its end, 11, 12 zooms, 13 to 20 corners, 21 movie
  // position, 22 movie length; -1 for any other code.
  int32_t GetValue(int32_t code);
  // Whether the mouse of this frame is over the picture as drawn now.
  bool IsUnderMouse();

  // Shows an image with its four corners placed freely (top-left, top-right, bottom-left,
  // bottom-right); kind is the kind a delay queues.
  void ShowFourCorners(int32_t splitX, int32_t splitY, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4,
                       int32_t pattern, int32_t opacity, int32_t blendAndFlags, int32_t time,
                       int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                       int32_t colour, int32_t delay, int32_t relative, int32_t kind,
                       const std::string& name);
  // Shows a text in the escape form; every text show fades in from (x, y).
  void ShowText(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blendAndFlags,
                int32_t time, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                int32_t colour, int32_t delay, int32_t relative, const std::string& text);

  // Writes the record's saved fields (the current layout). True.
  bool Save(SaveBuffer& buffer) const;
  // Reads the record in the layout of the buffer's save format; with restore (the live table
  // of a restored game) its image is loaded again and its own screen rebuilt. False when an
  // item does not fit (the buffer is then marked broken).
  bool Load(SaveBuffer& buffer, bool restore);

  // Draws the picture for this frame; with draw false only its screen geometry is recorded.
  void Draw(bool draw);
  // The frame update: the queued operations that fall due, the text's reveal, the effects'
  // counts, the pattern animation, the movie, then the change or the erase fade.
  void Update();

  // Starts an effect (types 0 to 27; durations of 2 frames or more count picture updates):
  // the timed effects, the movie controls, the own-screen filters, their reset and release.
  void SetEffect(int32_t type, int32_t p1, int32_t p2, int32_t p3, int32_t n);
  // Every timed effect back to its neutral value; the own screen stays.
  void ResetEffects();
  // The picture's own copy of its image, which the filters change; nothing when it exists or
  // the picture has no image.
  void CreateOwnScreen();
  // Applies one recorded filter (kind, three values, the fourth value) to the own screen,
  // making it first; a map screenshot waiting for its reload keeps the filter for the draw.
  void RedrawOwnScreen(const std::vector<int32_t>& operation);
  // Frees the own screen and its frames: the picture shows its unfiltered image again.
  void ReleaseImages();
  // Loads the picture's image again from its source after the cache forgot or remade it: a
  // window frame in its nine pieces, a cut refitted to the new frame, the own screen made anew
  // from its filters (the old one deleted). False when the source makes no image now: the
  // picture then shows what it showed, its own screen included.
  bool ReloadSourceImage();

  // Source and frames.
  int32_t ImageHandle = 0;
  int32_t PreviousImageHandle = 0;
  TextBox TextPart;
  std::vector<int32_t> FrameHandles;
  std::vector<int32_t> PreviousFrameHandles;
  std::string PreviousSourceName;
  std::string SourceName;

  // Position, look and the running change.
  double X = 0;
  double XOrigin = 0;
  double Y = 0;
  double YOrigin = 0;
  int32_t Pattern = 1;
  int32_t PatternOrigin = 1;
  int32_t Opacity = 0;
  int32_t OpacityOrigin = 0;
  int32_t Blend = 0;
  int32_t BlendOrigin = 0;
  int32_t Remaining = 0;
  int32_t Total = 0;
  int32_t Angle = 0;
  int32_t AngleOrigin = 0;
  int32_t FrameWidth = 0;
  int32_t PreviousFrameWidth = 0;
  int32_t FrameHeight = 0;
  int32_t PreviousFrameHeight = 0;
  double ZoomX = 100.0;
  double ZoomXOrigin = 100.0;
  double ZoomY = 100.0;
  double ZoomYOrigin = 100.0;
  int32_t ColourR = 0, ColourG = 0, ColourB = 0;
  int32_t ColourOriginR = 0, ColourOriginG = 0, ColourOriginB = 0;
  int32_t LoopShiftX = 0, LoopShiftY = 0;
  // Corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
  std::array<double, 4> CornerX{};
  std::array<double, 4> CornerXOrigin{};
  std::array<double, 4> CornerY{};
  std::array<double, 4> CornerYOrigin{};
  uint8_t FourCorners = 0;

  // Queued operations: per entry the delay, the kind, then the arguments; and the source name.
  std::vector<std::vector<std::string>> QueuedStrings;
  std::vector<std::vector<int32_t>> QueuedInts;

  // Kind, flags and identity.
  uint8_t IsText = 0;
  uint8_t IsShape = 0;
  uint8_t FollowsMap = 0;
  uint8_t TileFrameEdges = 0;
  // 0 top-left, 1 centre, 2 bottom-left, 3 top-right, 4 bottom-right, 5 top-centre,
  // 6 bottom-centre.
  int16_t Anchor = 0;
  int16_t AnchorOrigin = 0;
  int32_t Number = -1;
  int32_t SplitX = 1;
  int32_t SplitY = 1;
  uint8_t Erasing = 0;
  uint8_t Freed = 0;
  uint8_t Blank = 1;
  double DrawnLeft = -100.0, DrawnRight = -100.0, DrawnTop = -100.0, DrawnBottom = -100.0;
  // DrawnCornerX holds the x of corners 0, 2, 1, 3; DrawnCornerY the y of corners 0, 1, 2, 3.
  std::array<double, 4> DrawnCornerX{};
  std::array<double, 4> DrawnCornerY{};

  // Effects.
  int32_t FlashColour = 0, FlashTotal = 0, FlashRemaining = 0;
  int32_t PulseFlashColour = 0, PulseFlashTotal = 0, PulseFlashRemaining = 0;
  int32_t ToneColour = 0x646464, ToneColourOrigin = 0x646464, ToneTotal = 0, ToneRemaining = 0;
  int32_t ShiftX = 0, ShiftXOrigin = 0, ShiftY = 0, ShiftYOrigin = 0, ShiftTotal = 0,
          ShiftRemaining = 0;
  int32_t ShakeAmplitudeX = 0, ShakeAmplitudeY = 0;
  int32_t ShakeCount = 0, ShakeHalfPeriod = 0, ShakeCounter = 0;
  int32_t ZoomPointX = 0, ZoomPointXOrigin = 0, ZoomPointY = 0, ZoomPointYOrigin = 0,
          PointZoom = 100, PointZoomOrigin = 100, PointZoomTotal = 0, PointZoomRemaining = 0;
  int32_t BlinkColour = 0, BlinkFrames = 0, BlinkCounter = 0, BlinkMode = 0;
  int32_t PulseZoomX = 0, PulseZoomY = 0, PulseZoomCounter = 0, PulseZoomHalf = 0,
          PulseZoomPause = 0;
  int32_t AnimationFirst = 0, AnimationLast = 0, AnimationCountdown = 0, AnimationInterval = 0,
          AnimationMode = 0, AnimationPattern = 0;
  int32_t LocalShiftX = 0, LocalShiftXOrigin = 0, LocalShiftY = 0, LocalShiftYOrigin = 0,
          LocalShiftTotal = 0, LocalShiftRemaining = 0;
  int32_t ExtraZoomX = 100, ExtraZoomXOrigin = 100, ExtraZoomY = 100, ExtraZoomYOrigin = 100,
          ExtraZoomTotal = 0, ExtraZoomRemaining = 0;
  int32_t ExtraAngle = 0, ExtraAngleOrigin = 0, ExtraAngleTotal = 0, ExtraAngleRemaining = 0;
  int32_t ExtraOpacity = 0, ExtraOpacityOrigin = 0, ExtraOpacityTotal = 0,
          ExtraOpacityRemaining = 0;

  // Where the last show and move commands ran.
  int32_t ShowMapId = -1, ShowMapEvent = -1, ShowCommonEvent = -1, ShowLine = -1;
  int32_t MoveMapId = -1, MoveMapEvent = -1, MoveCommonEvent = -1, MoveLine = -1;
  // -1 none, 0 square, 1 line, 2 circle, 3 triangle, 4 horizontal and 5 vertical gradient.
  int32_t ShapeKind = -1;
  // Triangle: 1 down, 2 left, 3 right, 4 up; gradients: the six colour digits as one number.
  int32_t ShapeParameter = -1;
  int32_t ShapeFilled = 1;
  int32_t NearestSampling = 0;
  int32_t MoviePosition = -1;
  int32_t MoviePlaying = -1;
  int32_t MovieLoop = 0;
  int32_t MovieVolume = 100;
  int32_t MovieSpeed = 100;
  int32_t MovieRestorePending = 0;
  uint8_t ExtraZoomActive = 0, ExtraAngleActive = 0, LocalShiftActive = 0;
  std::vector<std::vector<int32_t>> OwnScreenOps;
  std::vector<std::vector<int32_t>> PendingOwnScreenOps;
  int32_t OwnScreenHandle = -1;
  int32_t SavedImageHandle = -1;
  std::vector<int32_t> SavedFrameHandles;
  int32_t MaskUse = 0;
  // -1 an ordinary source, 1 the map screenshot, 2 the screenshot.
  int32_t SourceKind = 0;
  int32_t ReloadPending = 0;
  int32_t Cut = 0, CutX = 0, CutWidth = 0, CutY = 0, CutHeight = 0;
  int32_t ImageWidth = 0, ImageHeight = 0;
  int32_t IsMovie = 0;
  int32_t DrawnOpacity = -1;

 private:
  // A show over a running change (r of t frames left, r > 0): the zoom, angle and colour
  // origins become the values shown now; otherwise every origin takes the destination.
  void TakeChangeOrigins(int32_t r, int32_t t);
  // The destination values of a show (kKeepValue and kKeepBlend keep theirs); true when the
  // colour argument keeps the colour, else the colour offsets are taken from it.
  bool TakeShowDestinations(int32_t pattern, int32_t opacity, int32_t zoomX, int32_t zoomY,
                            int32_t angle, int32_t blend, int32_t anchor, int32_t colour);
  // The four corners at their origins shifted by (x, y), or, not relative, moved so that their
  // centre lands on (x, y).
  void PlaceCornersFromOrigins(double x, double y, bool relative);
  // The box the picture stands in now (in map pixels when it follows the map) as its corners,
  // both as destinations and as origins: the start of a four-corner change of a plain picture.
  void TakeBoxAsCorners();
  // Ends the four-corner form of a picture shown again from another source or as a shape: it
  // then stands at the centre of its corners as they are shown now.
  void LeaveFourCorners();
  // The shape or window-frame source of a mode-4 show; false when the show ends there.
  bool TakeShapeSource(const std::string& name);
  // The image source of a mode-0 show; false when the show ends there.
  bool TakeImageSource(int32_t splitX, int32_t splitY, std::string& name);
  // The split checks of a show: a split below 1 is taken as 1 (reported in test play); false,
  // the picture freed, for 10,000 frames or more or past the sprite limit.
  bool CheckSplit(int32_t& splitX, int32_t& splitY);
  // The map position a show adds to its coordinates as the picture starts or stops following
  // the map (bit 8 of the blend argument); updates FollowsMap.
  void FollowMapShift(int32_t blendAndFlags, int32_t relative, int32_t& dx, int32_t& dy);
  // Moves the change's origin by the difference of the old and the new anchor.
  void ShiftOriginToAnchor(int32_t anchor);
  // SplitX x SplitY frames of FrameWidth x FrameHeight from an image, row by row.
  std::vector<int32_t> SplitOf(int32_t image, int32_t splitX, int32_t splitY) const;
  // The saved own-screen operations, replayed as they are read when restoring.
  bool LoadOwnScreenOps(SaveBuffer& buffer, bool restore);
  // The image or text measure of a restored picture.
  void RestoreImage();
  // Carries out a queued operation (its ints: delay, kind, arguments) with delay 0.
  void RunQueued(const std::vector<int32_t>& entry, const std::vector<std::string>& strings);
  // The pattern animation's step of a frame update.
  void StepAnimation();
  // The movie restore after a load or a reload, then the watch of its position and play state.
  void UpdateMovie();
  // The strings of a queued operation: its name and, while watched, its watch line.
  std::vector<std::string> QueuedStringsFor(const std::string& name, int watchKind) const;
  // Moves the change's origins to the values shown with r of t frames left (r > 0), or to the
  // destinations; four-corner pictures re-base their corners instead of the position.
  void RebaseChange(int32_t r, int32_t t);
  // The destinations a move sets unless its arguments keep them.
  void TakeMoveDestinations(int32_t pattern, int32_t opacity, int32_t blend, int32_t zoomX,
                            int32_t zoomY, int32_t angle, int32_t colour);
  // A pattern beyond the frames is reported; true when the move may go on.
  bool CheckMovePattern();
  // Step 13 of the draw: the picture's primitive, once per pass.
  void DrawPrimitive(int frame, const struct PictureGeometry& geometry,
                     const struct PlacementInput& input, double zoomX, double zoomY, int angle,
                     int pointZoom);
};
