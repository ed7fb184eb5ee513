// The link's life: connecting, its subscription to the client, and the
// request builders with the bytes they send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "LinkFixture.h"

namespace {

using Access = VeskServiceClientHelperTestAccess;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Vesk::Testing::ScriptedCall;
using Vesk::Testing::ScriptedReply;

// Connecting once records one connect request with service 1 and the vendor and product ids the
// link passes; with logging on, the link's factory and then its constructor each write one line.
TEST(ServiceLinkConnectTest, ConnectsWithTheBuildsServiceIdentity) {
  auto service = Vesk::Testing::UseScriptedService();
  // Logging goes on before connecting so that the lines written during FromServiceAsync are
  // captured.
  service->SetLoggingEnabled(true);

  auto link = platform::Await(VeskServiceClientHelper::FromServiceAsync());
  ASSERT_TRUE(link);
  auto requests = service->ConnectRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].service, 1);
  EXPECT_EQ(requests[0].vendorId, 0x1209);
  EXPECT_EQ(requests[0].productId, 0x0001);
  EXPECT_THAT(service->LoggedLines(),
              ElementsAre("[VeskServiceClientHelper::FromServiceAsync] Service: 1 vid: 0x1209 pid: 0x1",
                          "[VeskServiceClientHelper::VeskServiceClientHelper] "));
}

// With no service, connecting completes with a null link rather than an error; with an injected
// failure, the operation ends in the Error status and carries exactly that HRESULT.
TEST(ServiceLinkConnectTest, NoServiceGivesNullAndFailureGivesItsError) {
  auto service = Vesk::Testing::UseScriptedService();
  service->SetServicePresent(false);
  EXPECT_EQ(platform::Await(VeskServiceClientHelper::FromServiceAsync()), nullptr);

  // The service is made present again so that the second half shows the injected failure and not
  // the absence case.
  service->SetServicePresent(true);
  constexpr platform::HResult kBroken = platform::MakeHResult(0x80070006);
  service->InjectFailure(ScriptedCall::FromService, kBroken);
  auto operation = VeskServiceClientHelper::FromServiceAsync();
  // The final status is read from the operation, and then its error code, instead of catching a
  // rethrow.
  EXPECT_EQ(platform::WaitFor(operation), platform::AsyncStatus::Error);
  EXPECT_EQ(operation->ErrorCode(), kBroken);
}

// The scripted client, with every handler added to it wrapped so that the
// test sees how often the client still calls it and how it failed.
class WatchedClient final : public VeskServiceClientHelper::IVeskServiceClient {
 public:
  using Handler = VeskServiceClientHelper::MessageReceivedEventHandler;

  // Every call is forwarded to the inner client; only the handler-adding MessageReceived adds
  // behaviour.
  explicit WatchedClient(platform::Ref<IVeskServiceClient> inner) : m_inner(std::move(inner)) {}

  platform::String GetRuntimeClassName() const override { return m_inner->GetRuntimeClassName(); }

  platform::EventRegistrationToken MessageReceived(Handler handler) override {
    // The wrapper captures the shared CallLog, not the WatchedClient, so its records stay valid
    // for the library's thread whatever happens to this object. It records S_OK when the handler
    // returns, or the thrown code.
    return m_inner->MessageReceived(Handler([handler, calls = m_calls](const auto& sender, const auto& args) {
      try {
        handler(sender, args);
        calls->Record(platform::hresult::kOk);
      } catch (const platform::HResultError& error) {
        calls->Record(error.Code());
        // Rethrowing passes the failure on to the inner client unchanged, so the client reacts to
        // it as it would without the wrapper.
        throw;
      }
    }));
  }
  // Removes a handler; the token must be the one that the inner client returned from the adding
  // overload.
  void MessageReceived(platform::EventRegistrationToken token) override { m_inner->MessageReceived(token); }
  bool IsActive() override { return m_inner->IsActive(); }
  platform::Ref<platform::IAsyncOperation<bool>> ActivateAsync() override { return m_inner->ActivateAsync(); }
  platform::Ref<platform::IAsyncOperation<bool>> DeactivateAsync() override { return m_inner->DeactivateAsync(); }
  platform::Ref<platform::IAsyncOperation<bool>> SendMessageAsync(
      const platform::Ref<VeskServiceClientHelper::IVeskMessage>& message) override {
    return m_inner->SendMessageAsync(message);
  }

  // The results of the wrapped handlers' calls, in order (S_OK: returned).
  std::vector<platform::HResult> Calls() const { return m_calls->Results(); }

 private:
  // Locked because handler calls arrive on the library's delivery thread while the test thread
  // reads the results.
  struct CallLog {
    void Record(platform::HResult result) {
      std::lock_guard guard(lock);
      results.push_back(result);
    }
    // Returns a copy taken under the lock, so the caller reads it without holding the mutex.
    std::vector<platform::HResult> Results() const {
      std::lock_guard guard(lock);
      return results;
    }
    mutable std::mutex lock;
    std::vector<platform::HResult> results;
  };

  platform::Ref<IVeskServiceClient> m_inner;
  // One log shared by every wrapped handler that this client hands out.
  std::shared_ptr<CallLog> m_calls = std::make_shared<CallLog>();
};

