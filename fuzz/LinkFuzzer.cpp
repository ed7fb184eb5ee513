// The service link fed with arbitrary sequences of messages while requests
// wait and time out: replies in any number of chunks with any statuses,
// chunks for the wrong request, late chunks, unsolicited messages, request
// ids that wrap, the outside client switched off and on.
//
// One scripted service and one link for the whole run. Input: a header of
// 3 bytes (the request id handed out last, 2 bytes; the time-out, 1 + the
// low 3 bits of one byte, in milliseconds), then a program of operations,
// each opened by a byte:
//   0 request:     message id (2 bytes), form byte (bit 0: id-only, bit 1:
//                  null payload), payload length (1 byte, low 5 bits)
//   1 reply chunk: request index (1 byte), status selector (1 byte),
//                  payload length (1 byte)
//   2 stray chunk: request id (2 bytes), status selector, payload length
//   3 unsolicited: request id 0, status selector, payload length
//   4 wait:        request index (1 byte); waits until that request returned
//   5 drain:       waits until every message delivered so far was handled
//   6 switch:      1 byte, bit 0: activate, else deactivate the client
// Status selector: 0-3 more data, 4-5 success, 6 not found, 7 the next
// 4 bytes. Each delivered message carries its sequence number as its message
// id (the link never reads it), so the oracle can tell every raised message
// apart, and its payload is a pattern of its sequence number and length.
//
// What must hold, whatever the timing: request ids follow each other and
// skip 0; a request against an inactive client sends nothing and takes no
// id; a reply, when one is built, is the join of the first chunks that
// reached its request, in order, with the last one's status; no message is
// both part of a reply and raised, or raised twice; every message that no
// request could take is raised exactly once; afterwards no request is left
// waiting and only chunks announcing more data may be left filed, and a
// later message for their id clears them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Async.h"
#include "service/VeskServiceClientHelper.h"
#include "veskclient/testing/ScriptedService.h"

// The link's bookkeeping, for the oracle.
struct VeskServiceClientHelperTestAccess {
  static void SetNextRequestId(VeskServiceClientHelper& link, uint16_t value) { link.m_nextRequestId = value; }

  static size_t PendingCount(VeskServiceClientHelper& link) {
    platform::ReaderWriterLock::ReadGuard guard(link.m_pendingLock);
    return link.m_pendingRequests.Size();
  }

  // The statuses of the chunks filed under each request id.
  static std::map<uint16_t, std::vector<int32_t>> FiledChunks(VeskServiceClientHelper& link) {
    std::map<uint16_t, std::vector<int32_t>> filed;
    platform::ReaderWriterLock::ReadGuard guard(link.m_replyLock);
    link.m_replyChunks.ForEach([&filed](uint16_t requestId, const auto& chunks) {
      auto& statuses = filed[requestId];
      for (size_t i = 0; i < chunks->Size(); ++i) statuses.push_back((*chunks)[i]->Status());
    });
    return filed;
  }
};

