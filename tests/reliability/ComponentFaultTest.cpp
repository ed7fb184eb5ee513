// Failures of every call the component makes to the client library, seen
// from the component's own operations: a monitor's first GetDefaultAsync, a
// monitor's query, and the service queries of KinetHelper. Each failure
// reaches the caller as the component promises, and afterwards no id stays
// registered that should not, no request waits, no chunk is left filed, no
// lock is held and nothing failed is cached: the next attempt asks the
// service again and succeeds.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <vector>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/ApiVersionInfo.h"
#include "capabilities/KinetHelper.h"
#include "capabilities/MotionDataSettings.h"
#include "monitors/MonitorTestSupport.h"
#include "monitors/StepCounter.h"
#include "service/HidController.h"
#include "service/LinkFixture.h"

namespace Orvel::Kinet {
namespace {

using namespace Orvel::Kinet::Testing;
using Access = VeskServiceClientHelperTestAccess;
using Vesk::Testing::FailureStyle;
using Vesk::Testing::ScriptedCall;

constexpr platform::HResult kBroken = platform::MakeHResult(0x8007001F);  // not one of the service's conditions
constexpr uint16_t kSettingsMessage = 6;
constexpr ScriptedCall kEveryCall[] = {
    ScriptedCall::FromService, ScriptedCall::IsLoggingEnabled, ScriptedCall::Log, ScriptedCall::IsActive,
    ScriptedCall::Activate,    ScriptedCall::Deactivate,       ScriptedCall::Send};

// One failing call of the library: from the start of the operation, or from
// the moment the message `after` has been sent. It keeps failing until
// cleared.
struct Fault {
  ScriptedCall call;
  FailureStyle style = FailureStyle::Throw;
  uint16_t after = 0;
};

// The step sensor available, logging on (so that every line is a call that
// can fail), settings scripted.
class ComponentFaultFixture : public StepCounterFixture {
 protected:
  void SetUp() override {
    StepCounterFixture::SetUp();
    m_service->SetLoggingEnabled(true);
    m_service->SetReply(kSettingsMessage,
                        CapabilitiesReply({{0, 1}, {1, 1}, {2, 1}}));  // same list layout as message 5
    m_service->SetReply(kCurrentReadingMessage, StepReply({10, 20, 30, 40, kWholeSecond}));
  }

  void Inject(const Fault& fault) {
    if (fault.after == 0) {
      m_service->InjectFailure(fault.call, kBroken, fault.style);
      return;
    }
    auto* service = m_service.get();
    auto injected = std::make_shared<std::atomic<bool>>(false);
    m_service->SetOnSend([service, fault, injected](const SentMessage& sent) {
      if (sent.messageId == fault.after && !injected->exchange(true)) {
        service->InjectFailure(fault.call, kBroken, fault.style);
      }
    });
  }

  void ClearFaults() {
    m_service->SetOnSend(nullptr);
    for (ScriptedCall call : kEveryCall) m_service->ClearFailure(call);
  }

  static std::vector<HIDClientId> Registered() { return HidController::RegisteredIdsForTesting(); }

  size_t SentCount(uint16_t messageId) const { return SentWithId(messageId).size(); }

