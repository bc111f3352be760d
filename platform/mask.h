// The screen mask: one layer of the back buffer's size (1 lets drawing through, 0 holds it back)
// and mask images stamped onto it. While masking is on, every draw into the current target is cut
// by the layer in target coordinates; pixels outside the layer are held back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Creates the layer at the back buffer's size (again when it exists), filled with 0; 0, -1 when
// the back buffer has no size yet.
int CreateMaskLayer();
// Removes the layer (masked drawing then draws everywhere); 0.
int RemoveMaskLayer();
// Switches masking of later draws on (1) or off (0); 0.
int SetMaskEnabled(int enabled);
// True while masking is switched on, with or without a layer.
bool IsMaskEnabled();
// True while masking is on and a layer exists.
bool IsMaskActive();
// Sets every layer value to 0 or 1 (any value but 0 counts as 1); 0, -1 without a layer.
int FillMaskLayer(int value);
// The layer value at a pixel (0 or 1), -1 outside the layer or without one.
int GetMaskLayerValue(int x, int y);
// A copy of the layer's values, row by row, and its size; 0, -1 (outputs untouched) without a
// layer.
int ReadMaskLayer(std::vector<uint8_t>* values, int* width, int* height);
// Sets the layer's values from a copy of a layer of the given size, row by row (any value but 0
// counts as 1); where the sizes differ the overlap is written and the rest keeps its value. 0, -1
// without a layer or for a copy that does not hold width x height values.
int WriteMaskLayer(const std::vector<uint8_t>& values, int width, int height);
// Loads a mask image from a file: a pixel is "set" where its grey level is 128 or more and it is
// not transparent. A mask handle, -1 when the file cannot be read.
int LoadMaskFile(const std::string& path);
// The size of a mask image; 0, -1 (outputs untouched) for an unknown handle.
int GetMaskDimensions(int* width, int* height, int mask);
// Stamps a mask image onto the layer with its top-left at (x, y): transfer mode 0 opens the layer
// (writes 1) where the mask is set, mode 1 closes it (writes 0) there; other pixels keep their
// value. 0, -1 for an unknown mask, another mode or no layer.
int StampMask(int x, int y, int mask, int mode);
// Releases a mask image (also through CloseKitHandle); 0, -1 for an unknown handle.
int DeleteMask(int mask);
// Releases every mask image (the layer stays); 0.
int DeleteAllMasks();
// Masked draws are applied at once, so there is nothing to flush; 0.
int FlushMaskedDrawArea();

}  // namespace kit
