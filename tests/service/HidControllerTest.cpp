// The connection registry over the scripted service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "service/HidController.h"
#include "veskclient/testing/ScriptedService.h"

namespace {

using Orvel::Kinet::HIDClientId;
using Orvel::Kinet::HidController;
using platform::Ref;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Vesk::Testing::FailureStyle;
using Vesk::Testing::ScriptedCall;

constexpr platform::HResult kNotSupported = platform::MakeHResult(0x80070032);

// Casts a raw number to HIDClientId, so tests can also name ids such as -1, 11 and 12 that the
// tests never refer to by enumerator.
HIDClientId Id(int32_t value) { return static_cast<HIDClientId>(value); }

class HidControllerTest : public ::testing::Test {
 protected:
  // Installs the scripted service that stands behind the controller; the handle kept here scripts
  // failures and reports connects, activations and deactivations.
  void SetUp() override { m_service = Vesk::Testing::UseScriptedService(); }

  static Ref<HidController> GetController(HIDClientId id) {
    // Blocks on GetControllerAsync through platform::Await and hands back the controller it
    // completes with.
    return platform::Await(HidController::GetControllerAsync(id));
  }

  // The controller carries no state, so any object serves for ActivateAsync
  // and DeactivateAsync, also where no controller can be obtained. Kept
  // until exit: its destructor deletes s_clientLock.
  static HidController& Controller() {
    // A function-local static, built on the first call and shared by every test that follows.
    static Ref<HidController> controller = std::make_shared<HidController>();
    return *controller;
  }

  // Registers ids through ActivateAsync, which registers any id.
  static void Register(std::initializer_list<int32_t> ids) {
    // Each activation is waited for with Get before the next one, so the registry is complete when
    // Register returns; an id given twice is registered once but activates twice, as
    // ActivateAsyncActivatesEveryTime shows.
    for (int32_t id : ids) Controller().ActivateAsync(Id(id)).Get();
  }

  static std::vector<int32_t> Registered() {
    std::vector<int32_t> ids;
    // The ids come back as plain ints in the order RegisteredIdsForTesting yields them, which the
    // tests expect to be ascending.
    for (HIDClientId id : HidController::RegisteredIdsForTesting()) ids.push_back(static_cast<int32_t>(id));
    return ids;
  }

