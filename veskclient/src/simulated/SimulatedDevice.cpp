/*
 * Simulates a sensor device that the client library can install as a Service. SimulatedDevice only
 * answers for service number 1. For that service it returns a VeskServiceClient whose factory
 * builds a SimulatedSession around the delivery queue it is given. Each session generates its own
 * device data and answers every outgoing message from it under m_lock, then posts the answer to
 * the queue in chunks. While the session is active and the live interval is positive, a timer
 * chain appends a new activity change every interval and pushes it to the client. Deactivating
 * ends that chain at its next tick.
 */
#include "simulated/SimulatedDevice.h"

#include <algorithm>
#include <mutex>

#include "client/DeliveryQueue.h"
#include "client/Timer.h"
#include "client/VeskMessage.h"
#include "client/VeskServiceClient.h"
#include "platform/Time.h"
#include "simulated/DeviceAnswers.h"
#include "simulated/DeviceData.h"
#include "simulated/Random.h"
#include "veskclient/wire/Messages.h"

namespace Orvel::Internal::VeskClient {
namespace {

using Vesk::Testing::SimulatedDeviceOptions;

// The one service that the device offers.
constexpr uint8_t kSensorServiceNumber = 1;

// Activity flag sets of the live changes.
constexpr std::array<uint64_t, 8> kLiveFlags{0x4, 0x8, 0x10, 0x20, 0x200, 0x400, 0x800, 0x1000};

// One client's connection to the device, with its own copy of the data.
class SimulatedSession final : public ServiceSession {
 public:
  // The chunk size is clamped to at least 1 so that PostInChunks always moves forward. The live
  // random source uses the options seed mixed with a constant, so it is seeded separately from the
  // data generation.
  SimulatedSession(const SimulatedDeviceOptions& options, std::shared_ptr<DeliveryQueue> queue)
      : m_olderService(options.olderService),
        m_liveInterval(options.liveActivityInterval),
        m_chunkSize(std::max<size_t>(options.chunkSize, 1)),
        m_queue(std::move(queue)),
        m_data(Vesk::Simulation::GenerateDeviceData(options.seed, platform::GetSystemTimeAsFileTime())),
        m_liveRandom(options.seed ^ 0x5EEDull) {}

  // The scheduled callback captures this, so the timer must stop before any member it touches is
  // destroyed.
  ~SimulatedSession() override { m_timer.Stop(); }

  bool IsActive() override {
    std::lock_guard guard(m_lock);
    return m_active;
  }

  Ref<platform::IAsyncOperation<bool>> ActivateAsync() override {
    bool startTicking;
    {
      std::lock_guard guard(m_lock);
      m_active = true;
      // A new chain starts only if no chain is running. After DeactivateAsync, m_ticking stays
      // true until the pending tick sees the session inactive. Reactivating before that tick keeps
      // the old chain going instead of starting a second one.
      startTicking = m_liveInterval.count() > 0 && !m_ticking;
      m_ticking = m_ticking || startTicking;
    }
    // Scheduling happens outside the lock, because the tick itself takes m_lock.
    if (startTicking) ScheduleTick();
    return platform::CompletedOperation(true);
  }

  Ref<platform::IAsyncOperation<bool>> DeactivateAsync() override {
    std::lock_guard guard(m_lock);
    m_active = false;
    return platform::CompletedOperation(true);
  }

  Ref<platform::IAsyncOperation<bool>> SendMessageAsync(OutgoingMessage message) override {
    Vesk::Simulation::Answer answer;
    {
      std::lock_guard guard(m_lock);
      // The answer is built under the lock because Tick may append to m_data.activityChanges at
      // the same time.
      answer = Vesk::Simulation::AnswerMessage(message.messageId, message.payload, m_data, m_olderService,
                                               platform::GetSystemTimeAsFileTime());
    }
    // Posting happens after the lock is released, so queue delivery never runs while m_lock is
    // held.
    PostInChunks(message.messageId, message.requestId, answer);
    return platform::CompletedOperation(true);
  }

