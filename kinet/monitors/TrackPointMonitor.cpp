/*
 * GetTrackPointsAsync and GetPointAtAsync each wrap a worker in StartOperation. The range worker
 * picks one of three record forms from the service capabilities on each call. The shared
 * QueryTrackPoints template sends the time range and checks the status, then turns every block
 * record into a new TrackPoint in reply order. The point query reuses the public range query with
 * a zero span and keeps only the first point.
 */
#include "monitors/TrackPointMonitor.h"

#include <memory>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/KinetHelper.h"
#include "diagnostics/HandleStandardErrors.h"
#include "monitors/HistoryReplies.h"
#include "monitors/TrackPointWire.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "service/HIDMessage.h"
#include "service/VeskServiceClientHelper.h"

namespace Orvel::Kinet {

namespace {

using PointRef = TrackPointMonitor::PointRef;
using PointList = TrackPointMonitor::PointList;

// This is the result thrown when the service status reports "not found".
constexpr platform::HResult kNotFound = platform::MakeHResult(0x80070490);

// A DateTime plus a TimeSpan, wrapping as the service's own arithmetic does.
int64_t WrappingSum(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Sends {start, start + span} with messageId and reads its reply of blocks
// of kind, each record a Record (TrackPointV1, V2 or V3).
template <class Record>
PointList QueryTrackPoints(HIDMessageId messageId, const HIDMessage::BlockKind& kind, DateTime start, TimeSpan span) {
  HIDMessage::TimeRange range;
  // The start is sent as given, without the 999-millisecond rounding that the step counter
  // applies.
  range.Start = start.UniversalTime;
  range.End = WrappingSum(start.UniversalTime, span.Duration);

  int32_t status = 0;
  uint32_t length = 0;
  ReplyBuffer<uint8_t> reply = ServiceLink()->InvokeWithTimeRange(status, length, messageId, range);

  // "Not found" fails on its own, whatever came with it, and writes no
  // error event.
  if (HIDMessage::IsNotFoundStatus(status)) platform::Throw(kNotFound);
  HandleStandardErrors(status);
  // A reply that is null or empty fails as invalid data instead of giving an empty list.
  if (!reply || length == 0) platform::Throw(HIDMessage::kInvalidData);
  auto points = std::make_shared<platform::Vector<PointRef>>();
  // There is one point per record, and the reply order is kept.
  HIDMessage::WalkBlocks(reply.Bytes(), length, kind,
                         [&](const uint8_t* bytes) { points->Append(Record::Read(bytes).ToTrackPoint()); });
  return points;
}

}  // namespace

Ref<IAsyncOperation<PointList>> TrackPointMonitor::GetTrackPointsAsync(DateTime start, TimeSpan span) {
  return StartOperation(kGetTrackPointsEvent,
                        [start, span](TrackPointMonitor& self) { return self.GetTrackPointsWorker(start, span); });
}

Ref<IAsyncOperation<PointRef>> TrackPointMonitor::GetPointAtAsync(DateTime time) {
  return StartOperation(kGetPointAtEvent, [time](TrackPointMonitor& self) { return self.GetPointAtWorker(time); });
}

PointList TrackPointMonitor::GetTrackPointsWorker(DateTime start, TimeSpan span) {
  // Chosen anew on every call; held until the query has ended.
  Ref<ApiSupportedCapabilities> capabilities = KinetHelper::GetApiSupportedCapabilities();
  // V3 wins over V2 when both are reported; without capabilities, or with neither flag set, V1 is
  // used.
  if (capabilities && capabilities->m_supportsV3Queries) return GetTrackPointsV3(start, span);
  if (capabilities && capabilities->m_supportsV2Queries) return GetTrackPointsV2(start, span);
  return GetTrackPointsV1(start, span);
}

PointList TrackPointMonitor::GetTrackPointsV1(DateTime start, TimeSpan span) {
  return QueryTrackPoints<HIDMessage::TrackPointV1>(HIDMessageId::TrackPointsV1, HIDMessage::TrackPointV1Block, start,
                                                    span);
}

PointList TrackPointMonitor::GetTrackPointsV2(DateTime start, TimeSpan span) {
  return QueryTrackPoints<HIDMessage::TrackPointV2>(HIDMessageId::TrackPointsV2, HIDMessage::TrackPointV2Block, start,
                                                    span);
}

PointList TrackPointMonitor::GetTrackPointsV3(DateTime start, TimeSpan span) {
  return QueryTrackPoints<HIDMessage::TrackPointV3>(HIDMessageId::TrackPointsV3, HIDMessage::TrackPointV3Block, start,
                                                    span);
}

PointRef TrackPointMonitor::GetPointAtWorker(DateTime time) {
  // A zero span asks for the range {time, time}. Any failure of the range query, including not
  // found, propagates through the await.
  PointList points = platform::Await(GetTrackPointsAsync(time, TimeSpan{0}));
  if (!points || points->Size() == 0) return nullptr;
  // The first point is returned whatever its time stamp.
  return points->GetAt(0);
}

platform::Ref<platform::IActivationFactory> MakeTrackPointMonitorFactory() {
  return std::make_shared<MonitorFactory<TrackPointMonitor>>();
}

}  // namespace Orvel::Kinet
