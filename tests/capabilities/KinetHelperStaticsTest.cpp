// The statics that need no service: error kinds, the support-level rule,
// the settings launchers and the trigger names.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <memory>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/KinetHelper.h"
#include "capabilities/KinetTrigger.h"
#include "orvel/kinet/Capabilities.h"
#include "platform/Async.h"
#include "platform/SystemServices.h"

namespace {

using Orvel::Kinet::ApiSupportedCapabilities;
using Orvel::Kinet::IKinetHelperStatics;
using Orvel::Kinet::IKinetTriggerStatics;
using Orvel::Kinet::KinetError;
using Orvel::Kinet::KinetHelper;
using platform::HResultError;
using platform::Ref;

Ref<IKinetHelperStatics> HelperStatics() {
  return platform::As<IKinetHelperStatics>(Orvel::Kinet::MakeKinetHelperFactory());
}

// Each code is passed as a signed 32-bit value and only its low 16 bits choose the kind, so a full
// code and its bare low half map alike. For example, 0x80070490 has low half 0x0490, which is
// 1168, and both give NotFound; 0x80070307 and 775 agree the same way. Low halves matching no
// listed value, including 0 from 0x00010000, fall to GeneralFailure.
TEST(KinetHelperStatics, GetKinetErrorReadsOnlyTheLow16Bits) {
  struct Case {
    uint32_t code;
    KinetError kind;
  };
  const Case cases[] = {
      {0, KinetError::GeneralFailure},
      {1168, KinetError::NotFound},
      {0x80070490, KinetError::NotFound},
      {775, KinetError::MotionDataDisabled},
      {0x80070307, KinetError::MotionDataDisabled},
      {15841, KinetError::MotionDataDisabled},
      {0x80073DE1, KinetError::MotionDataDisabled},
      {0x8007048F, KinetError::LocationDisabled},
      {87, KinetError::InvalidParameter},
      {0x80070057, KinetError::InvalidParameter},
      {0xC00A0057, KinetError::InvalidParameter},  // another facility, same low half
      {0x8007013C, KinetError::SensorNotAvailable},
      {0x80070032, KinetError::KinetNotSupported},
      {0x8007048C, KinetError::SensorDeactivated},
      {0x800702AF, KinetError::IncompatibleApiVersion},
      {687, KinetError::IncompatibleApiVersion},
      {0x80004005, KinetError::GeneralFailure},
      {31, KinetError::GeneralFailure},
      {170, KinetError::GeneralFailure},
      {1003, KinetError::GeneralFailure},
      {0x00010000, KinetError::GeneralFailure},  // low half 0
  };
  auto statics = HelperStatics();
  for (const Case& c : cases) {
    // The cast keeps the bit pattern of codes above 0x7FFFFFFF, and the hex output names the
    // failing code.
    EXPECT_EQ(statics->GetKinetError(static_cast<int32_t>(c.code)), c.kind) << std::hex << c.code;
  }
}

// In the table, level 2 comes only with capability 5 and a version from 1001 to 1029. Level 3
// comes only with a version of at least 1030, capabilities 8, 9 and v3 queries set, and capability
// 5 clear. Every other mix gives 1: for example, 1030 with capability 5 and one of the three
// missing gives 1, and 1029 with all three but not capability 5 also gives 1.
TEST(KinetHelperStatics, SupportLevelRule) {
  struct Case {
    uint32_t version;
    bool v2;  // capability 5
    bool c8, c9, v3;
    uint32_t level;
  };
  const Case cases[] = {
      {1025, true, false, false, false, 2}, {1001, true, false, false, false, 2},
      {1029, true, true, true, true, 2},    {1025, false, false, false, false, 1},
      {1000, true, false, false, false, 1}, {1010, false, false, false, false, 1},
      {1030, true, false, true, true, 1},   {1030, true, true, false, true, 1},
      {1030, true, true, true, false, 1},   {1030, false, true, true, true, 3},
      {2500, false, true, true, true, 3},   {0xFFFFFFFF, false, true, true, true, 3},
      {1029, false, true, true, true, 1},   {0, true, true, true, true, 1},
  };
  for (const Case& c : cases) {
    ApiSupportedCapabilities capabilities;
    capabilities.m_apiVersion = c.version;
    capabilities.m_supportsV2Queries = c.v2;
    capabilities.m_capability8 = c.c8;
    capabilities.m_capability9 = c.c9;
    capabilities.m_supportsV3Queries = c.v3;
    // The public flags play no part.
    capabilities.Capability3Supported(true);
    // Both public flags are set in every row, so a rule that used them would break rows expecting
    // 1.
    capabilities.CapabilitiesReported(true);
    EXPECT_EQ(KinetHelper::SupportLevelOf(&capabilities), c.level) << c.version << c.v2 << c.c8 << c.c9 << c.v3;
  }
  // A null pointer gives the lowest level, 1, instead of failing.
  EXPECT_EQ(KinetHelper::SupportLevelOf(nullptr), 1u);
}

// Both classes are statics only: activating an instance from either factory must throw
// HResultError with kNotImplemented, and FAIL() catches an activation that returns.
TEST(KinetHelperStatics, CannotBeConstructed) {
  try {
    Orvel::Kinet::MakeKinetHelperFactory()->ActivateInstance();
    FAIL();
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), platform::hresult::kNotImplemented);
  }
  try {
    Orvel::Kinet::MakeKinetTriggerFactory()->ActivateInstance();
    FAIL();
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), platform::hresult::kNotImplemented);
  }
}

