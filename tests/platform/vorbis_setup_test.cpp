/*
 * Holds VorbisSetupDecodable, which judges a Vorbis setup header, against libvorbis itself. Sound
 * shapes must be taken by both, and a setup with one damaged part must be refused. A packet that
 * ends early or is of another type is accepted, as judging it is the decoder's work. The packets
 * come from WriteVorbisSetup, which turns a VorbisSetup description into bytes, so a test changes
 * a field of the description and writes it again.
 */
#include "platform/vorbis_setup.h"

#include <gtest/gtest.h>
#include <vorbis/codec.h>

#include <functional>
#include <vector>

#include "tests/support/vorbis_setup_writer.h"

namespace {

using kit::audio::VorbisSetupDecodable;
using testsupport::EveryVorbisSetupShape;
using testsupport::SmallVorbisSetup;
using testsupport::VorbisSetup;
using testsupport::VorbisSetupShape;
using testsupport::WriteVorbisSetup;

// The channel count stands in the identification header and not in the setup header, so the writer
// and the reader must both be told the same one.
bool Decodable(const VorbisSetup& setup, int channels) {
  const std::vector<uint8_t> packet = WriteVorbisSetup(setup, channels);
  return VorbisSetupDecodable(packet.data(), packet.size(), channels);
}

// Whether libvorbis takes the three headers of a stream of this setup and builds its decoder
// (its code trees and the floors' and residues' tables).
bool LibvorbisTakes(const VorbisSetup& setup, int channels) {
  // Packet type 1, the codec's name and a four-byte version of 0. With the fields pushed below,
  // the header comes to 30 bytes.
  std::vector<uint8_t> identification = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0};
  identification.push_back(static_cast<uint8_t>(channels));
  // The rate is stored low byte first: 0x5622 is 22050.
  for (uint8_t b : {0x22, 0x56, 0, 0}) identification.push_back(b);  // 22050 Hz
  for (int i = 0; i < 12; ++i) identification.push_back(0);         // bit rates
  // Each half of the byte is a power of two: the low 8 gives 256, the high 11 gives 2048.
  identification.push_back(0xB8);                                   // blocks of 256 and 2048
  // The framing bit, without which libvorbis refuses the header.
  identification.push_back(1);
  std::vector<uint8_t> setupBytes = WriteVorbisSetup(setup, channels);
  vorbis_comment comment;
  // The empty comment set serves twice: it is written out as the second header, and it receives
  // that header again when the three are read.
  vorbis_comment_init(&comment);
  ogg_packet comments;
  vorbis_commentheader_out(&comment, &comments);
  vorbis_info info;
  vorbis_info_init(&info);
  bool taken = true;
  ogg_packet packets[3] = {};
  packets[0].packet = identification.data();
  packets[0].bytes = static_cast<long>(identification.size());
  packets[0].b_o_s = 1;
  // This copies the packet's struct but not its bytes, which still belong to comments. They are
  // freed once, by the clear of comments below, so that must wait until the headers are read.
  packets[1] = comments;
  packets[2].packet = setupBytes.data();
  packets[2].bytes = static_cast<long>(setupBytes.size());
  // libvorbis wants the headers in the order identification, comments, setup. The loop stops at
  // the first one refused.
  for (int i = 0; i < 3 && taken; ++i) {
    packets[i].packetno = i;
    taken = vorbis_synthesis_headerin(&info, &comment, &packets[i]) == 0;
  }
  if (taken) {
    vorbis_dsp_state dsp;
    taken = vorbis_synthesis_init(&dsp, &info) == 0;
    if (taken) vorbis_dsp_clear(&dsp);
  }
  ogg_packet_clear(&comments);
  // The decoder state points to the info, so the info is cleared after it.
  vorbis_info_clear(&info);
  vorbis_comment_clear(&comment);
  return taken;
}

TEST(VorbisSetupReader, EveryShapeLibvorbisTakesIsDecodable) {
  for (const VorbisSetupShape& shape : EveryVorbisSetupShape()) {
    // libvorbis is asked first: if it refuses a shape, the fault lies in the shape or the writer
    // and not in the reader under test.
    EXPECT_TRUE(LibvorbisTakes(shape.setup, shape.channels)) << shape.what;
    EXPECT_TRUE(Decodable(shape.setup, shape.channels)) << shape.what;
  }
}

