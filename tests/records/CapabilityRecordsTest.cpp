// ApiSupportedCapabilities, ApiVersionInfo and MotionDataSettings: their
// defaults and factories.
#include <gtest/gtest.h>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/ApiVersionInfo.h"
#include "capabilities/MotionDataSettings.h"
#include "orvel/kinet/Capabilities.h"
#include "platform/Error.h"

namespace Orvel::Kinet {
namespace {

using platform::As;

// A directly constructed object, made without a factory: every boolean field and getter starts
// false, while the step range starts at 5 minutes and the API version at 1000.
TEST(CapabilityRecordsTest, NewCapabilitiesHoldTheDefaults) {
  auto capabilities = std::make_shared<ApiSupportedCapabilities>();
  EXPECT_EQ(capabilities->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.ApiSupportedCapabilities"));
  EXPECT_FALSE(capabilities->Capability3Supported());
  EXPECT_FALSE(capabilities->CapabilitiesReported());
  EXPECT_FALSE(capabilities->m_capability1);
  EXPECT_EQ(capabilities->m_minimumStepRangeMinutes, 5u);
  EXPECT_FALSE(capabilities->m_capability6);
  EXPECT_FALSE(capabilities->m_supportsV2Queries);
  EXPECT_FALSE(capabilities->m_capability8);
  EXPECT_FALSE(capabilities->m_capability9);
  EXPECT_FALSE(capabilities->m_supportsV3Queries);
  EXPECT_EQ(capabilities->m_apiVersion, 1000u);

  // The public flags are independent of the internal fields.
  capabilities->CapabilitiesReported(true);
  // Only the flag that was set turns true; Capability3Supported, read right after the setter runs,
  // must still be false.
  EXPECT_TRUE(capabilities->CapabilitiesReported());
  EXPECT_FALSE(capabilities->Capability3Supported());
}

TEST(CapabilityRecordsTest, AppsCannotConstructCapabilities) {
  auto factory = MakeApiSupportedCapabilitiesFactory();
  EXPECT_EQ(factory->GetRuntimeClassName(),
            platform::String(u"Orvel.Kinet.__ApiSupportedCapabilitiesActivationFactory"));
  // ActivateInstance must throw platform::HResultError carrying kNotImplemented. A normal return
  // reaches FAIL, and an exception of another type escapes the catch and fails the test too.
  try {
    factory->ActivateInstance();
    FAIL() << "ActivateInstance returned";
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(error.Code(), platform::hresult::kNotImplemented);
  }
}

TEST(CapabilityRecordsTest, VersionInfoStartsEmptyAndReplacesItsText) {
  auto info = std::make_shared<ApiVersionInfo>();
  EXPECT_EQ(info->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.ApiVersionInfo"));
  EXPECT_EQ(info->m_version, 0u);
  EXPECT_TRUE(info->m_versionText.Empty());

  info->SetVersionText(u"1.20");
  EXPECT_EQ(info->m_versionText, platform::String(u"1.20"));
  // Passing the object's own field back in must keep the text, so SetVersionText has to cope with
  // an argument that refers to the value it replaces.
  info->SetVersionText(info->m_versionText);
  EXPECT_EQ(info->m_versionText, platform::String(u"1.20"));
  // An empty string is stored as it is, so the text becomes empty rather than keeping the old
  // 1.20.
  info->SetVersionText(u"");
  EXPECT_TRUE(info->m_versionText.Empty());
}

TEST(CapabilityRecordsTest, AppCreatedSettingsReadTheDefaultsAndStoreAnyValue) {
  auto factory = MakeMotionDataSettingsFactory();
  EXPECT_EQ(factory->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.__MotionDataSettingsActivationFactory"));
  auto instance = factory->ActivateInstance();
  EXPECT_EQ(instance->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.MotionDataSettings"));
  // The properties live on the public non-virtuals interface, so the activated instance is cast
  // with As before the defaults are read: false, false and 0.
  auto settings = As<IMotionDataSettingsPublicNonVirtuals>(instance);
  EXPECT_FALSE(settings->Setting0Enabled());
  EXPECT_FALSE(settings->Setting1Enabled());
  EXPECT_EQ(settings->Setting2Value(), 0);

  // Setting two of the three values in turn shows that each setter writes only its own field,
  // since Setting0Enabled keeps its default false.
  settings->Setting2Value(7);
  settings->Setting1Enabled(true);
  EXPECT_EQ(settings->Setting2Value(), 7);
  EXPECT_TRUE(settings->Setting1Enabled());
  EXPECT_FALSE(settings->Setting0Enabled());
}

}  // namespace
}  // namespace Orvel::Kinet