// Each launcher must hand back its operation while the scheme handler is still blocked. A launch
// that waited for the page would report a status other than Started, or deadlock on the latch.
TEST(KinetHelperStatics, LaunchersReturnBeforeThePageOpens) {
  struct Launch {
    const char16_t* scheme;
    const char16_t* uri;
    // Pointer to the statics member that starts the launch, called through the statics object
    // below.
    Ref<platform::IAsyncOperation<bool>> (IKinetHelperStatics::*launch)();
  };
  const Launch launches[] = {
      {u"kinetsettings", u"kinetsettings:", &IKinetHelperStatics::LaunchKinetSettingsAsync},
      {u"ms-settings-location", u"ms-settings-location:", &IKinetHelperStatics::LaunchLocationSettingsAsync},
  };
  auto statics = HelperStatics();
  for (const Launch& l : launches) {
    std::latch release(1);
    platform::String opened;
    // The handler blocks on the latch so the page cannot open before the status check, then
    // records the full URI it was given.
    auto token = platform::RegisterUriSchemeHandler(l.scheme, [&](const Ref<platform::IUri>& uri) {
      release.wait();
      opened = uri->AbsoluteUri();
    });
    auto operation = ((*statics).*l.launch)();
    EXPECT_EQ(operation->Status(), platform::AsyncStatus::Started);
    // Releasing the handler only after the status check proves the operation returned first.
    release.count_down();
    EXPECT_TRUE(platform::Await(operation));
    // The recorded URI is the scheme followed by a colon, as listed in the table.
    EXPECT_EQ(opened, platform::String(l.uri));
    // Unregistering leaves no handler for the scheme, which the no-handler test below expects.
    platform::UnregisterUriSchemeHandler(token);
  }
}

// With no handler registered, the launch still completes, giving false rather than an error.
TEST(KinetHelperStatics, LaunchWithoutAHandlerCompletesFalse) {
  EXPECT_FALSE(platform::Await(HelperStatics()->LaunchKinetSettingsAsync()));
}

// The expected 32 is the number of code units in the name, without a terminator. Two calls give
// equal text at different addresses, so each call builds a new string.
TEST(KinetTrigger, NamesAreNewStringsWithTheLiterals) {
  auto statics = platform::As<IKinetTriggerStatics>(Orvel::Kinet::MakeKinetTriggerFactory());
  EXPECT_EQ(statics->PedometerUpdate(), platform::String(u"orvel.kinet.pedometerupdate"));
  EXPECT_EQ(statics->MotionDataCleared(), platform::String(u"orvel.kinet.motiondatacleared"));
  platform::String first = statics->KinetApiStateChanged();
  platform::String second = statics->KinetApiStateChanged();
  EXPECT_EQ(first, platform::String(u"orvel.kinet.kinetapistatechanged"));
  EXPECT_EQ(first.Size(), 32u);
  EXPECT_EQ(first, second);
  EXPECT_NE(first.Data(), second.Data());
}

}  // namespace
