/*
 * Each public query hands a private worker to StartOperation along with its event text, and the
 * worker runs as one task. Workers ask the service link for a record and decode the 24-byte record
 * with the StepWire helpers, then build new public readings. The range query is built from other
 * public queries of this same monitor, which it awaits on its own task: the reading at start, or
 * else the first history entry, and the reading at end. It returns their field-by-field
 * difference. The history query awaits the reading at start when the service reports no readings.
 */
#include "monitors/StepCounter.h"

#include <memory>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/KinetHelper.h"
#include "diagnostics/HandleStandardErrors.h"
#include "monitors/HistoryReplies.h"
#include "monitors/StepWire.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Time.h"
#include "records/StepCount.h"
#include "records/StepCounterReading.h"

namespace Orvel::Kinet {

namespace {

using ReadingRef = Ref<IStepCounterReadingPublicNonVirtuals>;

// DateTime and TimeSpan sums wrap around, as the service's own arithmetic
// does.
int64_t WrappingSum(int64_t a, int64_t b) {
  // The sum is done in unsigned arithmetic, so INT64_MAX + 1 gives INT64_MIN and never overflows
  // as signed.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrappingDifference(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Minimum span of a step-count range in ticks: the minutes times 60 wrap in
// 32 bits, as the service computes them, before the scale to ticks.
int64_t MinimumRangeTicks(uint32_t minutes) {
  // With 5 minutes this gives 300 seconds, or 3,000,000,000 ticks. From 71,582,789 minutes upward
  // the seconds wrap, and that value gives 44 seconds.
  const uint32_t seconds = minutes * 60u;
  return static_cast<int64_t>(static_cast<uint64_t>(seconds) * static_cast<uint64_t>(platform::kTicksPerSecond));
}

// The test is strict per field, so equal values count as unchanged; a true result makes the range
// query return an all-zero count.
bool AnyFieldDecreased(const ReadingRef& from, const ReadingRef& to) {
  return from->FirstStepCount() > to->FirstStepCount() ||
         from->FirstStepDuration().Duration > to->FirstStepDuration().Duration ||
         from->SecondStepCount() > to->SecondStepCount() ||
         from->SecondStepDuration().Duration > to->SecondStepDuration().Duration;
}

}  // namespace

// The lambda captures nothing; StartOperation supplies the monitor that the worker runs on.
Ref<IAsyncOperation<ReadingRef>> StepCounter::GetCurrentReadingAsync() {
  return StartOperation(kGetCurrentReadingEvent, [](StepCounter& self) { return self.GetCurrentReadingWorker(); });
}

Ref<IAsyncOperation<Ref<IStepCountPublicNonVirtuals>>> StepCounter::GetStepCountForRangeAsync(DateTime start,
                                                                                              TimeSpan span) {
  // start and span are captured by value, so the task does not depend on the caller's copies.
  return StartOperation(kGetStepCountForRangeEvent,
                        [start, span](StepCounter& self) { return self.GetStepCountForRangeWorker(start, span); });
}

Ref<IAsyncOperation<Ref<IVector<ReadingRef>>>> StepCounter::GetStepCountHistoryAsync(DateTime start, TimeSpan span) {
  return StartOperation(kGetStepCountHistoryEvent,
                        [start, span](StepCounter& self) { return self.GetStepCountHistoryWorker(start, span); });
}

Ref<IAsyncOperation<ReadingRef>> StepCounter::GetStepCountAtAsync(DateTime time) {
  return StartOperation(kGetStepCountAtEvent, [time](StepCounter& self) { return self.GetStepCountAtWorker(time); });
}

ReadingRef StepCounter::GetCurrentReadingWorker() {
  Ref<VeskServiceClientHelper> link = ServiceLink();
  int32_t status = 0;
  uint32_t length = 0;
  ReplyBuffer<HIDMessage::StepCounterReading> reply = link->InvokeCurrentStepCounterReading(status, length);
  const uint8_t* record = HIDMessage::SingleRecord(status, reply.Bytes(), length);
  // When SingleRecord finds no record for this status and length, the query yields null and does
  // not fail.
  if (!record) return nullptr;
  return HIDMessage::StepCounterReading::Read(record).ToReading(HIDMessage::StepTimestamp::AsReceived);
}

ReadingRef StepCounter::GetStepCountAtWorker(DateTime time) {
  const int64_t now = platform::GetSystemTimeAsFileTime();
  // A time up to 9,999,999 ticks before now is answered by the current reading, with its time
  // stamp as received. For example, now 100,000,000 and time 95,000,000 differ by 5,000,000, which
  // is in the window. A time later than now wraps to a huge unsigned difference, so it is out of
  // the window.
  if (HIDMessage::InCurrentReadingWindow(now, time.UniversalTime)) {
    return platform::Await(GetCurrentReadingAsync());
  }

  // For example, 12,345,678,901 has remainder 5,678,901, so the service is asked for
  // 12,340,000,000 + 9,990,000 = 12,349,990,000.
  const int64_t asked = HIDMessage::Signed999MsPoint(time.UniversalTime);
  Ref<VeskServiceClientHelper> link = ServiceLink();
  ReplyBuffer<HIDMessage::StepCounterReading> reply;
  int32_t status = 0;
  uint32_t length = 0;
  // asked is passed by address as the 8-byte payload and must outlive this call.
  RequestReadingAt(*link, reply, status, length, &asked);
  const uint8_t* record = HIDMessage::SingleRecord(status, reply.Bytes(), length);
  if (!record) return nullptr;
  return HIDMessage::StepCounterReading::Read(record).ToReading(HIDMessage::StepTimestamp::WholeSecond);
}

void StepCounter::RequestReadingAt(VeskServiceClientHelper& link, ReplyBuffer<HIDMessage::StepCounterReading>& reply,
                                   int32_t& status, uint32_t& length, const int64_t* time) {
  // The assignment replaces whatever buffer the caller's reply held.
  reply = link.InvokeStepCounterReadingAt(status, length, time);
}

Ref<IVector<ReadingRef>> StepCounter::GetStepCountHistoryWorker(DateTime start, TimeSpan span) {
  HIDMessage::TimeRange range;
  range.Start = HIDMessage::Signed999MsPoint(start.UniversalTime);
  // The end comes from the wrapped start + span with the unsigned remainder; for a non-negative
  // sum it matches the signed form used for the start.
  range.End = HIDMessage::Unsigned999MsPoint(WrappingSum(start.UniversalTime, span.Duration));

  auto readings = std::make_shared<platform::Vector<ReadingRef>>();
  {
    Ref<VeskServiceClientHelper> link = ServiceLink();
    int32_t status = 0;
    uint32_t length = 0;
    ReplyBuffer<uint8_t> reply = link->InvokeWithTimeRange(status, length, HIDMessageId::StepCountHistory, range);
    // Service errors are reported first. After that, a missing or zero-length reply throws
    // kInvalidData, so a period without readings must still arrive as a non-empty reply.
    HandleStandardErrors(status);
    if (!reply || length == 0) platform::Throw(HIDMessage::kInvalidData);
    // The callback runs once per record, so the readings keep the order of the reply.
    HIDMessage::WalkBlocks(reply.Bytes(), length, HIDMessage::StepCounterReadingBlock, [&](const uint8_t* record) {
      readings->Append(HIDMessage::StepCounterReading::Read(record).ToReading(HIDMessage::StepTimestamp::WholeSecond));
    });
  }

  if (readings->Size() == 0) {
    // The reading at start stands in for an empty period when there is one;
    // failing to get it leaves the list empty rather than failing the query.
    try {
      // Only HResultError is swallowed here; any other exception still fails the history query.
      ReadingRef reading = platform::Await(GetStepCountAtAsync(start));
      if (reading) readings->Append(std::move(reading));
    } catch (const platform::HResultError&) {
    }
  }
  return readings;
}

Ref<IStepCountPublicNonVirtuals> StepCounter::GetStepCountForRangeWorker(DateTime start, TimeSpan span) {
  // The end wraps like the service's own sum, and a negative span gives an end before start.
  const DateTime end{WrappingSum(start.UniversalTime, span.Duration)};
  const int64_t now = platform::GetSystemTimeAsFileTime();
  const bool endIsRecent = HIDMessage::InCurrentReadingWindow(now, end.UniversalTime);

  uint32_t minutes = kDefaultMinimumRangeMinutes;
  // A capabilities object replaces the default of 5 minutes, even when it carries 0.
  if (Ref<ApiSupportedCapabilities> capabilities = KinetHelper::GetApiSupportedCapabilities()) {
    minutes = capabilities->m_minimumStepRangeMinutes;
  }
  // With 5 minutes, a one-minute span (600,000,000 ticks) ending an hour ago is rejected. The same
  // span ending within the last second is accepted. A negative span is always below the minimum.
  if (span.Duration < MinimumRangeTicks(minutes) && !endIsRecent) {
    HandleStandardErrors(platform::hresult::kInvalidArgument);
  }

  // If there is no reading at start, the first entry of the period stands in for it. The history
  // query may itself retry the reading at start when the service reports nothing.
  ReadingRef startReading = platform::Await(GetStepCountAtAsync(start));
  if (!startReading) {
    Ref<IVector<ReadingRef>> history = platform::Await(GetStepCountHistoryAsync(start, span));
    if (!history || history->Size() == 0) return nullptr;
    startReading = history->GetAt(0);
  }

  // A recent end is read through the current reading rather than through the reading at a time.
  ReadingRef endReading =
      endIsRecent ? platform::Await(GetCurrentReadingAsync()) : platform::Await(GetStepCountAtAsync(end));
  if (!endReading) return nullptr;

  // A counter reset, such as a start of 500 steps and an end of 20, yields zeros rather than a
  // wrapped count.
  if (AnyFieldDecreased(startReading, endReading)) return std::make_shared<StepCount>();
  // No field decreased, so the uint32 differences cannot underflow; for example, 1,200 - 500 gives
  // 700.
  return std::make_shared<StepCount>(endReading->FirstStepCount() - startReading->FirstStepCount(),
                                     TimeSpan{WrappingDifference(endReading->FirstStepDuration().Duration,
                                                                 startReading->FirstStepDuration().Duration)},
                                     endReading->SecondStepCount() - startReading->SecondStepCount(),
                                     TimeSpan{WrappingDifference(endReading->SecondStepDuration().Duration,
                                                                 startReading->SecondStepDuration().Duration)});
}

platform::Ref<platform::IActivationFactory> MakeStepCounterFactory() {
  return std::make_shared<MonitorFactory<StepCounter>>();
}

}  // namespace Orvel::Kinet
