#include "screen/font_set.h"

// Least bodies: the fonts' and icons' own work fills them in (no font or icon is made yet).
void CreateGameFonts() {}
void LoadIconList() {}