TEST(VorbisSetupReader, ValuesLibvorbisDividesByIndexesWithOrLoopsOnAreRefused) {
  struct Case {
    const char* what;
    // These choose the sound setup a case starts from, so that it has the part to be damaged: a
    // case about floor 0 needs floorType 0, and one about coupling needs two channels or more.
    int floorType, residueType, channels;
    // Changes the sound setup in place. For the code trees, a code of n bits takes 1/2^n of the
    // code space: lengths {1, 1, 2} take 5/4, more than there is, while {1, 2} take 3/4 and leave
    // a code that means nothing.
    std::function<void(VorbisSetup&)> damage;
  } cases[] = {
      // Code trees.
      {"an overfull code tree", 1, 2, 2, [](VorbisSetup& s) { s.books[2].lengths = {1, 1, 2}; }},
      {"an underfull code tree", 1, 2, 2, [](VorbisSetup& s) { s.books[2].lengths = {1, 2}; }},
      {"an underfull tree of long codes", 1, 2, 2,
       [](VorbisSetup& s) { s.books[2].lengths = {32, 32}; }},
      {"one used entry of a code longer than a bit", 1, 2, 2,
       [](VorbisSetup& s) { s.books[2].lengths = {0, 5, 0}; }},
      {"a book without its sync pattern", 1, 2, 2, [](VorbisSetup& s) { s.books[1].sync = 0; }},
      {"a value table of dimension 0", 1, 2, 2, [](VorbisSetup& s) { s.books[1].dimensions = 0; }},
      // Residues.
      {"a classification book of dimension 0", 1, 2, 2,
       [](VorbisSetup& s) { s.books[0].dimensions = 0; }},
      {"a class count whose combinations pass the classification book", 1, 1, 1,
       [](VorbisSetup& s) {
         s.residues[0].cascades = {0, 1, 0};  // 3 classes, 9 combinations of 2, 4 entries
       }},
      {"a classification book past the list", 1, 0, 1,
       [](VorbisSetup& s) { s.residues[0].classBook = 3; }},
      {"a stage book past the list", 1, 2, 2, [](VorbisSetup& s) { s.residues[0].books = {3}; }},
      {"a stage book without a value table", 1, 0, 2,
       [](VorbisSetup& s) { s.residues[0].books = {2}; }},
      {"a residue of an unknown type", 1, 2, 2, [](VorbisSetup& s) { s.residues[0].type = 3; }},
      // Floors.
      {"a floor 0 book without a value table", 0, 1, 1, [](VorbisSetup& s) { s.floors[0].books = {0}; }},
      {"a floor 0 book past the list", 0, 1, 1, [](VorbisSetup& s) { s.floors[0].books = {1, 9}; }},
      {"a floor 0 of order 0", 0, 1, 1, [](VorbisSetup& s) { s.floors[0].order = 0; }},
      {"a floor 0 of rate 0", 0, 2, 2, [](VorbisSetup& s) { s.floors[0].rate = 0; }},
      {"a floor 0 without a bark map", 0, 2, 2, [](VorbisSetup& s) { s.floors[0].barkMapSize = 0; }},
      {"a floor 1 book past the list", 1, 2, 2,
       [](VorbisSetup& s) { s.floors[0].classes[0].subBooks = {3}; }},
      {"a floor 1 master book past the list", 1, 2, 2,
       [](VorbisSetup& s) { s.floors[0].classes = {{2, 1, 3, {2, 2}}}; }},
      {"two floor 1 points at one place", 1, 2, 2,
       [](VorbisSetup& s) { s.floors[0].points = {30, 60, 30, 110}; }},
      {"a floor 1 point at an end", 1, 2, 2,
       [](VorbisSetup& s) { s.floors[0].points = {0, 60, 90, 110}; }},
      {"more floor 1 points than the decoder holds", 1, 2, 2,
       [](VorbisSetup& s) {
         auto& floor = s.floors[0];
         // Ten bits allow positions up to 1023, so the points 10, 20 to 640 are all in range and
         // all different. Eight partitions of eight points make 64, and only that count is left to
         // be refused.
         floor.rangeBits = 10;
         floor.classes = {{8, 0, 0, {2}}};
         floor.partitionClasses.assign(8, 0);  // 64 points
         floor.points.clear();
         for (int i = 1; i <= 64; ++i) floor.points.push_back(i * 10);
       }},
      {"a floor of an unknown type", 1, 2, 2, [](VorbisSetup& s) { s.floors[0].type = 2; }},
      {"a time value other than 0", 1, 2, 2, [](VorbisSetup& s) { s.times = {0, 1}; }},
      // Mappings and modes.
      {"a channel coupled with itself", 1, 2, 2,
       [](VorbisSetup& s) { s.mappings[0].coupling = {{1, 1}}; }},
      {"a channel past the count coupled", 1, 2, 3,
       [](VorbisSetup& s) { s.mappings[0].coupling = {{0, 3}}; }},
      {"a channel given a submap past the list", 1, 2, 2,
       [](VorbisSetup& s) {
         // With a single submap the format stores no choice per channel. The list grows to two,
         // numbered 0 and 1, so that channel 1 can name submap 2.
         s.mappings[0].submaps = {{0, 0}, {0, 0}};
         s.mappings[0].channelSubmaps = {0, 2};
       }},
      {"a submap's floor past the list", 1, 2, 2,
       [](VorbisSetup& s) { s.mappings[0].submaps = {{1, 0}}; }},
      {"a submap's residue past the list", 0, 2, 2,
       [](VorbisSetup& s) { s.mappings[0].submaps = {{0, 1}}; }},
      {"a mapping's reserved bits set", 1, 2, 2, [](VorbisSetup& s) { s.mappings[0].reserved = 2; }},
      {"a mapping of an unknown type", 1, 2, 2, [](VorbisSetup& s) { s.mappings[0].type = 1; }},
      {"a mode's mapping past the list", 1, 2, 2, [](VorbisSetup& s) { s.modes[1].mapping = 1; }},
      {"a mode's window of an unknown type", 1, 2, 2, [](VorbisSetup& s) { s.modes[0].window = 1; }},
      {"a mode's transform of an unknown type", 1, 2, 2,
       [](VorbisSetup& s) { s.modes[0].transform = 1; }},
      {"no framing bit", 1, 2, 2, [](VorbisSetup& s) { s.framing = 0; }},
  };
  for (const Case& c : cases) {
    VorbisSetup setup = SmallVorbisSetup(c.floorType, c.residueType, c.channels);
    // The setup must pass before it is damaged; otherwise a refusal below would prove nothing
    // about the damage.
    ASSERT_TRUE(Decodable(setup, c.channels)) << c.what;
    c.damage(setup);
    EXPECT_FALSE(Decodable(setup, c.channels)) << c.what;
  }
}