  // No request of the link waits and no chunk is filed; neither the
  // registry's lock nor KinetHelper's is held.
  void ExpectNothingLeft() {
    Registered();  // takes s_clientLock
    KinetHelper::s_lock.Lock();
    KinetHelper::s_lock.Unlock();
    Ref<VeskServiceClientHelper> link = GetServiceHelperRef();
    if (!link) return;
    EXPECT_EQ(Access::PendingCount(*link), 0u);
    for (const SentMessage& sent : m_service->Sent()) EXPECT_EQ(Access::FiledChunks(*link, sent.requestId), 0u);
  }
};

// --- A monitor's first GetDefaultAsync ---------------------------------------

struct ConnectFault {
  const char* name;
  Fault fault;
  platform::HResult sensorStatus;  // message 4's status
  platform::HResult code;          // the failure of GetDefaultAsync, without a message
  bool linkCreated;
};

std::ostream& operator<<(std::ostream& out, const ConnectFault& c) { return out << c.name; }

class ConnectFaultTest : public ComponentFaultFixture, public ::testing::WithParamInterface<ConnectFault> {};

TEST_P(ConnectFaultTest, FailsGetDefaultAndLeavesTheMonitorUnconnected) {
  const ConnectFault& c = GetParam();
  m_service->SetReply(kSensorStatusMessage, Reply(c.sensorStatus));
  Inject(c.fault);

  EXPECT_FAILS_WITH(StepCounter::GetDefaultAsync(), c.code, "");
  EXPECT_FALSE(StepCounter::s_controller);
  EXPECT_TRUE(Registered().empty());
  EXPECT_EQ(static_cast<bool>(GetServiceHelperRef()), c.linkCreated);
  ExpectNothingLeft();

  // Nothing of the failed attempt stands in the way of the next one.
  ClearFaults();
  m_service->SetReply(kSensorStatusMessage, Reply(platform::hresult::kOk));
  m_service->ClearSent();
  EXPECT_TRUE(GetDefault());
  EXPECT_TRUE(StepCounter::s_controller);
  EXPECT_EQ(Registered(), std::vector<HIDClientId>{HIDClientId::StepCounter});
  EXPECT_EQ(SentCount(kSensorStatusMessage), 1u);
  ExpectNothingLeft();
}

constexpr platform::HResult kOk = platform::hresult::kOk;
constexpr platform::HResult kFail = platform::hresult::kFail;

// Failures inside the sensor check are its results: the version query's
// failure passes as it is (without a message); a failure of message 4
// becomes its status and goes through the standard errors (E_FAIL for a code
// they do not know). A failing deactivation in the clean-up after a failed
// check replaces the check's failure.
INSTANTIATE_TEST_SUITE_P(
    Calls, ConnectFaultTest,
    ::testing::Values(
        ConnectFault{"CreatingTheLinkThrows", {ScriptedCall::FromService}, kOk, kBroken, false},
        ConnectFault{"CreatingTheLinkCompletesWithError",
                     {ScriptedCall::FromService, FailureStyle::ErrorCompletion},
                     kOk,
                     kBroken,
                     false},
        ConnectFault{"LogWhileConnecting", {ScriptedCall::Log}, kOk, kBroken, false},
        ConnectFault{"LoggingSwitchWhileConnecting", {ScriptedCall::IsLoggingEnabled}, kOk, kBroken, false},
        ConnectFault{"IsActive", {ScriptedCall::IsActive}, kOk, kBroken, true},
        ConnectFault{"ActivationThrows", {ScriptedCall::Activate}, kOk, kBroken, true},
        ConnectFault{"ActivationCompletesWithError",
                     {ScriptedCall::Activate, FailureStyle::ErrorCompletion},
                     kOk,
                     kBroken,
                     true},
        ConnectFault{"VersionQuerySendFails", {ScriptedCall::Send}, kOk, kBroken, true},
        ConnectFault{"SensorStatusSendFails",
                     {ScriptedCall::Send, FailureStyle::ErrorCompletion, kVersionMessage},
                     kOk,
                     kFail,
                     true},
        ConnectFault{"SensorStatusIsActiveFails",
                     {ScriptedCall::IsActive, FailureStyle::Throw, kVersionMessage},
                     kOk,
                     kFail,
                     true},
        ConnectFault{"CleanUpDeactivationFails", {ScriptedCall::Deactivate}, kSensorNotAvailable, kBroken, true}),
    ::testing::PrintToStringParamName());

// --- A query of a connected monitor ------------------------------------------

struct QueryFault {
  const char* name;
  Fault fault;
};

std::ostream& operator<<(std::ostream& out, const QueryFault& c) { return out << c.name; }

class QueryFaultTest : public ComponentFaultFixture, public ::testing::WithParamInterface<QueryFault> {};

TEST_P(QueryFaultTest, FailsTheQueryWithTheLibrarysFailureAndKeepsTheConnection) {
  Ref<IStepCounter> monitor = GetDefault();
  Inject(GetParam().fault);

  EXPECT_FAILS_WITH(monitor->GetCurrentReadingAsync(), kBroken, "");
  EXPECT_EQ(Registered(), std::vector<HIDClientId>{HIDClientId::StepCounter});
  EXPECT_TRUE(StepCounter::s_controller);
  ExpectNothingLeft();

  ClearFaults();
  auto reading = platform::Await(monitor->GetCurrentReadingAsync());
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->FirstStepCount(), 10u);
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, QueryFaultTest,
    ::testing::Values(QueryFault{"IsActive", {ScriptedCall::IsActive}}, QueryFault{"SendThrows", {ScriptedCall::Send}},
                      QueryFault{"SendCompletesWithError", {ScriptedCall::Send, FailureStyle::ErrorCompletion}},
                      QueryFault{"Log", {ScriptedCall::Log}},
                      QueryFault{"LoggingSwitch", {ScriptedCall::IsLoggingEnabled}}),
    ::testing::PrintToStringParamName());

// --- The service queries of KinetHelper --------------------------------------

enum class Query { Capabilities, Support, Settings, Version };

struct HelperFault {
  const char* name;
  Query query;
  Fault fault;
  bool fails;  // false: the failure is one the query drops (giving a connection back)
};

std::ostream& operator<<(std::ostream& out, const HelperFault& c) { return out << c.name; }

class HelperFaultTest : public ComponentFaultFixture, public ::testing::WithParamInterface<HelperFault> {
 protected:
  // Runs the query; true when it gave its successful answer, false when it
  // gave what it gives for a failure.
  static bool RunQuery(Query query) {
    switch (query) {
      case Query::Capabilities:
        return KinetHelper::GetApiSupportedCapabilities() != nullptr;
      case Query::Support:
        return KinetHelper::QuerySensorSupported(SensorType::StepCounter);
      case Query::Settings: {
        Ref<MotionDataSettings> settings = KinetHelper::ReadMotionDataSettings();
        EXPECT_TRUE(settings);
        return settings->Setting0Enabled() && settings->Setting1Enabled() && settings->Setting2Value() == 1;
      }
      case Query::Version: {
        ApiVersionInfo info;
        const int32_t result = KinetHelper::QueryApiVersion(&info);
        EXPECT_TRUE(result == 0 || result == kBroken);
        return result == 0;
      }
    }
    return false;
  }

