// The link's life: connecting, its subscription to the client, and the
// request builders with the bytes they send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "LinkFixture.h"

namespace {

using Access = VeskServiceClientHelperTestAccess;
using ::testing::ElementsAre;
using Vesk::Testing::ScriptedCall;
using Vesk::Testing::ScriptedReply;

TEST(ServiceLinkConnectTest, ConnectsWithTheBuildsServiceIdentity) {
  auto service = Vesk::Testing::UseScriptedService();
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

TEST(ServiceLinkConnectTest, NoServiceGivesNullAndFailureGivesItsError) {
  auto service = Vesk::Testing::UseScriptedService();
  service->SetServicePresent(false);
  EXPECT_EQ(platform::Await(VeskServiceClientHelper::FromServiceAsync()), nullptr);

  service->SetServicePresent(true);
  constexpr platform::HResult kBroken = platform::MakeHResult(0x80070006);
  service->InjectFailure(ScriptedCall::FromService, kBroken);
  auto operation = VeskServiceClientHelper::FromServiceAsync();
  EXPECT_EQ(platform::WaitFor(operation), platform::AsyncStatus::Error);
  EXPECT_EQ(operation->ErrorCode(), kBroken);
}

TEST_F(LinkTest, MessagesAfterTheLinkIsGoneTouchNothing) {
  auto client = Access::Client(*m_link);
  m_link.reset();
  // The subscription stays with the client; its target is gone, so it fails
  // as disconnected (which the library may take as the handler's removal).
  m_service->Push(16, 0, {1});
  m_service->Deliver(1003, 1, 0, {2});
  m_service->Drain();
  for (platform::HResult failure : m_service->HandlerFailures()) EXPECT_EQ(failure, platform::hresult::kDisconnected);
}

TEST_F(LinkTest, FailingHandlerOfMessageReceivedReachesTheLibrary) {
  constexpr platform::HResult kHandlerBroken = platform::MakeHResult(0x8000FFFF);
  m_link->MessageReceived(VeskServiceClientHelper::MessageReceivedEventHandler(
      [](const auto&, const auto&) { platform::Throw(kHandlerBroken); }));
  m_service->Push(16, 0, {});
  m_service->Drain();
  EXPECT_THAT(m_service->HandlerFailures(), ElementsAre(kHandlerBroken));
}

TEST_F(LinkTest, RemovedHandlerIsNotCalled) {
  int calls = 0;
  auto token = m_link->MessageReceived(
      VeskServiceClientHelper::MessageReceivedEventHandler([&](const auto&, const auto&) { ++calls; }));
  m_link->MessageReceived(token);
  m_service->Push(16, 0, {});
  m_service->Drain();
  EXPECT_EQ(calls, 0);
}

struct BuilderCase {
  const char* name;
  std::function<void(VeskServiceClientHelper&, int32_t&, uint32_t&)> call;
  uint16_t messageId;
  std::vector<uint8_t> payload;
};

void PrintTo(const BuilderCase& c, std::ostream* os) { *os << c.name; }

const int64_t kTime = 0x1122334455667788;

const BuilderCase kBuilderCases[] = {
    {"TimeRange",
     [](VeskServiceClientHelper& link, int32_t& status, uint32_t& length) {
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

class BuilderTest : public LinkTest, public ::testing::WithParamInterface<BuilderCase> {};

TEST_P(BuilderTest, SendsItsMessageAndHandsBackStatusAndLength) {
  const BuilderCase& c = GetParam();
  ScriptedReply reply;
  reply.status = 0x31;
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

INSTANTIATE_TEST_SUITE_P(Builders, BuilderTest, ::testing::ValuesIn(kBuilderCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