// A link built over the watched client is dropped right after it subscribes; the weak reference
// expiring shows that the subscription on the client holds no strong reference back to the link.
TEST_F(LinkTest, MessagesAfterTheLinkIsGoneTouchNothing) {
  // Reuses the fixture link's client, so what the scripted service pushes or delivers also reaches
  // this second link's subscription.
  auto client = std::make_shared<WatchedClient>(Access::Client(*m_link));
  auto link = VeskServiceClientHelper::Create(client);
  std::atomic<int> raised{0};
  link->MessageReceived(
      VeskServiceClientHelper::MessageReceivedEventHandler([&raised](const auto&, const auto&) { ++raised; }));
  platform::WeakRef<VeskServiceClientHelper> gone = link;
  link.reset();
  EXPECT_TRUE(gone.expired()) << "the subscription keeps the link alive";

  // One pushed message and one delivery with request id 1; Drain returns once the library has
  // handed both to the handlers.
  m_service->Push(16, 0, {1});
  m_service->Deliver(kMessageId, 1, 0, {2});
  m_service->Drain();

  EXPECT_EQ(raised.load(), 0);
  // The subscription outlived the link; its first call fails as disconnected
  // and the client drops it for that, so the failure goes no further and the
  // second message does not call it.
  EXPECT_THAT(client->Calls(), ElementsAre(platform::hresult::kDisconnected));
  EXPECT_THAT(m_service->HandlerFailures(), IsEmpty());
}

// An error thrown by a handler on the link is not swallowed: it travels through the link's own
// handler on the client back to the library, which records the same code.
TEST_F(LinkTest, FailingHandlerOfMessageReceivedReachesTheLibrary) {
  constexpr platform::HResult kHandlerBroken = platform::MakeHResult(0x8000FFFF);
  m_link->MessageReceived(VeskServiceClientHelper::MessageReceivedEventHandler(
      [](const auto&, const auto&) { platform::Throw(kHandlerBroken); }));
  m_service->Push(16, 0, {});
  m_service->Drain();
  EXPECT_THAT(m_service->HandlerFailures(), ElementsAre(kHandlerBroken));
}

// A handler removed with its token before any message arrives is never called.
TEST_F(LinkTest, RemovedHandlerIsNotCalled) {
  int calls = 0;
  auto token = m_link->MessageReceived(
      VeskServiceClientHelper::MessageReceivedEventHandler([&](const auto&, const auto&) { ++calls; }));
  m_link->MessageReceived(token);
  m_service->Push(16, 0, {});
  m_service->Drain();
  EXPECT_EQ(calls, 0);
}

// One request builder: the call that drives it, and the message id and payload bytes it must put
// on the wire.
struct BuilderCase {
  const char* name;
  std::function<void(VeskServiceClientHelper&, int32_t&, uint32_t&)> call;
  uint16_t messageId;
  std::vector<uint8_t> payload;
};

// gtest prints the parameter with this in failure output; the case name keeps that short.
void PrintTo(const BuilderCase& c, std::ostream* os) { *os << c.name; }

// Each byte differs, so the expected payloads show the byte order: 0x88 first, low byte first.
const int64_t kTime = 0x1122334455667788;

const BuilderCase kBuilderCases[] = {
    {"TimeRange",
     [](VeskServiceClientHelper& link, int32_t& status, uint32_t& length) {
       // The payload is two 8-byte fields, low byte first: 0x0102030405060708 becomes 08 07 … 01,
       // and -2 becomes FE followed by seven FF.
       link.InvokeWithTimeRange(status, length, HIDMessageId::StepCountHistory,
                                HIDMessage::TimeRange{0x0102030405060708, -2});
     },
     1003,
     {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"ByMessageId",
     [](VeskServiceClientHelper& link, int32_t& status, uint32_t& length) {
       link.InvokeByMessageId(status, length, HIDMessageId::KnownPlacesV3);
     },
     3014,
     {}},
    {"CurrentActivity",
     [](VeskServiceClientHelper& link, int32_t& status, uint32_t& length) {
       link.InvokeCurrentActivityReading(status, length);
     },
     2001,
     {}},
    {"ActivityAt",
     [](VeskServiceClientHelper& link, int32_t& status, uint32_t& length) {
       // A time adds its eight bytes; the null time in the next case sends the same message id
       // with an empty payload.
       link.InvokeActivityReadingAt(status, length, &kTime);
     },
     2002,
     {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
    {"ActivityAtNoTime",
     [](VeskServiceClientHelper& link, int32_t& status, uint32_t& length) {
       link.InvokeActivityReadingAt(status, length, nullptr);
     },
     2002,
     {}},
    {"CurrentSteps",
     [](VeskServiceClientHelper& link, int32_t& status, uint32_t& length) {
       link.InvokeCurrentStepCounterReading(status, length);
     },
     1001,
     {}},
    {"StepsAt",
     [](VeskServiceClientHelper& link, int32_t& status, uint32_t& length) {
       link.InvokeStepCounterReadingAt(status, length, &kTime);
     },
     1002,
     {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
};

// Each instance gets the fixture's activated link and one builder case.
class BuilderTest : public LinkTest, public ::testing::WithParamInterface<BuilderCase> {};

// The reply's status and payload length come back through the out parameters, and exactly one
// message with the case's id and bytes was sent.
TEST_P(BuilderTest, SendsItsMessageAndHandsBackStatusAndLength) {
  const BuilderCase& c = GetParam();
  ScriptedReply reply;
  reply.status = 0x31;
  // Bytes 0 to 4; only their count is checked, through length.
  reply.payload = Bytes(5, 0);
  m_service->SetReply(c.messageId, reply);

  int32_t status = 0;
  uint32_t length = 0;
  c.call(*m_link, status, length);

  EXPECT_EQ(status, 0x31);
  EXPECT_EQ(length, 5u);
  auto sent = m_service->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].messageId, c.messageId);
  EXPECT_EQ(sent[0].payload, c.payload);
}

// Names each instance after its case, such as …/TimeRange.
INSTANTIATE_TEST_SUITE_P(Builders, BuilderTest, ::testing::ValuesIn(kBuilderCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
