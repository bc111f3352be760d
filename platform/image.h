// Kit images: premultiplied ARGB pixel blocks behind int handles, loaded (PNG, JPEG, TIFF, BMP)
// through the kit file layer so archive members load like loose files. Sub-images share their
// parent's pixels and follow its reloads; soft images are plain buffers for copies of the screen.
#pragma once

#include <cstddef>
#include <string>

#include "platform/surface.h"

namespace kit {

// Decodes an image file (PNG, JPEG, TIFF or BMP); an image handle, -1 when it cannot be read.
int LoadImageFile(const std::string& path, int flags = 0);
// Loads a grey image for blended (wipe) draws: the file's grey level in every channel, opaque;
// -1 on failure.
int LoadBlendImage(const std::string& path);
// Decodes an image file held in memory; an image handle, -1 when the bytes are not an image.
int CreateImageFromFileImage(const void* bytes, std::size_t size);
// The kind of image file the bytes hold, by their first bytes, for reports: "PNG", "JPEG",
// "TIFF" or "BMP" (the kinds read), "GIF", "WebP" or "ICO" (kinds not read); "" for none of them.
std::string ImageFileKind(const void* bytes, std::size_t size);
// Refills an existing image from file bytes (its sub-images show the new pixels); 0, -1 on
// failure (the image keeps its old pixels then).
int RecreateImageFromFileImage(const void* bytes, std::size_t size, int image);
// Refills an existing image from a file; 0, -1 on failure.
int ReloadImageFile(const std::string& path, int image, int flags = 0);

// A new image holding a copy of premultiplied pixels; -1 for an empty block.
int CreateImageFromPixels(const Surface& pixels, bool hasAlpha);
// A copy of an image's premultiplied pixels (a sub-image gives its rectangle); false for an
// unknown handle.
bool ReadImagePixels(int image, Surface& out);
// Refills an image with new pixels, as a reload does (sub-images show them); 0, -1 for an
// unknown handle or an empty block.
int ReplaceImagePixels(int image, Surface&& pixels, bool hasAlpha);

// The size of an image in pixels; 0, or -1 (outputs untouched) for an unknown handle.
int GetImageSize(int image, int* width, int* height);
// A handle for a rectangle of an image that shares its pixels; -1 when the rectangle is empty or
// not inside the image.
int CreateSubImage(int x, int y, int width, int height, int image);
// Releases an image; 0, -1 for an unknown handle. The pixels live on while sub-images use them.
int DeleteImage(int image, int flags = 0);
// Releases every image (render targets and sub-images too); the draw target becomes the back
// buffer. Soft images are separate and stay. 0.
int DeleteAllImages(int flags = 0);
// The number of live image handles, sub-images included.
int GetImageSystemValue();

// An opaque image to copy into (alpha 0) or one with alpha (alpha 1), black; -1 for a size
// below 1.
int CreateBlankImage(int width, int height, int alpha);
// A drawable image; with alpha 0 it is opaque black, with alpha 1 transparent black; -1 for a
// size below 1.
int CreateRenderTarget(int width, int height, int alpha);
// True for a live image that can be a draw target (render targets and blank images).
bool IsImageHandleValid(int image);

// Copies the rectangle [x1, x2) x [y1, y2) of the current draw target into an image at its
// top-left, clipped to both; the alpha flag 1 keeps the target's alpha, 0 stores it opaque.
// 0, -1 for an unknown image or an empty rectangle.
int CopyScreenToImage(int x1, int y1, int x2, int y2, int image, int useAlpha);

// Soft images: pixel buffers that only hold copies.
// A new soft image, transparent black; -1 for a size below 1.
int CreateSoftImage(int width, int height);
// Copies [x1, x2) x [y1, y2) of the current draw target into a soft image at its top-left;
// 0, -1 for an unknown soft image or an empty rectangle.
int CopyScreenToSoftImage(int x1, int y1, int x2, int y2, int softImage);
// A new image holding a copy of a soft image; -1 for an unknown soft image.
int CreateImageFromSoftImage(int softImage);
// The size of a soft image; 0, -1 for an unknown handle.
int GetSoftImageSize(int softImage, int* width, int* height);
// Releases a soft image; 0, -1 for an unknown handle.
int ReleaseSoftImage(int softImage);
// Releases every soft image; 0.
int DeleteAllSoftImages();

// Image files written by the kit.
enum class ImageFileFormat { Png = 0, Jpeg = 1 };
// Saves [x1, x2) x [y1, y2) of an image as a file (clipped to the image). For PNG, quality is the
// zlib level 0..9; for JPEG, the quality 1..100. 0, -1 when nothing could be written.
int SaveImageRegion(const std::string& path, int image, int x1, int y1, int x2, int y2,
                    ImageFileFormat format, int quality);
// The same for a rectangle of the current draw target (the back buffer in the game's screenshot).
int SaveScreenRegion(int x1, int y1, int x2, int y2, const std::string& path,
                     ImageFileFormat format, int quality);

}  // namespace kit