  std::shared_ptr<Vesk::Testing::ScriptedService> m_service;
};

// Before any controller exists there is no link; the first GetController creates one, activates it
// once and registers StepCounter, which Registered reports as 1.
TEST_F(HidControllerTest, FirstControllerCreatesTheLinkRegistersAndActivates) {
  EXPECT_EQ(HidController::GetServiceHelper(), nullptr);

  Ref<HidController> controller = GetController(HIDClientId::StepCounter);
  ASSERT_TRUE(controller);
  Ref<VeskServiceClientHelper> link = HidController::GetServiceHelper();
  ASSERT_TRUE(link);
  // The link the controller holds is the same object GetServiceHelperRef returns.
  EXPECT_EQ(link, GetServiceHelperRef());
  // The controller sets 5000 ms, unlike the 3000 ms a link has straight from FromServiceAsync.
  EXPECT_EQ(link->m_timeoutMs.load(), 5000);
  EXPECT_TRUE(m_service->IsActive());
  EXPECT_EQ(m_service->ActivationCount(), 1);
  EXPECT_THAT(Registered(), ElementsAre(1));
}

TEST_F(HidControllerTest, SecondControllerForTheSameIdChangesNothingButTheTimeout) {
  Ref<HidController> first = GetController(HIDClientId::StepCounter);
  Ref<VeskServiceClientHelper> link = HidController::GetServiceHelper();
  // Changed here only to show that the second GetController call writes the time-out again.
  link->m_timeoutMs = 123;

  Ref<HidController> second = GetController(HIDClientId::StepCounter);
  EXPECT_EQ(first, second);
  EXPECT_EQ(HidController::GetServiceHelper(), link);
  EXPECT_EQ(link->m_timeoutMs.load(), 5000);
  EXPECT_EQ(m_service->ActivationCount(), 1);
  EXPECT_THAT(Registered(), ElementsAre(1));
  EXPECT_EQ(m_service->ConnectRequests().size(), 1u);
}

// Deactivating the link directly leaves the id registered, yet the next GetController sees the
// link inactive and activates it, taking the count to 2.
TEST_F(HidControllerTest, ControllerActivatesAgainOnlyWhenTheClientIsInactive) {
  GetController(HIDClientId::ActivityMonitor);
  platform::Await(HidController::GetServiceHelper()->DeactivateAsync());
  ASSERT_FALSE(m_service->IsActive());

  GetController(HIDClientId::ActivityMonitor);
  EXPECT_TRUE(m_service->IsActive());
  EXPECT_EQ(m_service->ActivationCount(), 2);
}

// GetController activates once and Register activates twice more for the same id, giving 3
// activations but a single entry 3.
TEST_F(HidControllerTest, ActivateAsyncActivatesEveryTime) {
  GetController(HIDClientId::PlaceMonitor);
  Register({3, 3});
  EXPECT_EQ(m_service->ActivationCount(), 3);
  EXPECT_THAT(Registered(), ElementsAre(3));
}

// Releasing StepCounter (1) also takes ActivityMonitor (0) out, and the link stays active while
// SensorCheck (7) remains. Releasing the last id empties the registry and deactivates.
TEST_F(HidControllerTest, ReleasingMonitorsAndQueries) {
  GetController(HIDClientId::ActivityMonitor);
  GetController(HIDClientId::StepCounter);
  GetController(HIDClientId::SensorCheck);
  ASSERT_THAT(Registered(), ElementsAre(0, 1, 7));

  Controller().DeactivateAsync(HIDClientId::StepCounter).Get();
  EXPECT_THAT(Registered(), ElementsAre(7));
  EXPECT_TRUE(m_service->IsActive());
  EXPECT_EQ(m_service->DeactivationCount(), 0);

  Controller().DeactivateAsync(HIDClientId::SensorCheck).Get();
  EXPECT_THAT(Registered(), IsEmpty());
  EXPECT_FALSE(m_service->IsActive());
  EXPECT_EQ(m_service->DeactivationCount(), 1);

  // An empty registry deactivates again, also for an id that was not there.
  Controller().DeactivateAsync(HIDClientId::SupportQuery).Get();
  EXPECT_EQ(m_service->DeactivationCount(), 2);
}

// One release: the id handed to DeactivateAsync and the ids expected to remain afterwards.
struct ReleaseCase {
  const char* name;
  int32_t released;
  std::vector<int32_t> left;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ReleaseTest : public HidControllerTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, ReleasesAloneOrAsAGroup) {
  // VersionQuery registers as 6, which is why 6 appears among the registered ids without being
  // passed to Register.
  GetController(HIDClientId::VersionQuery);
  Register({-1, 0, 2, 4, 5, 11, 12});
  ASSERT_THAT(Registered(), ElementsAre(-1, 0, 2, 4, 5, 6, 11, 12));

  // Releasing any of -1, 0, 2 or 12 removes that whole group and leaves 4, 5, 6 and 11; releasing
  // 4, 5, 6 or 11 removes only that id.
  Controller().DeactivateAsync(Id(GetParam().released)).Get();
  EXPECT_THAT(Registered(), ElementsAreArray(GetParam().left));
  // The registry never becomes empty in these cases, so no case deactivates the link.
  EXPECT_EQ(m_service->DeactivationCount(), 0);
}

// Names each instantiated test after its case, for example
// ReleaseTest.ReleasesAloneOrAsAGroup/Twelve.
INSTANTIATE_TEST_SUITE_P(Registry, ReleaseTest,
                         ::testing::Values(ReleaseCase{"Monitor", 2, {4, 5, 6, 11}},
                                           ReleaseCase{"Twelve", 12, {4, 5, 6, 11}},
                                           ReleaseCase{"MinusOne", -1, {4, 5, 6, 11}},
                                           ReleaseCase{"Four", 4, {-1, 0, 2, 5, 6, 11, 12}},
                                           ReleaseCase{"Five", 5, {-1, 0, 2, 4, 6, 11, 12}},
                                           ReleaseCase{"Eleven", 11, {-1, 0, 2, 4, 5, 6, 12}},
                                           ReleaseCase{"Query", 6, {-1, 0, 2, 4, 5, 11, 12}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A missing service is not remembered: each attempt fails with kNotSupported and its message, and
// each one sends a new connect request.
TEST_F(HidControllerTest, WithoutTheServiceEveryControllerFailsAndTriesAgain) {
  m_service->SetServicePresent(false);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto operation = HidController::GetControllerAsync(HIDClientId::StepCounter);
    ASSERT_EQ(platform::WaitFor(operation), platform::AsyncStatus::Error);
    try {
      // GetResults raises the error stored in the failed operation as an HResultError, whose code
      // and message are checked.
      operation->GetResults();
    } catch (const platform::HResultError& error) {
      EXPECT_EQ(error.Code(), kNotSupported);
      EXPECT_EQ(error.Message(), platform::String(u"Kinet is not supported on this device"));
    }
    // After attempt n there are n connect requests, so nothing from the failed attempt is cached.
    EXPECT_EQ(m_service->ConnectRequests().size(), static_cast<size_t>(attempt));
  }
  EXPECT_THAT(Registered(), IsEmpty());

  // Activation and release succeed and do nothing.
  Controller().ActivateAsync(HIDClientId::StepCounter).Get();
  Controller().DeactivateAsync(HIDClientId::StepCounter).Get();
  EXPECT_THAT(Registered(), IsEmpty());
  EXPECT_EQ(m_service->ActivationCount(), 0);
  EXPECT_EQ(m_service->DeactivationCount(), 0);
  // Neither call created a link, so the controller still has none.
  EXPECT_EQ(HidController::GetServiceHelper(), nullptr);

  // Once the service is there, the next user creates the link.
  m_service->SetServicePresent(true);
  // With the service present, the same call that failed before now connects and creates the link.
  EXPECT_TRUE(GetController(HIDClientId::StepCounter));
  EXPECT_TRUE(HidController::GetServiceHelper());
}

TEST_F(HidControllerTest, FailedLinkCreationRegistersNothing) {
  constexpr platform::HResult kBroken = platform::MakeHResult(0x80070005);
  // Link creation completes with kBroken, so no link and no activation follow.
  m_service->InjectFailure(ScriptedCall::FromService, kBroken, FailureStyle::ErrorCompletion);

  auto operation = HidController::GetControllerAsync(HIDClientId::StepCounter);
  ASSERT_EQ(platform::WaitFor(operation), platform::AsyncStatus::Error);
  EXPECT_EQ(operation->ErrorCode(), kBroken);

  // ActivateAsync also tries to create the link, meets the same injected failure and registers
  // nothing.
  platform::Task<void> activation = Controller().ActivateAsync(HIDClientId::StepCounter);
  ASSERT_EQ(activation.Wait(), platform::AsyncStatus::Error);
  EXPECT_EQ(activation.State()->ErrorCode(), kBroken);
  EXPECT_THAT(Registered(), IsEmpty());
}

TEST_F(HidControllerTest, FailedActivationUnregistersForControllerButNotForActivate) {
  GetController(HIDClientId::StepCounter);
  // Deactivated first, so the next GetController has to activate the link and runs into the
  // injected failure.
  platform::Await(HidController::GetServiceHelper()->DeactivateAsync());
  constexpr platform::HResult kBroken = platform::MakeHResult(0x80070015);
  m_service->InjectFailure(ScriptedCall::Activate, kBroken);

  // The id that an earlier call registered goes as well.
  auto operation = HidController::GetControllerAsync(HIDClientId::StepCounter);
  ASSERT_EQ(platform::WaitFor(operation), platform::AsyncStatus::Error);
  EXPECT_EQ(operation->ErrorCode(), kBroken);
  EXPECT_THAT(Registered(), IsEmpty());

  platform::Task<void> activation = Controller().ActivateAsync(HIDClientId::ActivityMonitor);
  ASSERT_EQ(activation.Wait(), platform::AsyncStatus::Error);
  EXPECT_EQ(activation.State()->ErrorCode(), kBroken);
  // ActivateAsync keeps its id in the registry even when activation fails, unlike
  // GetControllerAsync above.
  EXPECT_THAT(Registered(), ElementsAre(0));

  // The lock was released on both failures.
  m_service->ClearFailure(ScriptedCall::Activate);
  // This call would block if either failure had kept the client lock held.
  EXPECT_TRUE(GetController(HIDClientId::StepCounter));
}

TEST_F(HidControllerTest, FailedDeactivationKeepsTheNewRegistry) {
  GetController(HIDClientId::StepCounter);
  constexpr platform::HResult kBroken = platform::MakeHResult(0x80070015);
  m_service->InjectFailure(ScriptedCall::Deactivate, kBroken, FailureStyle::ErrorCompletion);

  // The registry is emptied before the failing deactivation, and the failure does not restore the
  // removed id.
  platform::Task<void> release = Controller().DeactivateAsync(HIDClientId::StepCounter);
  ASSERT_EQ(release.Wait(), platform::AsyncStatus::Error);
  EXPECT_EQ(release.State()->ErrorCode(), kBroken);
  EXPECT_THAT(Registered(), IsEmpty());
}

// The latch makes all 16 threads start together. Ids run i % 4, so 0 to 3, and four threads share
// each id.
TEST_F(HidControllerTest, ConcurrentFirstUsesCreateOneControllerAndOneLink) {
  constexpr int kUsers = 16;
  std::latch start(kUsers);
  std::vector<Ref<HidController>> controllers(kUsers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kUsers; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      controllers[i] = GetController(Id(i % 4));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<HidController*> distinct;
  for (const auto& controller : controllers) distinct.insert(controller.get());
  // All threads got the same non-null controller, created by one connect and one activation.
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_NE(*distinct.begin(), nullptr);
  EXPECT_EQ(m_service->ConnectRequests().size(), 1u);
  EXPECT_EQ(m_service->ActivationCount(), 1);
  EXPECT_THAT(Registered(), ElementsAre(0, 1, 2, 3));
}

// Runs outside the fixture. The lock and the empty client set already exist before any controller
// is made, and destroying a controller sets s_clientLock to null, which is why Controller keeps
// its object alive until exit.
TEST(HidControllerLifetimeTest, LockIsCreatedAtLoadAndDeletedWithTheController) {
  ASSERT_NE(Orvel::Kinet::s_clientLock, nullptr);
  ASSERT_TRUE(Orvel::Kinet::s_clients);
  EXPECT_TRUE(Orvel::Kinet::s_clients->empty());
  { auto controller = std::make_shared<HidController>(); }
  EXPECT_EQ(Orvel::Kinet::s_clientLock, nullptr);
}

}  // namespace
