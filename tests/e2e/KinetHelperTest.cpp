// KinetHelper's six statics and KinetTrigger's names, reached through their
// activation factories, against the scripted service.
#include <chrono>
#include <future>
#include <string>

#include "E2eSupport.h"
#include "platform/SystemServices.h"

namespace KinetE2e {
namespace {

using platform::Await;

class KinetHelperE2e : public E2eTest {};

// The first call reads the capabilities. The second call must return the same object and send
// nothing more.
TEST_F(KinetHelperE2e, CapabilitiesAreReadOnceAndSharedByEveryCaller) {
  ServeCapabilities(1030, {{3, 1}, {7, 10}});
  auto first = Await(Helper()->GetSupportedCapabilitiesAsync());
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Capability3Supported());
  EXPECT_TRUE(first->CapabilitiesReported());

  // Count of messages sent so far, taken after the first read. A second read that reached the
  // service would raise it.
  const size_t sentBefore = m_service->SentCount();
  auto second = Await(Helper()->GetSupportedCapabilitiesAsync());
  EXPECT_EQ(second, first);
  EXPECT_EQ(m_service->SentCount(), sentBefore);
}

// A version 1010 service gets no capabilities message. The result is still non-null, but it
// reports no list, and the support level is 1.
TEST_F(KinetHelperE2e, OlderServiceReportsNoCapabilityList) {
  ServeVersion(1010);
  auto capabilities = Await(Helper()->GetSupportedCapabilitiesAsync());
  ASSERT_NE(capabilities, nullptr);
  EXPECT_FALSE(capabilities->CapabilitiesReported());
  EXPECT_TRUE(SentPayloads(kCapabilitiesMessage).empty());
  EXPECT_EQ(Await(Helper()->GetSupportLevelAsync()), 1u);
}

// With capabilities 8, 9 and 10 each set to 1, the level reads 3, compared with 1 when no list is
// reported.
TEST_F(KinetHelperE2e, SupportLevelFollowsTheCapabilities) {
  ServeCapabilities(1030, {{8, 1}, {9, 1}, {10, 1}});
  EXPECT_EQ(Await(Helper()->GetSupportLevelAsync()), 3u);
}

// The reply is made of id and value pairs. Id 0 with value 5 reads as enabled, id 1 with value 0
// as disabled, and id 2 gives a value of 1.
TEST_F(KinetHelperE2e, MotionDataSettingsAreDecodedFromTheSettingsList) {
  m_service->SetReply(kSettingsMessage, Reply(IdValueReply({{0, 5}, {1, 0}, {2, 1}, {3, 1}})));
  auto settings = Await(Helper()->GetMotionDataSettingsAsync());
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->Setting0Enabled());
  EXPECT_FALSE(settings->Setting1Enabled());
  EXPECT_EQ(settings->Setting2Value(), 1);
}

TEST_F(KinetHelperE2e, ErrorCodesMapToKinds) {
  struct Case {
    uint32_t code;
    kinet::KinetError kind;
  };
  // The raw 1168 and the HRESULT 0x80070490 both map to NotFound. 0x80004005 has no kind of its
  // own and falls to GeneralFailure.
  const Case cases[] = {
      {0x80070490, kinet::KinetError::NotFound},
      {1168, kinet::KinetError::NotFound},
      {0x8007048F, kinet::KinetError::LocationDisabled},
      {0x80070032, kinet::KinetError::KinetNotSupported},
      {0x800702AF, kinet::KinetError::IncompatibleApiVersion},
      {0x80004005, kinet::KinetError::GeneralFailure},
  };
  auto helper = Helper();
  for (const Case& c : cases) {
    // The code is cast to int32_t, since GetKinetError takes the signed HResult.
    EXPECT_EQ(helper->GetKinetError(static_cast<int32_t>(c.code)), c.kind) << std::hex << c.code;
  }
}

// The launchers hand the URI to whatever the platform has registered for its
// scheme; the handler runs after the operation has been returned.
TEST_F(KinetHelperE2e, LaunchersOpenTheirSettingsPages) {
  struct Case {
    const char16_t* scheme;
    const char16_t* uri;
    // A member-function pointer lets one loop drive both launchers.
    Ref<platform::IAsyncOperation<bool>> (kinet::IKinetHelperStatics::*launch)();
  };
  const Case cases[] = {
      {u"kinetsettings", u"kinetsettings:", &kinet::IKinetHelperStatics::LaunchKinetSettingsAsync},
      {u"ms-settings-location", u"ms-settings-location:", &kinet::IKinetHelperStatics::LaunchLocationSettingsAsync},
  };
  auto helper = Helper();
  for (const Case& c : cases) {
    // A fresh promise for each case. The handler runs after Await has returned, so the URI is
    // awaited with a 10-second limit.
    std::promise<std::u16string> launched;
    auto token = platform::RegisterUriSchemeHandler(c.scheme, [&](const Ref<platform::IUri>& uri) {
      launched.set_value(std::u16string(uri->AbsoluteUri().View()));
    });
    EXPECT_TRUE(Await(((*helper).*c.launch)()));
    auto uri = launched.get_future();
    ASSERT_EQ(uri.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(uri.get(), c.uri);
    // Unregistering here leaves the scheme with no handler, which the final launch depends on to
    // report false.
    platform::UnregisterUriSchemeHandler(token);
  }
  // Nobody registered for the scheme: the launch reports false.
  EXPECT_FALSE(Await(helper->LaunchKinetSettingsAsync()));
}

// A plain TEST with no scripted service: the trigger names are fixed strings read from the
// statics.
TEST(KinetTriggerE2e, TriggerNames) {
  auto triggers = GetStatics<kinet::IKinetTriggerStatics>(kinet::kKinetTriggerClass);
  EXPECT_EQ(triggers->PedometerUpdate(), platform::String(u"orvel.kinet.pedometerupdate"));
  EXPECT_EQ(triggers->MotionDataCleared(), platform::String(u"orvel.kinet.motiondatacleared"));
  EXPECT_EQ(triggers->KinetApiStateChanged(), platform::String(u"orvel.kinet.kinetapistatechanged"));
}

}  // namespace
}  // namespace KinetE2e
