/*
 * Implements the place monitor's queries: each public member starts a pool task through
 * StartOperation, and its worker sends one message through ServiceLink and builds fresh places
 * from the reply with WalkBlocks and the PlaceWire readers. The known-places worker picks message
 * 3014, 3013 or 3003 from the service's capabilities. Home, work and by-id lookups await the
 * public GetKnownPlacesAsync and take the first match, and GetPlaceAtAsync awaits
 * GetPlaceHistoryAsync with a zero span. Because those inner calls go through public members, each
 * writes that member's event too, and fails with RO_E_CLOSED if Close ran before it started.
 */
#include "monitors/PlaceMonitor.h"

#include <memory>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/KinetHelper.h"
#include "diagnostics/EtwLogging.h"
#include "diagnostics/HandleStandardErrors.h"
#include "monitors/HistoryReplies.h"
#include "monitors/PlaceWire.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "service/VeskServiceClientHelper.h"

namespace Orvel::Kinet {

namespace {

using PlaceRef = PlaceMonitor::PlaceRef;
using PlaceList = PlaceMonitor::PlaceList;

// A DateTime plus a TimeSpan, wrapping as the service's own arithmetic does.
int64_t WrappingSum(int64_t a, int64_t b) {
  // The sum is taken in unsigned arithmetic to avoid signed overflow: INT64_MAX plus 1 gives
  // INT64_MIN.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Sends a known-places message (no payload) and reads its reply of blocks of
// kind, each record a Record (PlaceV1 or PlaceV3). "Not found" is an empty
// list rather than a failure; a success without bytes is E_FAIL, unlike the
// history's invalid data.
template <class Record>
PlaceList QueryKnownPlaces(HIDMessageId messageId, const HIDMessage::BlockKind& kind) {
  int32_t status = 0;
  uint32_t length = 0;
  // Fills status and length with the reply's status and byte count.
  ReplyBuffer<uint8_t> reply = ServiceLink()->InvokeByMessageId(status, length, messageId);

  // Created before the status check, so a "not found" reply yields an empty vector, never a null
  // list.
  auto places = std::make_shared<platform::Vector<PlaceRef>>();
  if (HIDMessage::IsNotFoundStatus(status)) return places;
  HandleStandardErrors(status);
  if (!reply || length == 0) platform::Throw(platform::hresult::kFail);
  HIDMessage::WalkBlocks(reply.Bytes(), length, kind, [&](const uint8_t* bytes) {
    const Record record = Record::Read(bytes);
    // Kind is read unsigned, so kind 5 is kept, 6 is dropped, and a wire value of -1 reads as
    // 4294967295 and is dropped. The return skips only this record.
    if (record.Kind > PlaceMonitor::kHighestKnownPlaceKind) return;
    places->Append(record.ToPlace());
  });
  return places;
}

}  // namespace

Ref<IAsyncOperation<PlaceList>> PlaceMonitor::GetKnownPlacesAsync() {
  return StartOperation(kGetKnownPlacesEvent, [](PlaceMonitor& self) { return self.GetKnownPlacesWorker(); });
}

Ref<IAsyncOperation<PlaceRef>> PlaceMonitor::GetHomeAsync() {
  return StartOperation(kGetHomeEvent, [](PlaceMonitor& self) { return self.GetHomeWorker(); });
}

Ref<IAsyncOperation<PlaceRef>> PlaceMonitor::GetWorkAsync() {
  return StartOperation(kGetWorkEvent, [](PlaceMonitor& self) { return self.GetWorkWorker(); });
}

Ref<IAsyncOperation<PlaceRef>> PlaceMonitor::GetKnownPlaceAsync(uint32_t id) {
  return StartOperation(kGetKnownPlaceEvent, [id](PlaceMonitor& self) { return self.GetKnownPlaceWorker(id); });
}

Ref<IAsyncOperation<PlaceList>> PlaceMonitor::GetPlaceHistoryAsync(DateTime start, TimeSpan span) {
  return StartOperation(kGetPlaceHistoryEvent,
                        [start, span](PlaceMonitor& self) { return self.GetPlaceHistoryWorker(start, span); });
}

Ref<IAsyncOperation<PlaceRef>> PlaceMonitor::GetPlaceAtAsync(DateTime time) {
  return StartOperation(kGetPlaceAtEvent, [time](PlaceMonitor& self) { return self.GetPlaceAtWorker(time); });
}

PlaceList PlaceMonitor::GetKnownPlacesWorker() {
  // Held until the query has ended.
  Ref<ApiSupportedCapabilities> capabilities = KinetHelper::GetApiSupportedCapabilities();
  // A null capabilities object falls back to the first record form, as does a service without
  // third-form support.
  if (capabilities && capabilities->m_supportsV3Queries) return GetKnownPlacesV3();
  return GetKnownPlacesV1();
}

PlaceList PlaceMonitor::GetKnownPlacesV1() {
  Orvel::Internal::WriteInfoEvent(kGetKnownPlacesV1Event);
  // Asked again rather than passed in: a fetch that failed a moment ago is
  // not cached, so this is a second attempt.
  Ref<ApiSupportedCapabilities> capabilities = KinetHelper::GetApiSupportedCapabilities();
  const HIDMessageId messageId =
      capabilities && capabilities->m_supportsV2Queries ? HIDMessageId::KnownPlacesV2 : HIDMessageId::KnownPlacesV1;
  return QueryKnownPlaces<HIDMessage::PlaceV1>(messageId, HIDMessage::PlaceV1Block);
}

PlaceList PlaceMonitor::GetKnownPlacesV3() {
  Orvel::Internal::WriteInfoEvent(kGetKnownPlacesV3Event);
  return QueryKnownPlaces<HIDMessage::PlaceV3>(HIDMessageId::KnownPlacesV3, HIDMessage::PlaceV3Block);
}

template <class Matches>
PlaceRef PlaceMonitor::FirstKnownPlace(Matches matches) {
  // Awaits on this pool task; a failure of the inner query propagates unchanged, and a null list
  // gives null.
  PlaceList places = platform::Await(GetKnownPlacesAsync());
  if (!places) return nullptr;
  const uint32_t size = places->Size();
  for (uint32_t i = 0; i < size; ++i) {
    PlaceRef place = places->GetAt(i);
    // Null entries are skipped, and the scan keeps reply order, so the first match wins.
    if (place && matches(*place)) return place;
  }
  return nullptr;
}

PlaceRef PlaceMonitor::GetHomeWorker() {
  return FirstKnownPlace([](const IPlacePublicNonVirtuals& place) { return place.Kind() == PlaceKind::Home; });
}

PlaceRef PlaceMonitor::GetWorkWorker() {
  return FirstKnownPlace([](const IPlacePublicNonVirtuals& place) { return place.Kind() == PlaceKind::Work; });
}

PlaceRef PlaceMonitor::GetKnownPlaceWorker(uint32_t id) {
  return FirstKnownPlace([id](const IPlacePublicNonVirtuals& place) { return place.Id() == id; });
}

PlaceList PlaceMonitor::GetPlaceHistoryWorker(DateTime start, TimeSpan span) {
  HIDMessage::TimeRange range;
  range.Start = start.UniversalTime;
  // Nothing orders the two ends: a negative span makes End earlier than Start, and the range is
  // sent as it stands.
  range.End = WrappingSum(start.UniversalTime, span.Duration);

  int32_t status = 0;
  uint32_t length = 0;
  ReplyBuffer<uint8_t> reply = ServiceLink()->InvokeWithTimeRange(status, length, HIDMessageId::PlaceHistory, range);

  // No "not found" case here: its status fails through HandleStandardErrors.
  HandleStandardErrors(status);
  // Unlike the known-places queries, a missing or empty reply here throws invalid data
  // (0x8007000D) rather than E_FAIL.
  if (!reply || length == 0) platform::Throw(HIDMessage::kInvalidData);
  auto places = std::make_shared<platform::Vector<PlaceRef>>();
  // History records are always read in the third form and are not filtered by kind.
  HIDMessage::WalkBlocks(reply.Bytes(), length, HIDMessage::PlaceV3Block,
                         [&](const uint8_t* bytes) { places->Append(HIDMessage::PlaceV3::Read(bytes).ToPlace()); });
  return places;
}

PlaceRef PlaceMonitor::GetPlaceAtWorker(DateTime time) {
  // A zero span sends the range {time, time}; the first place in reply order is returned.
  PlaceList places = platform::Await(GetPlaceHistoryAsync(time, TimeSpan{0}));
  if (!places || places->Size() == 0) return nullptr;
  return places->GetAt(0);
}

platform::Ref<platform::IActivationFactory> MakePlaceMonitorFactory() {
  // The factory holds no monitor; the single instance is created only through GetDefaultAsync.
  return std::make_shared<MonitorFactory<PlaceMonitor>>();
}

}  // namespace Orvel::Kinet
