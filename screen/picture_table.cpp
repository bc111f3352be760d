#include "screen/picture_table.h"

#include <utility>

PictureTable ThePictureTable;

// Least bodies: the pictures' own work fills them in (the table stays empty).
void PictureTable::Clear(int all) { (void)all; }
void PictureTable::UpdateAll() {}
void PictureTable::DrawBand(int band) { (void)band; }
void PictureTable::ReloadImages(int flag) { (void)flag; }