namespace {

using Access = VeskServiceClientHelperTestAccess;
using Form = VeskServiceClientHelper::RequestForm;

constexpr int32_t kMoreData = static_cast<int32_t>(0x800700EA);
constexpr int32_t kClientInactive = static_cast<int32_t>(0x8007048C);
constexpr int32_t kNoReply = static_cast<int32_t>(0x80004005);
constexpr int32_t kNotFound = static_cast<int32_t>(0x80070490);
constexpr size_t kMostInFlight = 8;
constexpr size_t kMostRequests = 24;

struct Outcome {
  int32_t status = 0;
  uint32_t length = 0;
  bool present = false;
  std::vector<uint8_t> bytes;
};

struct Request {
  platform::Task<Outcome> task;
  bool sent = false;  // false: the client was inactive
  uint16_t requestId = 0;
  size_t firstDelivery;  // index of the first message delivered after it was filed
  bool joined = false;
};

struct Delivery {
  uint16_t requestId;
  int32_t status;
  std::vector<uint8_t> payload;
  // True when no request of this input could take it: its id was never
  // handed out in this input, or its request had returned already.
  bool nobodyWaits;
};

// Raised messages, by sequence number; filled on the delivery thread.
struct Raised {
  std::mutex lock;
  std::vector<uint16_t> sequence;
};

struct Run {
  std::shared_ptr<Vesk::Testing::ScriptedService> service;
  platform::Ref<VeskServiceClientHelper> link;
  std::shared_ptr<Raised> raised = std::make_shared<Raised>();
  bool active = true;
};

Run* g_run = nullptr;

std::vector<uint8_t> Pattern(size_t sequence, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(sequence * 7 + i);
  return bytes;
}

int32_t Status(KinetFuzz::ByteReader& input) {
  const uint8_t selector = input.U8() % 8;
  if (selector < 4) return kMoreData;
  if (selector < 6) return 0;
  if (selector == 6) return kNotFound;
  return static_cast<int32_t>(input.U32());
}

uint16_t NextId(uint16_t id) { return id == 0xFFFF ? 1 : static_cast<uint16_t>(id + 1); }

// The reply of a request that got one: the join of the first k messages
// delivered to its id after it was filed, for some k >= 1, with the status of
// the k-th. Returns those messages' sequence numbers.
std::optional<std::vector<size_t>> MatchReply(const Request& request, const Outcome& outcome,
                                              const std::vector<Delivery>& deliveries) {
  std::vector<uint8_t> joined;
  std::vector<size_t> taken;
  for (size_t d = request.firstDelivery; d < deliveries.size(); ++d) {
    if (deliveries[d].requestId != request.requestId) continue;
    joined.insert(joined.end(), deliveries[d].payload.begin(), deliveries[d].payload.end());
    taken.push_back(d);
    if (joined.size() > outcome.bytes.size()) break;
    if (joined == outcome.bytes && deliveries[d].status == outcome.status) return taken;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_run = new Run();  // lives for the process
  g_run->service = Vesk::Testing::UseScriptedService();
  g_run->service->SetDefaultReply(Vesk::Testing::NoReply());
  g_run->service->SetLoggingEnabled(true);
  g_run->link = platform::Await(VeskServiceClientHelper::FromServiceAsync());
  KINET_FUZZ_CHECK(g_run->link);
  platform::Await(g_run->link->ActivateAsync());
  auto raised = g_run->raised;
  g_run->link->MessageReceived([raised](const platform::Ref<VeskServiceClientHelper::IVeskServiceClient>&,
                                        const platform::Ref<VeskServiceClientHelper::IVeskMessageEventArgs>& args) {
    const uint16_t sequence = args->Message()->MessageId();
    std::lock_guard guard(raised->lock);
    raised->sequence.push_back(sequence);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run& run = *g_run;
  VeskServiceClientHelper& link = *run.link;
  KinetFuzz::ByteReader input(data, size);

  uint16_t lastId = input.U16();
  Access::SetNextRequestId(link, lastId);
  link.m_timeoutMs = 1 + (input.U8() & 0x07);
  run.service->ClearSent();

  std::vector<Request> requests;
  std::vector<Delivery> deliveries;
  auto deliver = [&](uint16_t requestId, int32_t status, size_t length) {
    const size_t sequence = deliveries.size();
    bool nobodyWaits = true;
    for (const Request& request : requests) {
      if (request.sent && !request.joined && request.requestId == requestId) nobodyWaits = false;
    }
    deliveries.push_back({requestId, status, Pattern(sequence, length), nobodyWaits});
    run.service->Deliver(static_cast<uint16_t>(sequence), requestId, status, Pattern(sequence, length));
  };
  auto join = [&](Request& request) {
    request.task.Wait();
    request.joined = true;
  };
  auto inFlight = [&] {
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [](const Request& r) {
      return r.task.State()->Status() == platform::AsyncStatus::Started;
    }));
  };

  while (!input.Empty() && deliveries.size() < 0xFFF0) {
    switch (input.U8() % 7) {
      case 0: {
        const uint16_t messageId = input.U16();
        const uint8_t formByte = input.U8();
        const Form form = (formByte & 1) ? Form::IdOnly : Form::Payload;
        const bool nullPayload = (formByte & 2) != 0;
        const uint16_t payloadLength = input.U8() & 0x1F;
        if (requests.size() == kMostRequests || inFlight() == kMostInFlight) break;
        // Messages delivered so far are handled before the new request is
        // filed, so none of them can reach it.
        run.service->Drain();
        auto payload = std::make_shared<std::vector<uint8_t>>(Pattern(0xA5, payloadLength));
        const size_t sentBefore = run.service->SentCount();
        Request request;
        request.firstDelivery = deliveries.size();
        request.task = platform::RunTask([&link, messageId, form, nullPayload, payload, payloadLength] {
          HIDMessage::Request descriptor{messageId, nullPayload ? nullptr : payload->data(), payloadLength};
          Outcome outcome;
          auto buffer = link.InvokeGeneral<uint8_t>(outcome.status, outcome.length, descriptor, form);
          outcome.present = static_cast<bool>(buffer);
          if (buffer) outcome.bytes.assign(buffer.Bytes(), buffer.Bytes() + outcome.length);
          return outcome;
        });
        if (run.active) {
          KINET_FUZZ_CHECK(run.service->WaitForSent(sentBefore + 1));
          const Vesk::Testing::SentMessage sent = run.service->Sent().at(sentBefore);
          lastId = NextId(lastId);
          KINET_FUZZ_CHECK(sent.requestId == lastId);
          KINET_FUZZ_CHECK(sent.messageId == messageId);
          const bool carriesPayload = form == Form::Payload && !nullPayload && payloadLength != 0;
          KINET_FUZZ_CHECK(sent.payload == (carriesPayload ? *payload : std::vector<uint8_t>{}));
          request.sent = true;
          request.requestId = sent.requestId;
        } else {
          // Nothing is sent and no id is taken.
          const Outcome outcome = request.task.Get();
          KINET_FUZZ_CHECK(outcome.status == kClientInactive && !outcome.present && outcome.length == 0);
          KINET_FUZZ_CHECK(run.service->SentCount() == sentBefore);
          KINET_FUZZ_CHECK(link.NextRequestIdForTesting() == lastId);
          request.joined = true;
        }
        requests.push_back(std::move(request));
        break;
      }
      case 1: {
        const uint8_t index = input.U8();
        const int32_t status = Status(input);
        const size_t length = input.U8();
        if (requests.empty()) break;
        deliver(requests[index % requests.size()].requestId, status, length);
        break;
      }
      case 2: {
        const uint16_t requestId = input.U16();
        const int32_t status = Status(input);
        deliver(requestId, status, input.U8());
        break;
      }
      case 3: {
        const int32_t status = Status(input);
        deliver(0, status, input.U8());
        break;
      }
      case 4: {
        const uint8_t index = input.U8();
        if (!requests.empty()) join(requests[index % requests.size()]);
        break;
      }
      case 5:
        run.service->Drain();
        break;
      case 6: {
        run.active = (input.U8() & 1) != 0;
        platform::Await(run.active ? link.ActivateAsync() : link.DeactivateAsync());
        break;
      }
    }
  }

  for (Request& request : requests) join(request);
  run.service->Drain();

  // Every request returned and nothing of it waits any more.
  KINET_FUZZ_CHECK(Access::PendingCount(link) == 0);

  std::vector<uint16_t> raised;
  {
    std::lock_guard guard(run.raised->lock);
    raised = std::exchange(run.raised->sequence, {});
  }
  std::set<size_t> accounted;
  for (uint16_t sequence : raised) {
    KINET_FUZZ_CHECK(sequence < deliveries.size());
    KINET_FUZZ_CHECK(accounted.insert(sequence).second);  // raised at most once
  }
  for (size_t d = 0; d < deliveries.size(); ++d) {
    if (deliveries[d].nobodyWaits) KINET_FUZZ_CHECK(accounted.contains(d));
  }

  for (const Request& request : requests) {
    if (!request.sent) continue;
    const Outcome outcome = request.task.Get();
    if (!outcome.present) {
      KINET_FUZZ_CHECK(outcome.status == kNoReply && outcome.length == 0);
      continue;
    }
    KINET_FUZZ_CHECK(outcome.length == outcome.bytes.size());
    const auto taken = MatchReply(request, outcome, deliveries);
    KINET_FUZZ_CHECK(taken.has_value());
    for (size_t d : *taken) KINET_FUZZ_CHECK(accounted.insert(d).second);  // neither raised nor taken twice
  }

  // Leftovers: only chunks announcing more data that reached a request as it
  // stopped waiting. A message for their id while no request waits clears them.
  const auto leftovers = Access::FiledChunks(link);
  for (const auto& [requestId, statuses] : leftovers) {
    KINET_FUZZ_CHECK(std::any_of(requests.begin(), requests.end(),
                                 [id = requestId](const Request& r) { return r.sent && r.requestId == id; }));
    for (int32_t status : statuses) KINET_FUZZ_CHECK(status == kMoreData);
    run.service->Deliver(0xFFFF, requestId, 0, {});
  }
  if (!leftovers.empty()) {
    run.service->Drain();
    KINET_FUZZ_CHECK(Access::FiledChunks(link).empty());
    std::lock_guard guard(run.raised->lock);
    run.raised->sequence.clear();
  }

  if (!run.active) {
    platform::Await(link.ActivateAsync());
    run.active = true;
  }
  run.service->ClearLoggedLines();
  return 0;
}
