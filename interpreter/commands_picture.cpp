// The picture command: shows, moves and erases a picture or a range of pictures through the
// picture table, and clears their queued operations.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/text_escapes.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "state/interpreter_globals.h"

namespace {

constexpr int kShow = 0;
constexpr int kMove = 1;
constexpr int kErase = 2;
constexpr int kClearDelayed = 3;
// Sources of a show.
constexpr int kFileSource = 0;
// A source sits in bits 4 to 7 of the flag word, above the action in bits 0 to 3. The two operand
// sources read their string from argument 12, the other three from the command's string argument
// 0.
constexpr int kFileFromOperand = 1;
constexpr int kStringPicture = 2;
constexpr int kWindowSource = 3;
constexpr int kWindowFromOperand = 4;

constexpr uint32_t kRangeBit = 1u << 24;
// Shares bit 25 with kColourChannelsBit without a clash: this one is tested in argument 1, the
// other in argument 13.
constexpr uint32_t kBlendPlus100Bit = 1u << 25;
constexpr uint32_t kFourCornersBit = 1u << 26;
constexpr uint32_t kBlendPlus200Bit = 1u << 27;
constexpr uint32_t kColourChannelsBit = 1u << 25;
// A value the picture keeps as it is.
constexpr int32_t kKeep = -1000000;
// Red, green and blue at 100 percent each.
constexpr int32_t kNeutralColour = 100 * 65536 + 100 * 256 + 100;
// The erase keeps the picture's colour.
constexpr int32_t kKeepColour = 1 << 24;

const char* Text(std::string_view key) { return GetLocalizedText(key); }

}  // namespace

// Walks only the watched numbers between first and last, so a wide range costs no more than the
// watches inside it. The lower bound search relies on first not being above last, which CmdPicture
// ensures by swapping.
void LogPictureWatch(int32_t first, int32_t last, const char* action, int32_t delay) {
  if (!DebugWindowOpen || PictureWatchSet.empty()) return;
  std::string name = Text(action);
  // With the texts untranslated, a show delayed by 30 is logged as New/D30; without a delay the
  // name stands alone.
  if (delay > 0) name += FormatText("/%s%d", Text("D"), delay);
  for (auto it = PictureWatchSet.lower_bound(first); it != PictureWatchSet.end() && *it <= last;
       ++it) {
    AppendDebugWindowLine(FormatText(Text("# PictureWatch=> %d <%s>"), *it, name.c_str()) +
                          "\r\n    " + DebugLocationSuffix());
  }
}

