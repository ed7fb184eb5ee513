// Unsolicited messages reaching the activity monitor through the link: the
// message-16 payload, its status, other message ids, the gate and handlers
// that come and go between messages.
//
// One scripted service, one link and the one activity monitor for the whole
// run, set up once. Input: a program of operations, each opened by a byte:
//   0 message:  id selector (odd: 16, even: the next 2 bytes), status
//               selector (odd: 0, even: the next 4 bytes), request id
//               (2 bytes), payload length (1 byte) and payload
//   1 gate:     1 byte, bit 0 is the new ReadingChangedEnabled
//   2 add:      registers one more handler (at most 8)
//   3 remove:   1 byte, index of the handler to remove
// Every message is handed to the handlers before the next operation, so the
// oracle knows exactly which handler must see which reading: while the gate
// is open, message 16 with status 0 and a payload of at least 24 bytes
// reaches every handler once, in registration order, as the record at
// byte 0; anything else reaches none and fails nothing. Each input ends with
// its handlers removed and the gate closed, so no state crosses inputs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "monitors/ActivityClassification.h"
#include "monitors/ActivityMonitor.h"
#include "platform/Async.h"
#include "veskclient/testing/ScriptedService.h"

namespace {

using namespace Orvel::Kinet;
using KinetFuzz::Le;
using ReadingRef = platform::Ref<IActivityMonitorReadingPublicNonVirtuals>;

constexpr uint16_t kActivityChanged = 16;
constexpr size_t kMostHandlers = 8;

struct Call {
  int handler;
  Activity mode;
  int64_t timestamp;
  friend bool operator==(const Call&, const Call&) = default;
};

// What the handlers saw, filled on the delivery thread.
struct Seen {
  std::mutex lock;
  std::vector<Call> calls;
  bool wrongSender = false;
};

struct Run {
  std::shared_ptr<Vesk::Testing::ScriptedService> service;
  platform::Ref<IActivityMonitor> monitor;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

Run* g_run = nullptr;

std::vector<uint8_t> VersionReply() {
  std::vector<uint8_t> bytes = {0x06, 0x04, 0, 0, '1', '.', '0', 0};  // 1030
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_run = new Run();  // lives for the process
  g_run->service = Vesk::Testing::UseScriptedService();
  g_run->service->SetReply(3, {platform::hresult::kOk, VersionReply()});
  g_run->service->SetReply(4, {platform::hresult::kOk, {}});
  g_run->service->SetLoggingEnabled(true);
  g_run->monitor = platform::Await(ActivityMonitor::GetDefaultAsync());
  g_run->monitor->ReadingChangedEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run& run = *g_run;
  KinetFuzz::ByteReader input(data, size);
  const size_t failuresBefore = run.service->HandlerFailures().size();

  struct Registered {
    int id;
    platform::EventRegistrationToken token;
  };
  std::vector<Registered> handlers;
  std::vector<Call> expected;
  bool gate = false;
  int nextHandler = 0;

  while (!input.Empty()) {
    switch (input.U8() % 4) {
      case 0: {
        const uint16_t messageId = (input.U8() & 1) ? kActivityChanged : input.U16();
        const auto status = (input.U8() & 1) ? 0 : static_cast<platform::HResult>(input.U32());
        const uint16_t requestId = input.U16();
        std::vector<uint8_t> payload = input.Bytes(input.U8());
        if (gate && messageId == kActivityChanged && status == 0 && payload.size() >= 24) {
          for (const Registered& handler : handlers) {
            expected.push_back(
                {handler.id, ClassifyActivityFlags(Le<uint64_t>(payload.data(), 0)), Le<int64_t>(payload.data(), 16)});
          }
        }
        run.service->Deliver(messageId, requestId, status, std::move(payload));
        run.service->Drain();
        break;
      }
      case 1:
        gate = (input.U8() & 1) != 0;
        run.monitor->ReadingChangedEnabled(gate);
        break;
      case 2: {
        if (handlers.size() == kMostHandlers) break;
        const int id = nextHandler++;
        auto seen = run.seen;
        IActivityMonitor* monitor = run.monitor.get();
        auto token = run.monitor->ReadingChanged(
            [seen, id, monitor](const platform::Ref<IActivityMonitor>& sender, const ReadingRef& reading) {
              std::lock_guard guard(seen->lock);
              if (sender.get() != monitor || !reading) seen->wrongSender = true;
              if (reading) seen->calls.push_back({id, reading->Mode(), reading->Timestamp().UniversalTime});
            });
        handlers.push_back({id, token});
        break;
      }
      case 3: {
        const uint8_t index = input.U8();
        if (handlers.empty()) break;
        auto it = handlers.begin() + index % handlers.size();
        run.monitor->ReadingChanged(it->token);
        handlers.erase(it);
        break;
      }
    }
  }

  for (const Registered& handler : handlers) run.monitor->ReadingChanged(handler.token);
  run.monitor->ReadingChangedEnabled(false);
  run.service->Drain();
  run.service->ClearLoggedLines();

  std::vector<Call> calls;
  bool wrongSender;
  {
    std::lock_guard guard(run.seen->lock);
    calls = std::exchange(run.seen->calls, {});
    wrongSender = std::exchange(run.seen->wrongSender, false);
  }
  KINET_FUZZ_CHECK(!wrongSender);
  KINET_FUZZ_CHECK(calls == expected);
  // No message, however damaged, fails back to the library.
  KINET_FUZZ_CHECK(run.service->HandlerFailures().size() == failuresBefore);
  return 0;
}
