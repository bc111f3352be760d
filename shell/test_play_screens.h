// The two inspection screens of test play: the picture list (F7) and the variable viewer (F9).
// Both are modal: they draw over a copy of the screen and run their own input loop until the
// tester leaves them or the window closes (the engine mode then becomes -1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Picture;

// Lists the pictures page by page; nothing outside test play.
void PictureListWindow();
// Lists every variable under its System DB name; nothing outside test play. resetOffset puts
// the horizontal offset back to 0.
void VariableViewer(bool resetOffset);

// A line of text the screens draw, in window pixels.
struct ScreenTextLine {
  int x = 0;
  int y = 0;
  std::string text;
  uint32_t colour = 0;
};

// One page of the variable viewer: its lines, the entries drawn before it and up to its end,
// and whether the break after it lay in the numeric variables (the next page then draws over
// the faded page rather than over the copy of the screen).
struct ViewerPage {
  std::vector<ScreenTextLine> lines;
  int entriesBefore = 0;
  int entriesAfter = 0;
  bool breakInNumericSection = false;
};

// The viewer's pages for a window size and horizontal offset, from the current variables and
// the System DB's names; the last page ends after the last entry.
std::vector<ViewerPage> VariableViewerPages(int windowWidth, int windowHeight, int offset);
// The viewer's progress bar on the bottom 10 pixels of the window (total counted as at least 1).
void DrawViewerProgress(int first, int last, int total);

// The picture list's line height: 9 with 16-pixel chips at magnification 1, else 10.
int PictureListLineHeight();
// Entries per page of the picture list for a window height (at least 1).
int PictureListRowsPerPage(int windowHeight);
// The pictures the list shows, in table order: every shown one, or only those under the mouse.
std::vector<Picture*> ListedPictures(bool underMouseOnly);

// One page of the picture list: the header, three lines per entry and the footer, with the
// positions of its first entry and of the entry after its last.
struct PictureListPage {
  std::vector<ScreenTextLine> lines;
  int first = 0;
  int end = 0;
};
// The page's lines for a window height; the page is clamped to the last one.
PictureListPage PictureListPageLines(const std::vector<Picture*>& listed, int page,
                                     int windowHeight);
// The page the next opening of the list starts on (before it is clamped to the last page).
int PictureListOpeningPage();