TEST(VorbisSetupReader, AHeaderCutShortOrOfAnotherTypeIsLeftToTheDecoder) {
  for (const VorbisSetupShape& shape : EveryVorbisSetupShape()) {
    const std::vector<uint8_t> packet = WriteVorbisSetup(shape.setup, shape.channels);
    // Tries every proper prefix, the empty one included. The whole packet is left out, since the
    // test of all shapes covers it.
    for (std::size_t size = 0; size < packet.size(); ++size)
      ASSERT_TRUE(VorbisSetupDecodable(packet.data(), size, shape.channels))
          << shape.what << " cut to " << size << " bytes";
  }
  // A damaged book is refused as soon as it is read, whatever follows.
  VorbisSetup overfull = SmallVorbisSetup(1, 2, 2);
  // These lengths take 1/2 + 1/2 + 1/4 + 1/4, one and a half times the code space.
  overfull.books[0].lengths = {1, 1, 2, 2};
  std::vector<uint8_t> packet = WriteVorbisSetup(overfull, 2);
  // A cut alone would be accepted, so the refusal shows that the book was judged before the end of
  // the data was met.
  packet.resize(20);  // the count and the first book
  EXPECT_FALSE(VorbisSetupDecodable(packet.data(), packet.size(), 2));
  // Type 3 marks a comment header; a setup header starts with 5.
  const uint8_t other[] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0};
  EXPECT_TRUE(VorbisSetupDecodable(other, sizeof other, 2));
}

}  // namespace