bool EventInterpreter::CmdPicture() {
  InterpreterWorld& world = TheInterpreterWorld();
  const uint32_t flags = static_cast<uint32_t>(IntArgument(1));
  const int action = static_cast<int>(flags & 0xF);
  // Actions 4 to 15 end here, before any operand is read.
  if (action > kClearDelayed) return true;
  const std::size_t count = CurrentCommand().IntArgs.size();

  // The range, in either order.
  int32_t first = ResolveInt(IntArgument(2));
  int32_t last = first;
  if (flags & kRangeBit) {
    // The other end of the range has a different place in each layout: argument 6 for an erase, 3
    // for clearing delayed operations, 15 for a show or a move. Ends 8 and 3 become 3 to 8.
    int second = action == kErase ? 6 : action == kClearDelayed ? 3 : 15;
    last = ResolveInt(IntArgument(second));
    if (last < first) std::swap(first, last);
  }

  if (action == kClearDelayed) {
    world.ClearPictureDelayedOps(first, last);
    LogPictureWatch(first, last, "Delay Reset", 0);
    return true;
  }
  if (action == kErase) {
    int32_t delay = count > 4 ? ResolveInt(IntArgument(4)) : 0;
    world.ErasePictureRange(first, last, ResolveInt(IntArgument(3)), delay, kKeepColour);
    LogPictureWatch(first, last, "Delete", delay);
    return true;
  }

  // The values of a show or a move.
  PictureRangeCall call;
  call.First = first;
  call.Last = last;
  // The low four bits come from bits 8 to 11, and the two extra bits add 256 and 512. A nibble of
  // 2 with both set gives 0x302.
  call.Blend = static_cast<int32_t>((flags >> 8) & 0xF) + ((flags & kBlendPlus100Bit) ? 0x100 : 0) +
               ((flags & kBlendPlus200Bit) ? 0x200 : 0);
  call.Anchor = static_cast<int32_t>((flags >> 12) & 0xF);
  call.Relative = ((flags >> 16) & 0xF) == 1;
  int32_t firstZoom = 100, secondZoom = 100;
  // The first zoom ends up as ZoomY and the second as ZoomX. Mode 1 with 50 in argument 10
  // therefore gives ZoomX 100 and ZoomY 50; mode 3 takes X from argument 10 and Y from argument
  // 19. Unlisted modes leave both at 100.
  switch ((flags >> 20) & 0xF) {
    case 0: firstZoom = secondZoom = ResolveInt(IntArgument(10)); break;
    case 1: firstZoom = ResolveInt(IntArgument(10)); break;
    case 2: secondZoom = ResolveInt(IntArgument(10)); break;
    case 3:
      secondZoom = ResolveInt(IntArgument(10));
      firstZoom = ResolveInt(IntArgument(19));
      break;
    case 4: firstZoom = secondZoom = kKeep; break;
    default: break;
  }
  call.ZoomX = secondZoom;
  call.ZoomY = firstZoom;
  call.Colour = kNeutralColour;
  if (count > 13) {
    int32_t word = IntArgument(13);
    if (static_cast<uint32_t>(word) & kColourChannelsBit) {
      // The clamp keeps each channel within its own byte, so none spills into the next. Channels
      // 200, 100 and 0 pack to 13132800.
      auto channel = [this](int n) { return std::clamp(ResolveInt(IntArgument(n)), 0, 200); };
      call.Colour = channel(16) * 65536 + channel(17) * 256 + channel(18);
    } else {
      // Without the channel bit the word is the packed colour itself and is not resolved as an
      // operand.
      call.Colour = word;
    }
  }
  call.Delay = count > 14 ? ResolveInt(IntArgument(14)) : 0;
  call.Time = ResolveInt(IntArgument(3));
  call.Pattern = ResolveInt(IntArgument(6));
  call.Opacity = ResolveInt(IntArgument(7));
  call.X = ResolveInt(IntArgument(8));
  call.Y = ResolveInt(IntArgument(9));
  call.Angle = ResolveInt(IntArgument(11));
  const bool fourCorners = (flags & kFourCornersBit) != 0;
  if (fourCorners) {
    // Arguments 20 to 25 hold six coordinates, which join X and Y to make four corners.
    for (int i = 0; i < 6; ++i) call.OtherCorners[static_cast<std::size_t>(i)] = ResolveInt(IntArgument(20 + i));
  }

  if (action == kMove) {
    // A move ignores the anchor bits of the flag word.
    call.Anchor = 0;
    if (fourCorners) {
      call.Angle = kKeep;
      world.MovePictureRangeFourCorners(call);
    } else {
      world.MovePictureRange(call);
    }
    LogPictureWatch(first, last, "Move", call.Delay);
    return true;
  }

  const int source = static_cast<int>((flags >> 4) & 0xF);
  switch (source) {
    case kFileSource: call.Text = StringArgument(0); break;
    case kFileFromOperand: call.Text = EscapesToTextForPicture(ResolveString(IntArgument(12))); break;
    case kStringPicture:
      call.Text = world.ExpandTextCodes(StringArgument(0), EventId, CommonEventId, MapId, false);
      break;
    case kWindowSource: call.Text = StringArgument(0); break;
    case kWindowFromOperand: call.Text = EscapesToText(ResolveString(IntArgument(12))); break;
    // An unknown source shows nothing and leaves no watch line.
    default: return true;
  }
  // Tested before the four corners bit, so a string picture always takes the text call, and
  // arguments 4 and 5 stay unread.
  if (source == kStringPicture) {
    world.ShowPictureRangeText(call);
  } else if (fourCorners) {
    call.SplitX = ResolveInt(IntArgument(4));
    call.SplitY = ResolveInt(IntArgument(5));
    // Replaces the zoom and angle read above, so those operands have no effect on a four-corner
    // show.
    call.ZoomX = call.ZoomY = call.Angle = kKeep;
    world.ShowPictureRangeFourCorners(call);
  } else {
    call.SplitX = ResolveInt(IntArgument(4));
    call.SplitY = ResolveInt(IntArgument(5));
    call.Window = source == kWindowSource || source == kWindowFromOperand;
    world.ShowPictureRange(call);
  }
  LogPictureWatch(first, last, "New", call.Delay);
  return true;
}
