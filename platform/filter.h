// Image filters: recolour or blur the pixels of an image in place. A filter on a sub-image
// changes that rectangle of the shared pixels, so the parent shows it too.
#pragma once

namespace kit {

enum ImageFilterKind {
  kFilterGaussianBlur = 1,  // (kernel width 8, 16 or 32, strength in hundredths of a pixel)
  kFilterHueSaturationBrightness = 5,  // (hue mode 0 relative / 1 absolute, hue in degrees,
                                       //  saturation -255..255, brightness -255..255)
  kFilterInvert = 6,                   // ()
  kFilterLevels = 7,  // (input min, input max, gamma in hundredths, output min, output max)
};

// Applies a filter with its parameters to an image, or to the back buffer (kBackBuffer); 0, -1
// for an unknown image or kind.
int ApplyImageFilter(int image, int kind, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0,
                     int p5 = 0);

}  // namespace kit
