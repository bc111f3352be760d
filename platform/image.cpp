/*
 * Keeps images and soft images in two handle tables and moves pixels between them, files, memory
 * and the current render target. An image record points to a shared PixelStore; a sub-image is a
 * further record with the same store and a rectangle, so a change to the pixels shows in both.
 * Loading decodes into a Surface that AddImage moves into a new store, while reloading swaps the
 * surface inside the existing store and raises its generation, which makes PixmanOf drop its
 * cached wrappers. Copies and saves work on a PixelView, a window that owns no pixels.
 */
#include "platform/image.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/handles.h"
#include "platform/image_codec.h"
#include "platform/movie_images.h"
#include "platform/os.h"
#include "platform/render_core.h"

namespace kit {
namespace render {
namespace {

// The table is built on first use, so it is ready even for a call made during static
// initialisation.
HandleTable<ImageRecord>& Images() {
  static HandleTable<ImageRecord> table(HandleKind::Image);
  return table;
}

HandleTable<Surface>& SoftImages() {
  static HandleTable<Surface> table(HandleKind::SoftImage);
  return table;
}

// pixman uses the pixels in place, so they must outlive the wrapper. It wants the row length in
// bytes, hence the stride in pixels times 4. The x8r8g8b8 format makes it ignore the alpha byte.
std::shared_ptr<pixman_image_t> WrapPixman(const PixelView& view, bool opaque) {
  pixman_image_t* image = pixman_image_create_bits_no_clear(
      opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, view.width, view.height, view.pixels,
      view.stride * 4);
  if (!image) return nullptr;
  return std::shared_ptr<pixman_image_t>(image, pixman_image_unref);
}

// Exists for its side effect: the closers are registered during static initialisation. Each turns
// the 0 or -1 of the release function into a bool.
const bool kClosersRegistered = [] {
  RegisterHandleCloser(HandleKind::Image, [](int handle) { return DeleteImage(handle) == 0; });
  RegisterHandleCloser(HandleKind::SoftImage,
                       [](int handle) { return ReleaseSoftImage(handle) == 0; });
  return true;
}();

}  // namespace

ImageRecord* FindImage(int handle) { return Images().Find(handle); }

// A sub-image's rectangle is clipped to the surface as it is now, because a refill may have made
// it smaller. With x 48 and width 32, a surface 64 wide leaves 16 columns; one only 40 wide gives
// -8 and so an empty view.
PixelView ViewOf(ImageRecord& image) {
  PixelView view;
  if (!image.store) return view;
  Surface& surface = image.store->surface;
  int x = 0, y = 0, w = surface.width, h = surface.height;
  if (!image.whole) {
    x = image.x;
    y = image.y;
    w = std::min(image.width, surface.width - x);
    h = std::min(image.height, surface.height - y);
  }
  if (w <= 0 || h <= 0 || x < 0 || y < 0) return view;
  view.pixels = surface.pixels.data() + static_cast<std::size_t>(y) * surface.width + x;
  // The stride stays that of the whole surface, so stepping down a row in a sub-image skips the
  // pixels beside it.
  view.stride = surface.width;
  view.width = w;
  view.height = h;
  view.hasAlpha = image.store->hasAlpha;
  return view;
}

// The record must have a store. Both wrappers are made on demand and point straight into the
// store's pixels, so a changed generation discards them before use. The record keeps ownership of
// the result, which is null for an empty view.
pixman_image_t* PixmanOf(ImageRecord& image, bool opaque) {
  if (image.viewGeneration != image.store->generation) {
    image.viewArgb.reset();
    image.viewXrgb.reset();
    image.viewGeneration = image.store->generation;
  }
  std::shared_ptr<pixman_image_t>& slot = opaque ? image.viewXrgb : image.viewArgb;
  if (!slot) {
    PixelView view = ViewOf(image);
    if (view.Empty()) return nullptr;
    slot = WrapPixman(view, opaque);
  }
  return slot.get();
}

// Must follow any replacement of a store's pixel array, or cached wrappers would go on pointing at
// the old one. Writing pixels in place does not need it.
void StoreChanged(PixelStore& store) { ++store.generation; }

int AddImage(int width, int height, bool hasAlpha, bool renderTarget, uint32_t fill) {
  if (width <= 0 || height <= 0) return -1;
  Surface surface(width, height, fill);
  int handle = AddImage(std::move(surface), hasAlpha);
  if (handle != -1) Images().Find(handle)->renderTarget = renderTarget;
  return handle;
}

// Takes over the surface's pixels and gives the image a store of its own. An empty surface is
// refused with -1.
int AddImage(Surface&& surface, bool hasAlpha) {
  if (surface.width <= 0 || surface.height <= 0) return -1;
  ImageRecord record;
  record.store = std::make_shared<PixelStore>();
  record.store->surface = std::move(surface);
  record.store->hasAlpha = hasAlpha;
  return Images().Add(std::move(record));
}

}  // namespace render

using render::FindImage;
using render::ImageRecord;
using render::PixelView;

namespace {

// False covers both an unreadable file and one that does not decode; the outputs count only when
// it returns true.
bool ReadImageFile(const std::string& path, Surface& surface, bool& hasAlpha) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  return render::DecodeImage(bytes.data(), bytes.size(), surface, hasAlpha);
}

// Refills a store in place; sub-images keep their rectangles over the new pixels.
void Refill(ImageRecord& image, Surface&& surface, bool hasAlpha) {
  render::PixelStore& store = *image.store;
  store.surface = std::move(surface);
  store.hasAlpha = hasAlpha;
  render::StoreChanged(store);
}

// The clipped rectangle [x1, x2) x [y1, y2) inside a view; false when nothing is left.
bool ClipRect(int& x1, int& y1, int& x2, int& y2, int width, int height) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width);
  y2 = std::min(y2, height);
  return x1 < x2 && y1 < y2;
}

