// A text box on a headless screen: the kit started at a game size and magnification, the
// Game.dat values the box reads, the System DB's text colours, icons in "BasicData" and the game
// fonts made. Everything it sets is put back when it goes out of scope.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/basic_data.h"
#include "data/database.h"
#include "platform/surface.h"
#include "screen/font_set.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"

class TextBox;

namespace testsupport {

struct TextBoxGame {
  int width = 320;  // the game's screen, before magnification
  int height = 240;
  int magnification = 1;
  int dataVersion = 300;
  // Game.dat settings bytes by number (14 rendering mode, 10 character spacing, 11 and 12 line
  // gaps, 0 their scale, 17 character set).
  std::vector<std::pair<int, int>> settingsBytes;
  // Game.dat texts 3 to 6: the faces of the four font slots (empty: the fallback face).
  std::vector<std::string> faces;
  // System DB type 12, the text colours.
  std::vector<SystemDbColour> colours;
  // Image files written under the data folder before the fonts and icons are loaded
  // ("BasicData/icon0001.png"), with their alpha channel.
  std::vector<std::pair<std::string, kit::Surface>> images;
  int messageTextSize = 20;
  int textShadow = 0;
  int rubyTextSize = 10;
  // The game's sample filter, which the kit also starts with (1 bilinear, 0 nearest).
  int sampleFilter = 1;
};

class TextBoxScene {
 public:
  explicit TextBoxScene(const TextBoxGame& game);
  ~TextBoxScene();
  TextBoxScene(const TextBoxScene&) = delete;
  TextBoxScene& operator=(const TextBoxScene&) = delete;

  bool Started() const { return kit_ && kit_->Started(); }
  // The data folder ("<game>/Data/"), which GameFolderPath names while the scene lives.
  const std::string& DataFolder() const { return data_; }
  // Runs CreateGameFonts and LoadIconList again (after a test changed the files or settings).
  void LoadFonts();
  // Fills the back buffer with a colour, then a measure pass and a draw pass of the box.
  void Draw(TextBox& box, double angle = 0.0, double zoomX = 1.0, double zoomY = 1.0,
            uint32_t background = 0xFF000000u);
  uint32_t Pixel(int x, int y) const;
  kit::Surface Screen() const;
  // The rectangle of pixels whose colour is exactly colour: x1, y1, x2, y2 (exclusive); all -1
  // when none is.
  std::vector<int> Bounds(uint32_t colour) const;

 private:
  std::unique_ptr<HeadlessKit> kit_;
  std::string folder_;
  std::string data_;
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace testsupport