 private:
  // Every chunk but the last says that more data follows.
  void PostInChunks(uint16_t messageId, uint16_t requestId, const Vesk::Simulation::Answer& answer) {
    // Because the loop is a do-while, an empty payload still posts one empty chunk carrying the
    // final status. Example: a 10-byte payload with chunk size 4 posts 4, 4 and 2 bytes, with
    // statuses kMoreData, kMoreData, then answer.status.
    size_t offset = 0;
    do {
      size_t size = std::min(m_chunkSize, answer.payload.size() - offset);
      bool last = offset + size == answer.payload.size();
      auto begin = answer.payload.begin() + static_cast<ptrdiff_t>(offset);
      m_queue->Post(std::make_shared<VeskMessage>(last ? answer.status : Vesk::Wire::Status::kMoreData, messageId,
                                                  requestId, std::vector<uint8_t>(begin, begin + ptrdiff_t(size))));
      offset += size;
    } while (offset < answer.payload.size());
  }

  void ScheduleTick() {
    m_timer.Schedule(Timer::Clock::now() + m_liveInterval, [this] { Tick(); });
  }

  // A live activity change, pushed as message 16 while the client is active.
  void Tick() {
    Vesk::Wire::ActivityReading change;
    {
      std::lock_guard guard(m_lock);
      // Clearing m_ticking here lets the next ActivateAsync start a fresh chain.
      if (!m_active) {
        m_ticking = false;
        return;
      }
      auto& changes = m_data.activityChanges;
      // The pick repeats until it differs from the last recorded flags, so every push is a real
      // change. Because kLiveFlags holds eight distinct values, a different one always exists.
      do {
        change.activityFlags = m_liveRandom.Pick(kLiveFlags);
      } while (!changes.empty() && change.activityFlags == changes.back().activityFlags);
      // Never before the last change, also when the clock is pinned or goes back.
      change.timestamp = std::max(platform::GetSystemTimeAsFileTime(), changes.empty() ? 0 : changes.back().timestamp);
      changes.push_back(change);
    }
    // The change is posted outside the lock. The next tick is scheduled only after this one is
    // posted, so at most one tick is pending per chain.
    m_queue->Post(std::make_shared<VeskMessage>(Vesk::Wire::Status::kOk, Vesk::Wire::MessageId::kActivityReadingChanged,
                                                uint16_t{0}, Vesk::Wire::EncodeActivityReading(change)));
    ScheduleTick();
  }

  const bool m_olderService;
  const std::chrono::milliseconds m_liveInterval;
  const size_t m_chunkSize;
  const std::shared_ptr<DeliveryQueue> m_queue;
  std::mutex m_lock;
  Vesk::Simulation::DeviceData m_data;    // guarded by m_lock
  Vesk::Simulation::Random m_liveRandom;  // guarded by m_lock
  bool m_active = false;                  // guarded by m_lock
  bool m_ticking = false;                 // guarded by m_lock
  Timer m_timer;                          // its work uses this session: stopped first in the destructor
};

class SimulatedDevice final : public Service {
 public:
  explicit SimulatedDevice(SimulatedDeviceOptions options) : m_options(std::move(options)) {}

  // Logging counts as enabled exactly when a log sink was supplied in the options.
  bool IsLoggingEnabled() override { return static_cast<bool>(m_options.logSink); }

  void Log(const platform::String& text) override {
    if (m_options.logSink) m_options.logSink(text.ToUtf8());
  }

  Ref<platform::IAsyncOperation<Ref<IVeskServiceClient>>> FromServiceAsync(uint8_t service, uint16_t,
                                                                           uint16_t) override {
    // Any other service number yields a completed operation with a null client.
    if (service != kSensorServiceNumber) return platform::CompletedOperation<Ref<IVeskServiceClient>>(nullptr);
    Ref<IVeskServiceClient> client = VeskServiceClient::Create([this](const std::shared_ptr<DeliveryQueue>& queue) {
      // Each session gets the options by reference and copies only what it needs. Every client
      // therefore starts from the same seed.
      return std::make_shared<SimulatedSession>(m_options, queue);
    });
    return platform::CompletedOperation(std::move(client));
  }

 private:
  const SimulatedDeviceOptions m_options;
};

}  // namespace

std::shared_ptr<Service> MakeSimulatedDevice(SimulatedDeviceOptions options) {
  return std::make_shared<SimulatedDevice>(std::move(options));
}

}  // namespace Orvel::Internal::VeskClient

namespace Vesk::Testing {

void UseSimulatedDevice(SimulatedDeviceOptions options) {
  Orvel::Internal::VeskClient::InstallService(Orvel::Internal::VeskClient::MakeSimulatedDevice(std::move(options)));
}

}  // namespace Vesk::Testing