// Through a temporary file of a fresh name, renamed over the target: a failed write keeps the
// old file, and nothing planted at a fixed temporary name is followed.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return os::WriteFileAtomically(NormaliseSeparators(path), bytes.data(), bytes.size());
}

int SaveView(const PixelView& view, int x1, int y1, int x2, int y2, const std::string& path,
             ImageFileFormat format, int quality) {
  if (view.Empty() || !ClipRect(x1, y1, x2, y2, view.width, view.height)) return -1;
  PixelView region = view;
  // Moving the start and keeping the stride narrows the view to the region without copying pixels.
  region.pixels = view.Row(y1) + x1;
  region.width = x2 - x1;
  region.height = y2 - y1;
  std::vector<uint8_t> bytes;
  bool ok = format == ImageFileFormat::Jpeg
                ? render::EncodeJpeg(region, quality, bytes)
                : render::EncodePng(region, quality, view.hasAlpha, bytes);
  return ok && WriteBytes(path, bytes) ? 0 : -1;
}

// Copies [x1, x2) x [y1, y2) of a view to the top-left of a destination view.
bool CopyRegion(const PixelView& from, int x1, int y1, int x2, int y2, const PixelView& to,
                bool keepAlpha) {
  if (from.Empty() || to.Empty()) return false;
  if (x2 <= x1 || y2 <= y1) return false;
  // What is cut off at the left and top is left free in the destination, so the pixels keep their
  // place: with x1 = -10, source column 0 lands in destination column 10. The wide type lets the
  // lowest int be negated without overflow.
  long long dx = 0, dy = 0;
  if (x1 < 0) dx = -static_cast<long long>(x1);
  if (y1 < 0) dy = -static_cast<long long>(y1);
  // A rectangle wholly outside the source counts as success and writes nothing, whereas an empty
  // or reversed one has failed above.
  if (!ClipRect(x1, y1, x2, y2, from.width, from.height)) return true;
  // Both turn negative when the offset lies beyond the destination, as with an offset of 10 and a
  // width of 5. A negative h runs no rows; a negative w is raised to 0 before memcpy, where the
  // cast would make it a huge count.
  long long w = std::min<long long>(x2 - x1, to.width - dx);
  long long h = std::min<long long>(y2 - y1, to.height - dy);
  for (int row = 0; row < h; ++row) {
    const uint32_t* src = from.Row(y1 + row) + x1;
    uint32_t* dst = to.Row(dy + row) + dx;
    if (keepAlpha) {
      std::memcpy(dst, src, static_cast<std::size_t>(std::max(w, 0LL)) * 4);
    } else {
      for (int i = 0; i < w; ++i) dst[i] = src[i] | 0xFF000000u;
    }
  }
  return true;
}

// The view borrows the surface's pixels and is valid only until they are resized or moved.
PixelView SurfaceView(Surface& surface, bool hasAlpha) {
  PixelView view;
  view.pixels = surface.pixels.empty() ? nullptr : surface.pixels.data();
  view.stride = surface.width;
  view.width = surface.width;
  view.height = surface.height;
  view.hasAlpha = hasAlpha;
  return view;
}

}  // namespace

// Movie names are sorted out first and go to their own loader; other files are decoded here. The
// second parameter is ignored.
int LoadImageFile(const std::string& path, int) {
  if (movie::IsMovieName(path)) return movie::LoadMovieImage(path);
  Surface surface;
  bool hasAlpha = false;
  if (!ReadImageFile(path, surface, hasAlpha)) return -1;
  return render::AddImage(std::move(surface), hasAlpha);
}

