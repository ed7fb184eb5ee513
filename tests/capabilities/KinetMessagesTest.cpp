// The readers of messages 3, 5 and 6 against hand-written reply bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "capabilities/KinetMessages.h"

namespace {

using HIDMessage::IdValueEntry;

// Runs a reply through ForEachIdValueEntry and gathers each entry as an (Id, Value) pair in visit
// order. When read is given, it receives whether the reader accepted the reply, which separates a
// rejected reply from an accepted one with count 0.
std::vector<std::pair<uint32_t, uint32_t>> ReadEntries(const std::vector<uint8_t>& reply, bool* read = nullptr) {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  bool ok = HIDMessage::ForEachIdValueEntry(reply.data(), static_cast<uint32_t>(reply.size()),
                                            [&](const IdValueEntry& e) { entries.emplace_back(e.Id, e.Value); });
  if (read) *read = ok;
  return entries;
}

// A 1282-byte list reply: entries from byte 0, the count at byte 1280.
std::vector<uint8_t> ListReply(uint16_t count) {
  // 1282 bytes is 160 entries of 8 bytes (1280) plus the 2-byte count; all entries start zeroed.
  std::vector<uint8_t> reply(1282, 0);
  // The count is stored little-endian, low byte first.
  reply[1280] = static_cast<uint8_t>(count);
  reply[1281] = static_cast<uint8_t>(count >> 8);
  return reply;
}

TEST(SensorStatusRequest, PayloadIsTheTypeLittleEndian) {
  // The four payload bytes are the type, least significant byte first.
  EXPECT_EQ(HIDMessage::SensorStatusRequest::Encode(3), (std::array<uint8_t, 4>{0x03, 0x00, 0x00, 0x00}));
  EXPECT_EQ(HIDMessage::SensorStatusRequest::Encode(0x04030201), (std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0x04}));
}

TEST(VersionReply, ReadsVersionAndTextUpToNul) {
  // Version 1030 (0x406), text "v1.2", NUL, then bytes that are not text.
  std::vector<uint8_t> reply{0x06, 0x04, 0x00, 0x00, 'v', '1', '.', '2', 0x00, 'x', 'y'};
  auto version = HIDMessage::ReadVersionInfo(reply.data(), static_cast<uint32_t>(reply.size()));
  // ASSERT stops the test on a missing result, so the dereferences below never run on it.
  ASSERT_TRUE(version);
  EXPECT_EQ(version->Version, 1030u);
  EXPECT_EQ(version->Text, platform::String(u"v1.2"));
}

TEST(VersionReply, TextWithoutNulEndsAtReplyEndAndWidensEachByte) {
  // An exact-size heap block: a read past its end trips the address sanitizer.
  std::vector<uint8_t> reply{0xE8, 0x03, 0x00, 0x00, 'c', 'a', 'f', 0xE9};
  auto version = HIDMessage::ReadVersionInfo(reply.data(), static_cast<uint32_t>(reply.size()));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->Version, 1000u);
  // Byte 0xE9 is widened to the single code unit U+00E9 rather than decoded, and the text ends at
  // the buffer end because there is no NUL.
  EXPECT_EQ(version->Text, platform::String(u"caf\u00E9"));
}

TEST(VersionReply, LittleEndianVersionAndEmptyText) {
  std::vector<uint8_t> reply{0x78, 0x56, 0x34, 0x12};
  // Exactly four bytes: the version fills the reply, and the text is empty rather than missing.
  auto version = HIDMessage::ReadVersionInfo(reply.data(), 4);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->Version, 0x12345678u);
  EXPECT_TRUE(version->Text.Empty());
}

// Any length under the 4 version bytes, including 0 with a null pointer, yields no result rather
// than a partial version.
TEST(VersionReply, ShorterThanTheVersionIsNoReply) {
  std::vector<uint8_t> reply{0x06, 0x04, 0x00};
  EXPECT_FALSE(HIDMessage::ReadVersionInfo(reply.data(), 3));
  EXPECT_FALSE(HIDMessage::ReadVersionInfo(reply.data(), 0));
  EXPECT_FALSE(HIDMessage::ReadVersionInfo(nullptr, 0));
}

// Only the first count entries are visited, in byte order, and an id may repeat. The fourth entry
// lies beyond the count of 3 and is skipped.
TEST(IdValueList, ReadsCountEntriesInOrderLittleEndian) {
  auto reply = ListReply(3);
  const uint8_t entries[] = {
      0x07, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,  // (7, 10)
      0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,  // (7, 3)
      0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF,  // (0x04030201, 0xFFFFFFFF)
      0x09, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // beyond the count: not read
  };
  std::copy(std::begin(entries), std::end(entries), reply.begin());
  bool read = false;
  auto got = ReadEntries(reply, &read);
  EXPECT_TRUE(read);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 10}, {7, 3}, {0x04030201, 0xFFFFFFFF}}));
}

// A count of 0 in a full-size reply is still an accepted read, unlike a short reply.
TEST(IdValueList, CountZeroReadsNothingButIsARead) {
  bool read = false;
  EXPECT_TRUE(ReadEntries(ListReply(0), &read).empty());
  EXPECT_TRUE(read);
}

// Counts of 160, 161 and 65535 all yield exactly 160 entries, the most the 1280-byte area holds.
// Each entry's id byte is set to its index, so the last entry read must be 159.
TEST(IdValueList, CountAbove160StopsAtThe160thEntry) {
  for (uint16_t count : {uint16_t{160}, uint16_t{161}, uint16_t{0xFFFF}}) {
    auto reply = ListReply(count);
    for (size_t i = 0; i < 160; ++i) reply[i * 8] = static_cast<uint8_t>(i);
    auto got = ReadEntries(reply);
    ASSERT_EQ(got.size(), 160u) << count;
    EXPECT_EQ(got.back().first, 159u);
  }
}

// Every length here is under the 1282-byte layout, so the reply is rejected outright, even at 8
// bytes where one entry would fit. read starts true, so a false can only come from the reader.
TEST(IdValueList, ReplyTooShortForItsCountReadsNothing) {
  for (size_t length : {size_t{0}, size_t{8}, size_t{1280}, size_t{1281}}) {
    std::vector<uint8_t> reply(length, 0x01);
    bool read = true;
    EXPECT_TRUE(ReadEntries(reply, &read).empty()) << length;
    EXPECT_FALSE(read) << length;
  }
}

// A 4000-byte reply is read by the fixed layout alone: the result of {2, 1} shows the count came
// from bytes 1280 and 1281, and the 0xAB filler past byte 1282 is never taken as entries.
TEST(IdValueList, LongerReplyReadsOnlyTheLayout) {
  auto reply = ListReply(1);
  reply[0] = 2;
  reply[4] = 1;
  reply.resize(4000, 0xAB);
  EXPECT_EQ(ReadEntries(reply), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}}));
}

}  // namespace
