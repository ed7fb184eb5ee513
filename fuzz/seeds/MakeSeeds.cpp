// Writes the committed seed corpora of the fuzz targets: small valid replies
// and message programs. Run by hand after a change of an input format:
//   cmake --build build/fuzz --target kinet_fuzz_seeds && build/fuzz/bin/kinet_fuzz_seeds fuzz/corpus
// Not part of any test run.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stores value at offset as sizeof(T) little-endian bytes, growing the vector when the field runs
// past its end; a double goes in as its bit pattern. Signed values are widened first, so
// Put<int32_t>(b, 0, -1) writes FF FF FF FF.
template <class T>
void Put(Bytes& bytes, size_t offset, T value) {
  // Only grows: writing inside a presized buffer, as IdValueList does at 1280 of 1282 bytes, keeps
  // its length.
  if (bytes.size() < offset + sizeof(T)) bytes.resize(offset + sizeof(T));
  uint64_t bits;
  if constexpr (std::is_floating_point_v<T>) {
    bits = std::bit_cast<uint64_t>(static_cast<double>(value));
  } else {
    bits = static_cast<uint64_t>(value);
  }
  // Byte i takes bits 8i to 8i+7, so 1030 as uint32_t becomes 06 04 00 00.
  for (size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <class T>
void Append(Bytes& bytes, T value) {
  Put(bytes, bytes.size(), value);
}

void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

constexpr int64_t kTime = 133'485'408'000'000'000;  // 2024-01-01
// Ten million units per second, the factor the step fuzzer applies to durations, so one unit is
// 100 ns; kTime is a whole number of seconds in these units.
constexpr int64_t kSecond = 10'000'000;

// A block is blockSize bytes: a 2-byte number, a 2-byte record count, then records of recordSize
// bytes. Each size holds whole records, e.g. (3844 - 4) / 24 = 160 and (3704 - 4) / 74 = 50.
struct Kind {
  const char* name;
  size_t blockSize;
  size_t recordSize;
};

// In the order of the block fuzzer's selector byte.
const Kind kKinds[] = {
    {"activity", 3844, 24},        {"steps", 3844, 24},           {"places_v1", 3844, 64},
    {"places_v3", 3704, 74},       {"track_points_v1", 3644, 56}, {"track_points_v2", 3904, 60},
    {"track_points_v3", 3964, 72},
};

// A record of the kind whose fields hold plausible values, the n-th of a reply.
Bytes Record(size_t kind, size_t n) {
  Bytes r(kKinds[kind].recordSize, 0);
  // Record n lies n minutes after kTime, so n = 3 gives kTime + 1,800,000,000.
  const int64_t time = kTime + static_cast<int64_t>(n) * 60 * kSecond;
  switch (kind) {
    case 0:
      // One flag bit per record, cycling through bits 0 to 11.
      Put<uint64_t>(r, 0, uint64_t{1} << (n % 12));
      Put<int64_t>(r, 16, time);
      break;
    case 1:
      Put<uint32_t>(r, 0, static_cast<uint32_t>(100 * n));
      Put<uint32_t>(r, 4, static_cast<uint32_t>(10 * n));
      Put<uint32_t>(r, 8, static_cast<uint32_t>(5 * n));
      Put<uint32_t>(r, 12, static_cast<uint32_t>(50 * n));
      // This is 0.3 s past a whole second, so the step fuzzer's whole-second cut removes
      // 3,000,000.
      Put<int64_t>(r, 16, time + 3'000'000);
      break;
    case 2:
    case 3:
      Put<uint32_t>(r, 0, static_cast<uint32_t>(n + 1));
      Put<uint32_t>(r, 4, static_cast<uint32_t>(n % 7));  // 6 is filtered out of known places
      Put<double>(r, 8, 60.17 + 0.01 * static_cast<double>(n));
      Put<double>(r, 16, 24.94);
      Put<double>(r, 24, 12.5);
      Put<double>(r, 32, 100.0);
      // The second place layout adds fields up to offset 74, its record size.
      if (kind == 3) {
        Put<int64_t>(r, 48, time);
        Put<uint64_t>(r, 56, 3600);
        Put<uint16_t>(r, 64, static_cast<uint16_t>(n));
        Put<uint64_t>(r, 66, 7200);
      }
      break;
    default:
      Put<double>(r, 8, 15.0);
      Put<double>(r, 16, 60.17);
      Put<double>(r, 24, 24.94);
      Put<int64_t>(r, 32, time);
      Put<uint64_t>(r, 40, 30);
      Put<double>(r, 48, 5.5);
      // Later track-point layouts add a field ending at 60 and, in the third, fields up to 72,
      // matching their record sizes.
      if (kind >= 5) Put<uint32_t>(r, 56, static_cast<uint32_t>(n));
      if (kind == 6) {
        Put<double>(r, 60, 1.25);
        Put<uint16_t>(r, 70, static_cast<uint16_t>(1u << (n % 14)));
      }
      break;
  }
  return r;
}

// Records are numbered from firstRecord, so a second block continues the values of the first; at
// most (blockSize - 4) / recordSize of them fit.
Bytes Block(size_t kind, uint16_t number, size_t records, size_t firstRecord) {
  Bytes block(kKinds[kind].blockSize, 0);
  Put<uint16_t>(block, 0, number);
  Put<uint16_t>(block, 2, static_cast<uint16_t>(records));
  for (size_t i = 0; i < records; ++i) {
    Bytes record = Record(kind, firstRecord + i);
    std::copy(record.begin(), record.end(), block.begin() + 4 + static_cast<std::ptrdiff_t>(i * record.size()));
  }
  return block;
}

void BlockReplies(const std::filesystem::path& dir) {
  for (size_t kind = 0; kind < std::size(kKinds); ++kind) {
    Bytes one{static_cast<uint8_t>(kind)};
    Append(one, Block(kind, 1, 3, 0));
    Write(dir, std::string(kKinds[kind].name) + "_one_block", one);

    // Only the last block's number is checked: 7 then 2 is a valid reply.
    Bytes two{static_cast<uint8_t>(kind)};
    Append(two, Block(kind, 7, 2, 0));
    Append(two, Block(kind, 2, 1, 2));
    Write(dir, std::string(kKinds[kind].name) + "_two_blocks", two);
  }
  // Selector 0, an activity block with count 0, then 100 bytes outside any block.
  Bytes trailing{0};
  Append(trailing, Block(0, 1, 0, 0));
  Append(trailing, Bytes(100, 0xEE));
  Write(dir, "activity_empty_block_and_trailing_bytes", trailing);
}

// The single-record fuzzer's layout: status, flags 0 so a reply buffer exists, "now" five seconds
// after kTime, then the reply.
Bytes SingleRecordInput(int32_t status, const Bytes& reply) {
  Bytes input;
  Append<int32_t>(input, status);
  Append<uint8_t>(input, 0);
  Append<int64_t>(input, kTime + 5 * kSecond);
  Append(input, reply);
  return input;
}

void SingleRecords(const std::filesystem::path& dir) {
  Write(dir, "activity_reading", SingleRecordInput(0, Record(0, 3)));
  Write(dir, "step_reading", SingleRecordInput(0, Record(1, 4)));
  // Failure statuses with empty replies; 0x8007048C has low 16 bits 1164, a code the fuzzer's
  // StandardFailure passes through unchanged.
  Write(dir, "not_found", SingleRecordInput(static_cast<int32_t>(0x80070490), {}));
  Write(dir, "sensor_deactivated", SingleRecordInput(static_cast<int32_t>(0x8007048C), {}));
}

Bytes IdValueList(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  // 160 slots of 8 bytes, id then value, fill bytes 0 to 1279, and the count follows at 1280,
  // giving the 1282 bytes the list reader requires. Callers pass at most 160 entries.
  Bytes list(1282, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    Put<uint32_t>(list, 8 * i, entries[i].first);
    Put<uint32_t>(list, 8 * i + 4, entries[i].second);
  }
  Put<uint16_t>(list, 1280, static_cast<uint16_t>(entries.size()));
  return list;
}

void ServiceInfo(const std::filesystem::path& dir) {
  // Selector 0 is even, so the fuzzer takes the version reader; the NUL ends the text.
  Bytes version{0};
  Append<uint32_t>(version, 1030);
  for (char c : std::string("1.0.30")) version.push_back(static_cast<uint8_t>(c));
  version.push_back(0);
  Write(dir, "version", version);

  Bytes versionWithoutNul{0};
  Append<uint32_t>(versionWithoutNul, 1999);
  // There is no NUL here, so the text runs to the reply's end and holds a byte above 0x7F.
  for (char c : std::string("2.0.\xE9")) versionWithoutNul.push_back(static_cast<uint8_t>(c));
  Write(dir, "version_without_nul", versionWithoutNul);

  Bytes capabilities{1};
  // Id 7 appears twice; KinetHelper applies entries in order, so the step range ends at 3.
  Append(capabilities, IdValueList({{1, 1}, {3, 1}, {5, 1}, {7, 10}, {10, 1}, {7, 3}}));
  Write(dir, "capabilities", capabilities);

  Bytes settings{1};
  // Id 3 is read, but KinetHelper's ApplySetting ignores it.
  Append(settings, IdValueList({{0, 5}, {1, 0}, {2, 1}, {3, 1}}));
  Write(dir, "settings", settings);

  std::vector<std::pair<uint32_t, uint32_t>> full;
  // Exactly the 160-entry cap, with ids cycling 0 to 11.
  for (uint32_t i = 0; i < 160; ++i) full.emplace_back(i % 12, i);
  Bytes fullList{1};
  Append(fullList, IdValueList(full));
  Write(dir, "full_list", fullList);
}

// Operations of the activity-changes fuzzer.
void ActivityMessage(Bytes& program, uint16_t messageId, int32_t status, const Bytes& payload) {
  // Writes opcode 0, then message 16 as one short-form byte or as a 0 byte and the 16-bit id;
  // status 0 shrinks to one byte the same way. The length byte limits payloads to 255 bytes.
  Append<uint8_t>(program, 0);
  if (messageId == 16) {
    Append<uint8_t>(program, 1);
  } else {
    Append<uint8_t>(program, 0);
    Append<uint16_t>(program, messageId);
  }
  if (status == 0) {
    Append<uint8_t>(program, 1);
  } else {
    Append<uint8_t>(program, 0);
    Append<int32_t>(program, status);
  }
  Append<uint16_t>(program, 0);
  Append<uint8_t>(program, static_cast<uint8_t>(payload.size()));
  Append(program, payload);
}

void ActivityChanges(const std::filesystem::path& dir) {
  Bytes program;
  Append<uint8_t>(program, 2);                               // add a handler
  Append<uint8_t>(program, 1), Append<uint8_t>(program, 1);  // open the gate
  ActivityMessage(program, 16, 0, Record(0, 2));
  Append<uint8_t>(program, 2);  // a second handler
  ActivityMessage(program, 16, 0, Record(0, 5));
  // Message 17, a nonzero status and a 10-byte payload, shorter than the 24-byte record, each vary
  // one part of the message.
  ActivityMessage(program, 17, 0, Record(0, 6));
  ActivityMessage(program, 16, static_cast<int32_t>(0x80004005), Record(0, 7));
  ActivityMessage(program, 16, 0, Bytes(10, 1));
  Append<uint8_t>(program, 3), Append<uint8_t>(program, 0);  // remove the first
  ActivityMessage(program, 16, 0, Record(0, 8));
  Append<uint8_t>(program, 1), Append<uint8_t>(program, 0);  // close the gate
  ActivityMessage(program, 16, 0, Record(0, 9));
  Write(dir, "gate_and_handlers", program);
}

// Operations of the link fuzzer.
struct LinkProgram {
  Bytes bytes;
  // A program starts with the last id and a timeout byte; each method then appends one opcode from
  // 0 to 6 with its operands.
  LinkProgram(uint16_t lastId, uint8_t timeout) {
    Append<uint16_t>(bytes, lastId);
    Append<uint8_t>(bytes, timeout);
  }
  void Request(uint16_t messageId, uint8_t form, uint8_t payloadLength) {
    Append<uint8_t>(bytes, 0), Append<uint16_t>(bytes, messageId), Append<uint8_t>(bytes, form);
    Append<uint8_t>(bytes, payloadLength);
  }
  // selector: 0 more data, 4 success, 6 not found
  void Chunk(uint8_t request, uint8_t selector, uint8_t length) {
    Append<uint8_t>(bytes, 1), Append<uint8_t>(bytes, request), Append<uint8_t>(bytes, selector);
    Append<uint8_t>(bytes, length);
  }
  void Stray(uint16_t requestId, uint8_t selector, uint8_t length) {
    Append<uint8_t>(bytes, 2), Append<uint16_t>(bytes, requestId), Append<uint8_t>(bytes, selector);
    Append<uint8_t>(bytes, length);
  }
  void Unsolicited(uint8_t selector, uint8_t length) {
    Append<uint8_t>(bytes, 3), Append<uint8_t>(bytes, selector), Append<uint8_t>(bytes, length);
  }
  void Wait(uint8_t request) { Append<uint8_t>(bytes, 4), Append<uint8_t>(bytes, request); }
  void Drain() { Append<uint8_t>(bytes, 5); }
  void Switch(bool active) { Append<uint8_t>(bytes, 6), Append<uint8_t>(bytes, active ? 1 : 0); }
};

void Link(const std::filesystem::path& dir) {
  // Two "more data" chunks, one of them empty, then a success chunk.
  LinkProgram chunked(0, 15);
  chunked.Request(1003, 0, 16);
  chunked.Chunk(0, 0, 200);
  chunked.Chunk(0, 0, 0);
  chunked.Chunk(0, 4, 50);
  chunked.Wait(0);
  Write(dir, "chunked_reply", chunked.bytes);

  // The last id, 0xFFFE, sits two below the 16-bit limit; the first request completes while the
  // second is mid-reply, and the second ends not found after an unsolicited chunk.
  LinkProgram interleaved(0xFFFE, 15);
  interleaved.Request(3, 1, 0);
  interleaved.Request(2003, 0, 16);
  interleaved.Chunk(1, 0, 30);
  interleaved.Chunk(0, 4, 8);
  interleaved.Unsolicited(4, 24);
  interleaved.Chunk(1, 6, 0);
  interleaved.Wait(0);
  interleaved.Wait(1);
  Write(dir, "interleaved_across_the_wrap", interleaved.bytes);

  // With timeout byte 1, request 0 is waited on after only a "more data" chunk; its success chunk
  // and a stray come afterwards.
  LinkProgram late(100, 1);
  late.Request(1001, 1, 0);
  late.Chunk(0, 0, 12);
  late.Wait(0);
  late.Chunk(0, 4, 12);
  late.Stray(7, 4, 3);
  late.Drain();
  Write(dir, "time_out_then_late_chunk", late.bytes);

  // Message 5 is requested while the client is switched off and message 6 after it is back on;
  // only request 1 gets a chunk, 255 bytes long.
  LinkProgram inactive(40, 3);
  inactive.Switch(false);
  inactive.Request(5, 1, 0);
  inactive.Switch(true);
  inactive.Request(6, 1, 0);
  inactive.Chunk(1, 4, 255);
  Write(dir, "inactive_client", inactive.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // Each generator writes into its own subdirectory of the corpus root.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  BlockReplies(root / "block_replies");
  SingleRecords(root / "single_record");
  ServiceInfo(root / "service_info");
  ActivityChanges(root / "activity_changes");
  Link(root / "link");
  return 0;
}