int LoadBlendImage(const std::string& path) {
  Surface surface;
  bool hasAlpha = false;
  if (!ReadImageFile(path, surface, hasAlpha)) return -1;
  // Grey level: (77 R + 150 G + 29 B) / 256 of the colour as stored.
  for (uint32_t& p : surface.pixels) {
    // The weights add up to 256, so white stays 255. Pure red gives 255 * 77 = 19635, shifted to
    // 76, and is stored as 0xFF4C4C4C. The alpha of the file is dropped.
    uint32_t g = (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8;
    p = 0xFF000000u | (g << 16) | (g << 8) | g;
  }
  return render::AddImage(std::move(surface), false);
}

int CreateImageFromFileImage(const void* bytes, std::size_t size) {
  Surface surface;
  bool hasAlpha = false;
  if (!render::DecodeImage(static_cast<const uint8_t*>(bytes), size, surface, hasAlpha)) {
    return -1;
  }
  return render::AddImage(std::move(surface), hasAlpha);
}

std::string ImageFileKind(const void* bytes, std::size_t size) {
  return bytes ? render::KindOfImageFile(static_cast<const uint8_t*>(bytes), size) : "";
}

// Decoding goes into a local surface first, so bad data leaves the image as it was. The handle
// stays the same. Given a sub-image, this replaces the whole shared store, not just its rectangle.
int RecreateImageFromFileImage(const void* bytes, std::size_t size, int image) {
  ImageRecord* record = FindImage(image);
  if (!record) return -1;
  Surface surface;
  bool hasAlpha = false;
  if (!render::DecodeImage(static_cast<const uint8_t*>(bytes), size, surface, hasAlpha)) {
    return -1;
  }
  Refill(*record, std::move(surface), hasAlpha);
  return 0;
}

int ReloadImageFile(const std::string& path, int image, int) {
  ImageRecord* record = FindImage(image);
  if (!record) return -1;
  if (movie::IsMovieImage(image)) return 0;  // a movie goes on as it is
  Surface surface;
  bool hasAlpha = false;
  if (!ReadImageFile(path, surface, hasAlpha)) return -1;
  Refill(*record, std::move(surface), hasAlpha);
  return 0;
}

int CreateImageFromPixels(const Surface& pixels, bool hasAlpha) {
  Surface copy = pixels;
  return render::AddImage(std::move(copy), hasAlpha);
}

// Copies row by row, since the rows of a sub-image do not lie next to each other in memory. An
// image whose view is empty still returns true, with nothing copied.
bool ReadImagePixels(int image, Surface& out) {
  ImageRecord* record = FindImage(image);
  if (!record) return false;
  PixelView view = render::ViewOf(*record);
  out.Resize(view.width, view.height);
  for (int y = 0; y < view.height; ++y) {
    std::memcpy(out.Row(y), view.Row(y), static_cast<std::size_t>(view.width) * 4);
  }
  return true;
}

// The pixels are moved from only on success; after -1 the caller still has them.
int ReplaceImagePixels(int image, Surface&& pixels, bool hasAlpha) {
  ImageRecord* record = FindImage(image);
  if (!record || pixels.width <= 0 || pixels.height <= 0) return -1;
  Refill(*record, std::move(pixels), hasAlpha);
  return 0;
}

int GetImageSize(int image, int* width, int* height) {
  ImageRecord* record = FindImage(image);
  if (!record) return -1;
  // A sub-image reports the size it was created with, even where ViewOf would now clip it to a
  // smaller surface.
  int w = record->whole ? record->store->surface.width : record->width;
  int h = record->whole ? record->store->surface.height : record->height;
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

// The position counts from the parent's own corner and is stored relative to the whole surface: x
// 10 in a parent at 100 becomes 110. A sub-image of a sub-image therefore needs no link to its
// parent, and the shared store keeps the pixels alive after the parent is deleted.
int CreateSubImage(int x, int y, int width, int height, int image) {
  ImageRecord* parent = FindImage(image);
  if (!parent || width <= 0 || height <= 0 || x < 0 || y < 0) return -1;
  int parentX = parent->whole ? 0 : parent->x;
  int parentY = parent->whole ? 0 : parent->y;
  int parentW = parent->whole ? parent->store->surface.width : parent->width;
  int parentH = parent->whole ? parent->store->surface.height : parent->height;
  // The sums are made in long long, so a large position plus a large size cannot overflow and slip
  // past the check.
  if (static_cast<long long>(x) + width > parentW || static_cast<long long>(y) + height > parentH) {
    return -1;
  }
  ImageRecord record;
  record.store = parent->store;
  record.whole = false;
  record.renderTarget = parent->renderTarget;
  record.x = parentX + x;
  record.y = parentY + y;
  record.width = width;
  record.height = height;
  return render::Images().Add(std::move(record));
}

int DeleteImage(int image, int) {
  movie::ForgetMovieImage(image);
  if (!render::Images().Remove(image)) return -1;
  // The render state must not go on naming a handle that has just been removed.
  if (render::State().target == image) render::State().target = -2;
  return 0;
}

int DeleteAllImages(int) {
  movie::ForgetAllMovies();
  render::Images().Clear();
  render::State().target = -2;
  return 0;
}

// Sub-images count too, being records in the same table; soft images do not.
int GetImageSystemValue() { return static_cast<int>(render::Images().Count()); }

// With alpha the image starts as transparent black, without it as opaque black. Either way it is
// marked as a render target, just as CreateRenderTarget does.
int CreateBlankImage(int width, int height, int alpha) {
  return render::AddImage(width, height, alpha != 0, true, alpha ? 0u : 0xFF000000u);
}

int CreateRenderTarget(int width, int height, int alpha) {
  return render::AddImage(width, height, alpha != 0, true, alpha ? 0u : 0xFF000000u);
}

bool IsImageHandleValid(int image) { return FindImage(image) != nullptr; }

int CopyScreenToImage(int x1, int y1, int x2, int y2, int image, int useAlpha) {
  ImageRecord* record = FindImage(image);
  render::Target target;
  if (!record || !render::CurrentTarget(target)) return -1;
  PixelView to = render::ViewOf(*record);
  // Alpha is copied only if the caller asks for it and the destination has it; otherwise
  // CopyRegion sets each copied pixel to full alpha.
  bool keepAlpha = useAlpha != 0 && to.hasAlpha;
  return CopyRegion(target.view, x1, y1, x2, y2, to, keepAlpha) ? 0 : -1;
}

// A soft image is a bare Surface in its own table, with no shared store and no sub-images. It
// starts with all pixels at zero.
int CreateSoftImage(int width, int height) {
  if (width <= 0 || height <= 0) return -1;
  return render::SoftImages().Add(Surface(width, height, 0));
}

int CopyScreenToSoftImage(int x1, int y1, int x2, int y2, int softImage) {
  Surface* soft = render::SoftImages().Find(softImage);
  render::Target target;
  if (!soft || !render::CurrentTarget(target)) return -1;
  return CopyRegion(target.view, x1, y1, x2, y2, SurfaceView(*soft, true), true) ? 0 : -1;
}

int CreateImageFromSoftImage(int softImage) {
  Surface* soft = render::SoftImages().Find(softImage);
  if (!soft) return -1;
  // A single pixel with alpha below 255 is enough to mark the new image as having alpha. The
  // pixels are copied, so the soft image stays usable and independent.
  bool opaque = std::all_of(soft->pixels.begin(), soft->pixels.end(),
                            [](uint32_t p) { return (p >> 24) == 255; });
  Surface copy = *soft;
  return render::AddImage(std::move(copy), !opaque);
}

int GetSoftImageSize(int softImage, int* width, int* height) {
  Surface* soft = render::SoftImages().Find(softImage);
  if (!soft) return -1;
  if (width) *width = soft->width;
  if (height) *height = soft->height;
  return 0;
}

int ReleaseSoftImage(int softImage) { return render::SoftImages().Remove(softImage) ? 0 : -1; }

int DeleteAllSoftImages() {
  render::SoftImages().Clear();
  return 0;
}

// The corners are relative to the image, for a sub-image to its own rectangle, and are clipped to
// it. Nothing left to save gives -1.
int SaveImageRegion(const std::string& path, int image, int x1, int y1, int x2, int y2,
                    ImageFileFormat format, int quality) {
  ImageRecord* record = FindImage(image);
  if (!record) return -1;
  return SaveView(render::ViewOf(*record), x1, y1, x2, y2, path, format, quality);
}

int SaveScreenRegion(int x1, int y1, int x2, int y2, const std::string& path,
                     ImageFileFormat format, int quality) {
  render::Target target;
  if (!render::CurrentTarget(target)) return -1;
  // Works on a copy of the view, so clearing hasAlpha affects this save and not the target itself.
  PixelView view = target.view;
  view.hasAlpha = false;  // the screen is saved as it shows
  return SaveView(view, x1, y1, x2, y2, path, format, quality);
}

}  // namespace kit
