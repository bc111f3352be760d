// The text box: one text in the escape form laid out into lines, revealed character by character
// at a speed and drawn in the game's fonts, colours, icons and images. The message window, the
// choice window and every string picture draw through one.
//
// The owner sets SourceText, the origin and its options, runs a measure pass (Render(false, ...))
// after every new text, calls Advance once per frame update and a draw pass (Render(true, ...))
// every frame it draws. Sizes in text units: one unit is Scale2 / 2 pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TextBox {
 public:
  // Sets the kit's default font type (smoothed) and thickness.
  TextBox();

  // Rebuilds the colour table at the next Render (the window skin changed).
  void RequestRedraw() { RedrawPending = 1; }
  // Starts the reveal of SourceText from its beginning.
  void Restart();
  // One reveal step of a frame update.
  void Advance();
  // The whole text has been revealed.
  bool IsFullyShown() const;
  // The whole text had been revealed before the step just taken.
  bool IsFullyShownBeforeStep() const;
  // A measure pass at angle 0 and zoom 1, then the widest line and the bottom of the lowest line
  // in text units.
  void Measure(int& width, int& height);
  // The colour code of a text colour number; black outside the table.
  uint32_t GetColour(int number) const;
  // Records the current line's width, top and height into the line lists (measure pass).
  void RecordLine(int height);
  // Lays the text out (drawPass false) or lays it out and draws what is revealed (true); angle
  // in radians about the origin, zooms as factors.
  void Render(bool drawPass, double angle, double zoomX, double zoomY);

  std::string Text;
  std::string SourceText;
  std::string ShownSource;
  float OriginX = 0.0f;
  float OriginY = 0.0f;
  int PenX = 0;
  int PenY = 0;
  int LineIndex = 0;
  int Position = 0;
  int ColourIndex = 0;
  int FontSize = 24;
  int EdgeSize = 0;
  double Speed = 240.0;
  double Progress = 0.0;
  // The step the last Advance took when the progress limit cut it short; below 0 when the last
  // step (or none yet) was the full one.
  double CutStep = -1.0;
  uint8_t ShowAtOnce = 0;
  std::vector<int> LineWidths;
  std::vector<int> LineTops;
  std::vector<int> LineHeights;
  std::vector<int> LineWidthsPx;
  int FontSlot = 0;
  uint8_t ChoiceMode = 0;
  uint8_t WaitingForKey = 0;
  uint8_t AutoClose = 0;
  int PausePosition = 0;
  int PauseFrames = 0;
  int KeyWaitPosition = 0;
  int MaxLineWidth = 0;
  int MaxLineWidthPx = 0;
  int HiddenBytes = 0;
  int Scale2 = 1;
  uint8_t RedrawPending = 1;
  int EdgeColourIndex = -1;
  int ShadowColourIndex = -1;
  std::vector<uint32_t> ColourTable;
  int NearestFilter = 0;
  // The images named in this text that could not be loaded: reported once, then skipped until
  // the next text.
  std::vector<std::string> MissingImages;
};

// The SystemState's font thickness, passed with every font request of a text box.
int GetFontThickness();
// The font size a text box uses for a requested size (magnification and data version limits).
int AdjustFontSize(int size);
