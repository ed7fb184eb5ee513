/*
 * Implements the activity monitor's queries, its ReadingChanged event and its handling of the
 * link's unsolicited messages. Each query starts one operation whose worker takes the service
 * link, sends its request and turns each wire record into a reading through CreateReading. A
 * history is first clamped and possibly split by PlanHistory, and the readings of the two halves
 * are joined with the repeat at their boundary left out. OnConnected subscribes the one instance
 * once per process, OnClose removes that subscription, and OnMessageReceived raises ReadingChanged
 * only while the gate is open.
 */
#include "monitors/ActivityMonitor.h"

#include <memory>
#include <utility>
#include <vector>

#include "diagnostics/HandleStandardErrors.h"
#include "monitors/ActivityWire.h"
#include "monitors/HistoryReplies.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Time.h"
#include "records/ActivityMonitorReading.h"

namespace Orvel::Kinet {

namespace {

using ReadingRef = Ref<IActivityMonitorReadingPublicNonVirtuals>;

// The one or two time ranges that a history asks for, after clamping.
struct HistoryRanges {
  HIDMessage::TimeRange ranges[2];
  size_t count = 0;
};

// Clamps [start, start + span] to the ten days before now and splits a
// period of more than five whole days into two halves of equal length (an
// odd tick count leaves the last tick out). The clamping compares the
// values as unsigned numbers, so a time before 1601 counts as far in the
// future. Fails through HandleStandardErrors(E_INVALIDARG) when the clamped
// start lies after the clamped end.
HistoryRanges PlanHistory(int64_t start, int64_t span, int64_t now) {
  auto first = static_cast<uint64_t>(start);
  auto end = first + static_cast<uint64_t>(span);
  const auto latest = static_cast<uint64_t>(now);
  // Ten days, at 864,000,000,000 ticks per day, before now.
  const uint64_t earliest = latest - static_cast<uint64_t>(ActivityMonitor::kHistoryWindowTicks);
  if (first < earliest) first = earliest;
  if (end > latest) end = latest;
  // This happens, for example, when start lies after now, or when start + span ends more than ten
  // days ago.
  if (first > end) HandleStandardErrors(platform::hresult::kInvalidArgument);

  HistoryRanges plan;
  const uint64_t length = end - first;
  // Integer division of the whole days. A period of 5.9 days gives 5 and stays in one range, while
  // 6 days or more is split.
  if (length / static_cast<uint64_t>(ActivityMonitor::kDayTicks) <= ActivityMonitor::kMostDaysInOneRange) {
    plan.ranges[0] = {static_cast<int64_t>(first), static_cast<int64_t>(end)};
    plan.count = 1;
  } else {
    const uint64_t half = length / 2;
    plan.ranges[0] = {static_cast<int64_t>(first), static_cast<int64_t>(first + half)};
    // The second half ends at first + 2 * half. For a length of 7 days plus 1 tick, half is 3.5
    // days and the last tick is left out.
    plan.ranges[1] = {static_cast<int64_t>(first + half), static_cast<int64_t>(first + 2 * half)};
    plan.count = 2;
  }
  return plan;
}

// The service reports the reading at the boundary of two halves in both.
bool IsSameReading(const ReadingRef& a, const ReadingRef& b) {
  // Only Mode and Timestamp are compared, so two readings that agree on both count as one.
  return a->Mode() == b->Mode() && a->Timestamp() == b->Timestamp();
}

}  // namespace

Ref<ActivityMonitorReading> ActivityMonitor::CreateReading(const uint8_t* record) {
  // A null record gives a null reading, which the single-reading queries return as "no reading".
  if (record == nullptr) return nullptr;
  return HIDMessage::ActivityMonitorReading::Read(record).ToReading();
}

// --- Event and gate ----------------------------------------------------------

platform::EventRegistrationToken ActivityMonitor::ReadingChanged(ActivityReadingChangedEventHandler handler) {
  ThrowIfClosed();
  const platform::EventRegistrationToken token = m_readingChanged.Add(std::move(handler));
  // A Close that ran meanwhile may already have dropped the handlers; a
  // handler added after that must not outlive it.
  if (IsClosedNow()) {
    m_readingChanged.Remove(token);
    // The monitor is closed by now, so this throws. The caller gets the closed failure instead of
    // a token whose handler was already dropped.
    ThrowIfClosed();
  }
  return token;
}

void ActivityMonitor::ReadingChanged(platform::EventRegistrationToken token) {
  ThrowIfClosed();
  m_readingChanged.Remove(token);
}

bool ActivityMonitor::ReadingChangedEnabled() const {
  ThrowIfClosed();
  // An atomic load, so a value set on another thread is seen here without a lock.
  return m_readingChangedEnabled.load();
}

void ActivityMonitor::ReadingChangedEnabled(bool value) {
  ThrowIfClosed();
  m_readingChangedEnabled.store(value);
}

void ActivityMonitor::RaiseReadingChanged(const Ref<IActivityMonitor>& sender, const ReadingRef& reading) {
  m_readingChanged.Raise(sender, reading);
}

// --- Queries -----------------------------------------------------------------

Ref<IAsyncOperation<ReadingRef>> ActivityMonitor::GetCurrentReadingAsync() {
  return StartOperation(kGetCurrentReadingEvent, [](ActivityMonitor& self) { return self.GetCurrentReadingWorker(); });
}

Ref<IAsyncOperation<Ref<IVector<ReadingRef>>>> ActivityMonitor::GetActivityHistoryAsync(DateTime start, TimeSpan span) {
  // start and span are captured by value, so the worker still has them after this call returns.
  return StartOperation(kGetActivityHistoryEvent,
                        [start, span](ActivityMonitor& self) { return self.GetActivityHistoryWorker(start, span); });
}

Ref<IAsyncOperation<ReadingRef>> ActivityMonitor::GetActivityAtAsync(DateTime time) {
  return StartOperation(kGetActivityAtEvent, [time](ActivityMonitor& self) { return self.GetActivityAtWorker(time); });
}

ReadingRef ActivityMonitor::GetCurrentReadingWorker() {
  Ref<VeskServiceClientHelper> link = ServiceLink();
  int32_t status = 0;
  uint32_t length = 0;
  ReplyBuffer<HIDMessage::ActivityMonitorReading> reply = link->InvokeCurrentActivityReading(status, length);
  // A null pointer from SingleRecord becomes a null reading through CreateReading.
  return CreateReading(HIDMessage::SingleRecord(status, reply.Bytes(), length));
}

ReadingRef ActivityMonitor::GetActivityAtWorker(DateTime time) {
  Ref<VeskServiceClientHelper> link = ServiceLink();
  ReplyBuffer<HIDMessage::ActivityMonitorReading> reply;
  int32_t status = 0;
  uint32_t length = 0;
  // Passes the address of the time's tick count, whose 8 bytes become the request's payload.
  RequestReadingAt(*link, reply, status, length, &time.UniversalTime);
  return CreateReading(HIDMessage::SingleRecord(status, reply.Bytes(), length));
}

void ActivityMonitor::RequestReadingAt(VeskServiceClientHelper& link,
                                       ReplyBuffer<HIDMessage::ActivityMonitorReading>& reply, int32_t& status,
                                       uint32_t& length, const int64_t* time) {
  reply = link.InvokeActivityReadingAt(status, length, time);
}

Ref<IVector<ReadingRef>> ActivityMonitor::GetActivityHistoryWorker(DateTime start, TimeSpan span) {
  // Clamping and validation happen before any request, so an invalid period sends nothing to the
  // service.
  const HistoryRanges plan = PlanHistory(start.UniversalTime, span.Duration, platform::GetSystemTimeAsFileTime());

  auto readings = std::make_shared<platform::Vector<ReadingRef>>();
  // The last reading kept so far, carried across ranges to detect the reading that the service
  // repeats at the boundary.
  ReadingRef last;
  for (size_t r = 0; r < plan.count; ++r) {
    Ref<VeskServiceClientHelper> link = ServiceLink();
    int32_t status = 0;
    uint32_t length = 0;
    ReplyBuffer<uint8_t> reply =
        link->InvokeWithTimeRange(status, length, HIDMessageId::ActivityHistory, plan.ranges[r]);
    HandleStandardErrors(status);
    // An empty or missing reply in either range fails the whole history, and readings already
    // gathered from the first range are discarded.
    if (!reply || length == 0) platform::Throw(HIDMessage::kInvalidData);

    bool firstOfRange = true;
    HIDMessage::WalkBlocks(reply.Bytes(), length, HIDMessage::ActivityMonitorReadingBlock, [&](const uint8_t* record) {
      ReadingRef reading = CreateReading(record);
      // Only the first record of a range is checked, and only against the last kept reading. In
      // the first range last is still null, so nothing is skipped there.
      const bool repeatsBoundary = firstOfRange && last && IsSameReading(reading, last);
      firstOfRange = false;
      if (!repeatsBoundary) readings->Append(std::move(reading));
    });
    // If no reading has been kept yet, last stays null and the next range's first record is kept.
    if (readings->Size() != 0) last = readings->GetAt(readings->Size() - 1);
  }
  return readings;
}

// --- Unsolicited messages ----------------------------------------------------

void ActivityMonitor::OnConnected() {
  // The flag is never cleared, so once subscribed (and even after Close) this returns without
  // subscribing again.
  if (s_handlerRegistered.load()) return;
  // Holds the instance strongly for the rest of this call. The delegate itself refers to it only
  // weakly.
  Ref<ActivityMonitor> instance = s_instance;
  Ref<VeskServiceClientHelper> link = ServiceLink();
  const platform::EventRegistrationToken token =
      link->MessageReceived(platform::WeakDelegate<VeskServiceClientHelper::MessageReceivedEventHandler>(
          instance, &ActivityMonitor::OnMessageReceived));
  s_handlerToken.store(token);
  // Stored before the flag is set, so OnClose never sees the flag without the link it needs.
  instance->m_subscribedLink = link;
  s_handlerRegistered.store(true);
}

void ActivityMonitor::OnClose() noexcept {
  if (s_handlerRegistered.load()) {
    // If the link is already gone there is no subscription left to remove, so nothing is done.
    if (Ref<VeskServiceClientHelper> link = m_subscribedLink.lock()) link->MessageReceived(s_handlerToken.load());
  }
  // Dropping every handler here is what the check after Add in ReadingChanged relies on.
  m_readingChanged.Clear();
}

void ActivityMonitor::OnMessageReceived(const Ref<VeskServiceClientHelper::IVeskServiceClient>& /*sender*/,
                                        const Ref<VeskServiceClientHelper::IVeskMessageEventArgs>& args) {
  // The gate is checked first, so while it is closed no call is made on the message at all.
  if (!m_readingChangedEnabled.load()) return;
  if (!args) return;
  Ref<VeskServiceClientHelper::IVeskMessage> message = args->Message();
  if (!message || message->MessageId() != static_cast<uint16_t>(HIDMessageId::ActivityReadingChanged)) return;
  if (message->Status() != 0) return;

  Ref<platform::IVector<uint8_t>> payload = message->Payload();
  if (!payload) return;
  std::vector<uint8_t> bytes(payload->Size());
  // Shrinks the buffer to the number of bytes GetMany actually copied, which may be fewer than
  // Size reported.
  bytes.resize(payload->GetMany(0, bytes));
  // A payload too short for a whole record (empty included) reports nothing.
  if (bytes.size() < HIDMessage::ActivityMonitorReading::kSize) return;

  // The sender passed to handlers is this monitor itself.
  RaiseReadingChanged(platform::RefFromThis(this), CreateReading(bytes.data()));
}

platform::Ref<platform::IActivationFactory> MakeActivityMonitorFactory() {
  // Every lookup of the class makes a new factory object.
  return std::make_shared<MonitorFactory<ActivityMonitor>>();
}

}  // namespace Orvel::Kinet
