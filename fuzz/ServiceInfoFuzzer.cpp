// The replies of the service queries: the version text (message 3) and the
// id/value lists of the capabilities (message 5) and the settings
// (message 6).
//
// Input: byte 0 picks the reader (even: version, odd: id/value list); the
// rest is the reply. The oracle decodes the bytes itself: the version and
// its text up to the first NUL byte or the reply's end; the list's count at
// byte 1280, capped at 160, and each entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "capabilities/KinetMessages.h"

namespace {

using KinetFuzz::Le;

void CheckVersion(const uint8_t* reply, size_t length) {
  const auto version = HIDMessage::ReadVersionInfo(reply, static_cast<uint32_t>(length));
  KINET_FUZZ_CHECK(version.has_value() == (reply != nullptr && length >= 4));
  if (!version) return;
  KINET_FUZZ_CHECK(version->Version == Le<uint32_t>(reply, 0));
  size_t end = 4;
  while (end < length && reply[end] != 0) ++end;
  const auto text = version->Text.View();
  KINET_FUZZ_CHECK(text.size() == end - 4);
  for (size_t i = 0; i < text.size(); ++i) KINET_FUZZ_CHECK(text[i] == reply[4 + i]);
}

void CheckIdValueList(const uint8_t* reply, size_t length) {
  std::vector<HIDMessage::IdValueEntry> entries;
  const bool read = HIDMessage::ForEachIdValueEntry(
      reply, static_cast<uint32_t>(length), [&](const HIDMessage::IdValueEntry& entry) { entries.push_back(entry); });
  KINET_FUZZ_CHECK(read == (reply != nullptr && length >= 1282));
  if (!read) {
    KINET_FUZZ_CHECK(entries.empty());
    return;
  }
  const size_t count = Le<uint16_t>(reply, 1280);
  KINET_FUZZ_CHECK(entries.size() == (count < 160 ? count : 160));
  for (size_t i = 0; i < entries.size(); ++i) {
    KINET_FUZZ_CHECK(entries[i].Id == Le<uint32_t>(reply, 8 * i));
    KINET_FUZZ_CHECK(entries[i].Value == Le<uint32_t>(reply, 8 * i + 4));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t length = size - 1;
  const auto reply = KinetFuzz::ExactCopy(data + 1, length);
  if (data[0] % 2 == 0) {
    CheckVersion(reply.get(), length);
  } else {
    CheckIdValueList(reply.get(), length);
  }
  return 0;
}
