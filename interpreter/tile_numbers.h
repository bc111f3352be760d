// Tile numbers of event commands and tile-flag indices. Games of data version 230 and above that
// store UTF-8 number their tiles as the flag table does; older games number the chips of the
// base sheet from 16 on, past the sixteen autotile slots that the flag table keeps from 16 to 31.
#pragma once

#include <cstdint>

// direction 1: a tile number to a flag index (n below 16 stays, n + 16 from 16 on); direction -1:
// a flag index to a tile number (-1 for 16 to 31, n - 16 from 32 on, n below 16 stays); any
// other direction, and every n in a game of version 230+ with UTF-8 data, gives n.
int32_t ConvertTileNumber(int32_t n, int direction);

// Autotile corner codes. A layer stores an autotile of kind k as k x 100,000 plus four digits,
// one per quarter of the cell (top-left, top-right, bottom-left, bottom-right, thousands to
// units), each saying which neighbours of that quarter carry the same kind: 0 neither the
// vertical nor the horizontal one, 1 only the vertical one, 2 only the horizontal one, 3 both
// but not the diagonal one, 4 all three.
int32_t AutotileCornerCode(bool verticalSame, bool horizontalSame, bool diagonalSame);
// The four digits from the 3 x 3 neighbourhood in row order, top-left first (the middle one is
// not read).
int32_t AutotileCode(const bool (&same)[9]);