  // The message that a new attempt must send again, since nothing failed
  // may be cached.
  static uint16_t AskedAgain(Query query) {
    switch (query) {
      case Query::Capabilities:
        return kVersionMessage;
      case Query::Support:
        return kSensorStatusMessage;
      case Query::Settings:
        return kSettingsMessage;
      case Query::Version:
        return kVersionMessage;
    }
    return 0;
  }
};

TEST_P(HelperFaultTest, GivesItsAnswerForAFailureAndCachesNothing) {
  const HelperFault& c = GetParam();
  Inject(c.fault);

  EXPECT_EQ(RunQuery(c.query), !c.fails);
  // Every connection the query took was given back, also when giving it
  // back failed.
  EXPECT_TRUE(Registered().empty());
  ExpectNothingLeft();
  if (!c.fails) return;

  ClearFaults();
  m_service->ClearSent();
  EXPECT_TRUE(RunQuery(c.query));
  EXPECT_EQ(SentCount(AskedAgain(c.query)), 1u);
  EXPECT_TRUE(Registered().empty());
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HelperFaultTest,
    ::testing::Values(
        HelperFault{"CapabilitiesWithoutLink", Query::Capabilities, {ScriptedCall::FromService}, true},
        HelperFault{"CapabilitiesVersionSendFails", Query::Capabilities, {ScriptedCall::Send}, true},
        HelperFault{"CapabilitiesListSendFails",
                    Query::Capabilities,
                    {ScriptedCall::Send, FailureStyle::ErrorCompletion, kVersionMessage},
                    true},
        HelperFault{"CapabilitiesListIsActiveFails",
                    Query::Capabilities,
                    {ScriptedCall::IsActive, FailureStyle::Throw, kVersionMessage},
                    true},
        HelperFault{"CapabilitiesReleaseFails", Query::Capabilities, {ScriptedCall::Deactivate}, false},
        HelperFault{"SupportIsActiveFails", Query::Support, {ScriptedCall::IsActive}, true},
        HelperFault{
            "SupportActivationFails", Query::Support, {ScriptedCall::Activate, FailureStyle::ErrorCompletion}, true},
        HelperFault{
            "SupportStatusSendFails", Query::Support, {ScriptedCall::Send, FailureStyle::Throw, kVersionMessage}, true},
        HelperFault{"SupportLogFails", Query::Support, {ScriptedCall::Log}, true},
        HelperFault{"SettingsSendFails", Query::Settings, {ScriptedCall::Send}, true},
        HelperFault{"SettingsLoggingSwitchFails", Query::Settings, {ScriptedCall::IsLoggingEnabled}, true},
        HelperFault{
            "SettingsReleaseFails", Query::Settings, {ScriptedCall::Deactivate, FailureStyle::ErrorCompletion}, false},
        HelperFault{"VersionIsActiveFails", Query::Version, {ScriptedCall::IsActive}, true},
        HelperFault{"VersionSendFails", Query::Version, {ScriptedCall::Send, FailureStyle::ErrorCompletion}, true}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace Orvel::Kinet
