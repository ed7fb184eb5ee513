// The single-record replies (messages 1001, 1002, 2001, 2002) through the
// single-record rule and both 24-byte record readers.
//
// Input: the reply status (4 bytes, little-endian), a flags byte (bit 0: no
// reply buffer at all), "now" for the step counter's time arithmetic
// (8 bytes), then the reply. The oracle says from the status and the length
// alone whether the rule yields a record, nothing, or which failure; a
// record is read as an activity reading and as a step reading and checked
// against the bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "monitors/ActivityClassification.h"
#include "monitors/ActivityMonitor.h"
#include "monitors/HistoryReplies.h"
#include "monitors/StepWire.h"
#include "platform/Error.h"
#include "records/ActivityMonitorReading.h"
#include "records/StepCounterReading.h"

namespace {

using KinetFuzz::Le;

constexpr int32_t kNoError = 0;
constexpr int32_t kInvalidData = static_cast<int32_t>(0x8007000D);

// What HandleStandardErrors throws for a status whose low 16 bits are not 0:
// the status itself for the service's known conditions, else E_FAIL.
int32_t StandardFailure(int32_t status) {
  switch (static_cast<uint32_t>(status) & 0xFFFFu) {
    case 87:
    case 170:
    case 316:
    case 1003:
    case 1164:
    case 1167:
    case 15841:
      return status;
    default:
      return platform::hresult::kFail;
  }
}

void CheckActivityReading(const uint8_t* record) {
  auto reading = Orvel::Kinet::ActivityMonitor::CreateReading(record);
  KINET_FUZZ_CHECK(reading);
  KINET_FUZZ_CHECK(reading->Mode() == Orvel::Kinet::ClassifyActivityFlags(Le<uint64_t>(record, 0)));
  KINET_FUZZ_CHECK(reading->Timestamp().UniversalTime == Le<int64_t>(record, 16));
}

void CheckStepReading(const uint8_t* record, int64_t now) {
  using HIDMessage::StepTimestamp;
  const auto wire = HIDMessage::StepCounterReading::Read(record);
  for (StepTimestamp cut : {StepTimestamp::AsReceived, StepTimestamp::WholeSecond}) {
    auto reading = wire.ToReading(cut);
    KINET_FUZZ_CHECK(reading->FirstStepCount() == Le<uint32_t>(record, 0));
    KINET_FUZZ_CHECK(reading->SecondStepCount() == Le<uint32_t>(record, 4));
    KINET_FUZZ_CHECK(reading->SecondStepDuration().Duration == int64_t{Le<uint32_t>(record, 8)} * 10'000'000);
    KINET_FUZZ_CHECK(reading->FirstStepDuration().Duration == int64_t{Le<uint32_t>(record, 12)} * 10'000'000);
    const int64_t timestamp = Le<int64_t>(record, 16);
    const int64_t shown = reading->Timestamp().UniversalTime;
    if (cut == StepTimestamp::AsReceived) {
      KINET_FUZZ_CHECK(shown == timestamp);
    } else {
      KINET_FUZZ_CHECK(static_cast<uint64_t>(shown) % 10'000'000u == 0);
      KINET_FUZZ_CHECK(static_cast<uint64_t>(timestamp) - static_cast<uint64_t>(shown) < 10'000'000u);
    }
  }
  // The time arithmetic of the step queries, on the reply's own time stamp:
  // none of it may overflow a signed value.
  const int64_t timestamp = wire.Timestamp;
  (void)HIDMessage::InCurrentReadingWindow(now, timestamp);
  const int64_t signedPoint = HIDMessage::Signed999MsPoint(timestamp);
  const int64_t unsignedPoint = HIDMessage::Unsigned999MsPoint(timestamp);
  if (timestamp >= 0) KINET_FUZZ_CHECK(signedPoint == unsignedPoint);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KinetFuzz::ByteReader input(data, size);
  const auto status = static_cast<int32_t>(input.U32());
  const bool noBuffer = (input.U8() & 1) != 0;
  const auto now = static_cast<int64_t>(input.U64());
  const std::vector<uint8_t> bytes = input.Rest();
  const auto reply = noBuffer ? nullptr : KinetFuzz::ExactCopy(bytes.data(), bytes.size());
  const size_t length = noBuffer ? 0 : bytes.size();

  int32_t expected = kNoError;
  bool expectRecord = false;
  if (HIDMessage::IsNotFoundStatus(status)) {
    expectRecord = false;
  } else if ((static_cast<uint32_t>(status) & 0xFFFFu) != 0) {
    expected = StandardFailure(status);
  } else if (!reply || length < 24) {
    expected = kInvalidData;
  } else {
    expectRecord = true;
  }

  const uint8_t* record = nullptr;
  int32_t failure = kNoError;
  try {
    record = HIDMessage::SingleRecord(status, reply.get(), length);
  } catch (const platform::HResultError& error) {
    failure = error.Code();
  }

  KINET_FUZZ_CHECK(failure == expected);
  KINET_FUZZ_CHECK((record != nullptr) == expectRecord);
  if (record) {
    KINET_FUZZ_CHECK(record == reply.get());
    CheckActivityReading(record);
    CheckStepReading(record, now);
  } else {
    // A missing record makes no reading.
    KINET_FUZZ_CHECK(!Orvel::Kinet::ActivityMonitor::CreateReading(nullptr));
  }
  return 0;
}
