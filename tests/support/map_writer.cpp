/*
 * Serialises map data into the bytes of a map file and makes events and pages to put in it.
 * WriteMapFile lays down the header, then the map fields, layers and events, each event writing
 * its own pages. Unless the plain form is asked for, the finished bytes are scrambled last. Fields
 * are written in a fixed order without names, so a change in order changes the format.
 */
#include "tests/support/map_writer.h"

#include <cstring>

#include "tests/support/command_list_builder.h"

namespace testsupport {

namespace {

void WritePage(ByteWriter& writer, const EventPage& page) {
  writer.Byte(0);
  writer.Int32(page.GraphicNumber);
  writer.String(page.GraphicName);
  writer.Byte(page.InitialFacing);
  writer.Byte(page.InitialPattern);
  writer.Byte(page.Opacity);
  writer.Byte(page.BlendType);
  writer.Byte(page.Conditions.TriggerKind);
  for (uint8_t condition : page.Conditions.ConditionBytes) writer.Byte(condition);
  for (int32_t number : page.Conditions.VariableNumbers) writer.Int32(number);
  for (int32_t value : page.Conditions.Values) writer.Int32(value);
  WriteMoveRoute(writer, page.Route);
  // The count comes from the list itself, not from the page's CommandCount, so the two may differ
  // without harming the file.
  writer.Int32(static_cast<int32_t>(page.Commands.size()));
  WriteCommands(writer, page.Commands);
  writer.Int32(static_cast<int32_t>(page.ByteList.size()));
  writer.Bytes(page.ByteList.data(), page.ByteList.size());
  writer.Byte(0);
}

void WriteEvent(ByteWriter& writer, const MapEvent& event) {
  writer.Byte(0);
  writer.Int32(0);
  writer.Int32(event.Id);
  writer.String(event.Name);
  writer.Int32(event.X);
  writer.Int32(event.Y);
  writer.Int32(event.PageCount);
  writer.Int32(static_cast<int32_t>(event.ByteList.size()));
  writer.Bytes(event.ByteList.data(), event.ByteList.size());
  // PageCount decides how many pages follow, to agree with the number written above. With a
  // PageCount of 3 and two pages held, the third is written as a default page; pages beyond the
  // count are left out.
  for (int32_t i = 0; i < event.PageCount; ++i) {
    WritePage(writer, static_cast<std::size_t>(i) < event.Pages.size()
                          ? event.Pages[static_cast<std::size_t>(i)]
                          : EventPage());
  }
  writer.Byte(0);
}

}  // namespace

MapEvent MakeMapEvent(int32_t id, const std::string& name, int32_t x, int32_t y,
                      std::vector<EventPage> pages) {
  MapEvent event;
  event.Id = id;
  event.Name = name;
  event.X = x;
  event.Y = y;
  // Counted before the move below empties the parameter.
  event.PageCount = static_cast<int32_t>(pages.size());
  event.Pages = std::move(pages);
  return event;
}

EventPage MakeEventPage(std::vector<EventCommand> commands, uint8_t triggerKind) {
  EventPage page;
  page.Commands = std::move(commands);
  // Reads the page's own list, since the parameter has been moved from.
  page.CommandCount = static_cast<int32_t>(page.Commands.size());
  page.Conditions.TriggerKind = triggerKind;
  return page;
}

std::vector<uint8_t> WriteMapFile(const MapData& map, const MapFileOptions& options) {
  ByteWriter writer(options.utf8 ? -1 : options.characterSet);
  const bool plain = options.form == FileForm::Plain;
  writer.Zeros(kMapFileHeaderLength);
  // Valid only until the buffer grows, so the header bytes set through it are finished before the
  // first field is written.
  uint8_t* header = writer.Data().data();
  static constexpr uint8_t kFiller[kMapFileHeaderLength] = {
      0x00, 0x5E, 0x00, 0x00, 0x91, 0x2C, 0x00, 0xA7, 0x00, 0x00,
      0x4D, 0x19, 0xC3, 0x60, 0x8B, 0x00, 0x00, 0x33, 0xEE, 0x07};
  std::memcpy(header, kFiller, kMapFileHeaderLength);
  // Goes over the filler, so it has to follow the copy above; the same holds for the encoding mark
  // and the keys.
  if (plain) std::memcpy(header + 10, "KUVOM", 5);
  header[16] = options.utf8 ? 'U' : 0;
  const std::array<uint8_t, 3> keys = plain ? std::array<uint8_t, 3>{0, 0, 0} : options.keys;
  header[0] = keys[0];
  header[3] = keys[1];
  header[9] = keys[2];

  writer.Int32(0);
  writer.Byte(options.formatByte);
  writer.String(map.Header.Text);
  writer.Int32(map.Header.TilesetNumber);
  writer.Int32(map.Header.Width);
  writer.Int32(map.Header.Height);
  writer.Int32(static_cast<int32_t>(map.Events.size()));
  // A map without cells stores nothing for its layers, which a reader cannot tell from the
  // events that follow: it is written in the form without stored layers.
  const bool hasCells = map.Header.Width > 0 && map.Header.Height > 0;
  if (options.storeLayers && hasCells) {
    for (const auto& layer : map.Layers) {
      // Cells go column by column: a map 2 wide and 3 high writes the three cells of x = 0, then
      // those of x = 1. A layer smaller than the header's size is padded with the empty chip, so
      // the cell count still matches the header.
      for (int32_t x = 0; x < map.Header.Width; ++x) {
        for (int32_t y = 0; y < map.Header.Height; ++y) {
          bool present = static_cast<std::size_t>(x) < layer.size() &&
                         static_cast<std::size_t>(y) < layer[static_cast<std::size_t>(x)].size();
          writer.Int32(present ? layer[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]
                               : kEmptyChip);
        }
      }
    }
  } else {
    writer.Int32(-1);
  }
  for (const auto& event : map.Events) WriteEvent(writer, event);
  writer.Byte(0);

  std::vector<uint8_t>& file = writer.Data();
  if (!plain) {
    uint8_t check = 0;
    // Runs once the last byte is in place, as it is given the full file size. The check value it
    // returns goes into the header afterwards.
    DescrambleDataFile(file.data(), kMapFileHeaderLength, static_cast<int32_t>(file.size()), 3,
                       keys.data(), -1, &check, "");
    file[2] = check;
  }
  return file;
}

}  // namespace testsupport
