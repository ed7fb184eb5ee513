// Failures as an app meets them: a device without the sensor service, and
// errors that reach the app with their HRESULT, their message and the kind
// that KinetHelper gives them.
#include <functional>
#include <ostream>
#include <string>

#include "E2eSupport.h"

namespace KinetE2e {
namespace {

using platform::Await;

// The code that every monitor's GetDefaultAsync fails with when the service is absent, and that
// GetKinetError maps to KinetNotSupported.
constexpr HResult kNotSupported = platform::MakeHResult(0x80070032);

class NoServiceE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    // This runs after E2eTest::SetUp, so the absence is applied on top of the base setup, and
    // every test of this fixture meets a device without the sensor service.
    m_service->SetServicePresent(false);
  }
};

// All four monitors are expected to fail the same way, with the same code and the same message, so
// no monitor has its own no-service path.
TEST_F(NoServiceE2e, MonitorsAreNotSupportedOnThisDevice) {
  const std::u16string message = u"Kinet is not supported on this device";
  ExpectFails(GetStatics<kinet::IActivityMonitorStatics>(kinet::kActivityMonitorClass)->GetDefaultAsync(),
              kNotSupported, message);
  ExpectFails(GetStatics<kinet::IStepCounterStatics>(kinet::kStepCounterClass)->GetDefaultAsync(), kNotSupported,
              message);
  ExpectFails(GetStatics<kinet::IPlaceMonitorStatics>(kinet::kPlaceMonitorClass)->GetDefaultAsync(), kNotSupported,
              message);
  ExpectFails(GetStatics<kinet::ITrackPointMonitorStatics>(kinet::kTrackPointMonitorClass)->GetDefaultAsync(),
              kNotSupported, message);
  EXPECT_EQ(Helper()->GetKinetError(kNotSupported), kinet::KinetError::KinetNotSupported);
}

// Without the service, support and settings queries do not raise errors: they return false, null
// or default values.
TEST_F(NoServiceE2e, QueriesAnswerWithoutFailing) {
  EXPECT_FALSE(Await(GetStatics<kinet::IStepCounterStatics>(kinet::kStepCounterClass)->IsSupportedAsync()));
  EXPECT_FALSE(Await(GetStatics<kinet::IPlaceMonitorStatics>(kinet::kPlaceMonitorClass)->IsSupportedAsync()));
  auto helper = Helper();
  // Capabilities come back null, yet the support level still reads 1, and settings come back
  // non-null with everything off or zero.
  EXPECT_EQ(Await(helper->GetSupportedCapabilitiesAsync()), nullptr);
  EXPECT_EQ(Await(helper->GetSupportLevelAsync()), 1u);
  auto settings = Await(helper->GetMotionDataSettingsAsync());
  ASSERT_NE(settings, nullptr);
  EXPECT_FALSE(settings->Setting0Enabled());
  EXPECT_FALSE(settings->Setting1Enabled());
  EXPECT_EQ(settings->Setting2Value(), 0);
  // These answers came without any message sent to the absent service.
  EXPECT_TRUE(m_service->Sent().empty());
}

// One failure: how the service is scripted, the app's call, and what reaches
// the app.
struct FailureCase {
  std::string name;
  // Sets up replies on the scripted service before the call. A case with nothing to script passes
  // an empty lambda.
  std::function<void(ScriptedService&)> script;
  // Makes the app's call and returns the error that FailureOf captured from it.
  std::function<platform::ErrorInfo()> call;
  // The expected HRESULT as unsigned, compared against the cast of error.code.
  uint32_t code;
  // Empty in two cases, where the app gets the code with no message.
  std::u16string message;
  kinet::KinetError kind;
};

// Test names and messages show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Builds a reply of two empty blocks of 24-byte records, then writes 1 at offset 3844, against the
// rule in the comment below. The HistoryBlocksMisnumbered case expects this to fail with
// 0x800703EB.
std::vector<uint8_t> TwoBlocksBothNumberedOne() {
  std::vector<uint8_t> reply = Blocks(3844, 24, {{}, {}});
  reply[3844] = 1;  // the last block must carry the block count, 2
  return reply;
}

// Two different codes, 0x800703EB and 0x800700AA, both map to GeneralFailure. The code and message
// still reach the app unchanged.
const FailureCase kFailures[] = {
    {"SensorCheckLocationDisabled",
     [](ScriptedService& service) {
       // The sensor status reply carries an error code, and GetDefaultAsync passes it on with the
       // message "Location is disabled".
       service.SetReply(kSensorStatusMessage, Status(platform::MakeHResult(0x8007048F)));
     },
     [] { return FailureOf(GetStatics<kinet::IStepCounterStatics>(kinet::kStepCounterClass)->GetDefaultAsync()); },
     0x8007048F, u"Location is disabled", kinet::KinetError::LocationDisabled},
    {"ServiceVersionTooNew",
     [](ScriptedService& service) { service.SetReply(kVersionMessage, Reply(VersionReply(2000, "future"))); },
     [] { return FailureOf(GetStatics<kinet::IPlaceMonitorStatics>(kinet::kPlaceMonitorClass)->GetDefaultAsync()); },
     0x800702AF, u"", kinet::KinetError::IncompatibleApiVersion},
    {"MotionDataDisabled",
     [](ScriptedService& service) { service.SetReply(kStepCurrentMessage, Status(platform::MakeHResult(0x80073DE1))); },
     [] { return FailureOf(GetDefault<kinet::IStepCounter>(kinet::kStepCounterClass)->GetCurrentReadingAsync()); },
     0x80073DE1, u"Motion data collection is disabled", kinet::KinetError::MotionDataDisabled},
    {"HistoryBlocksMisnumbered",
     [](ScriptedService& service) { service.SetReply(kStepHistoryMessage, Reply(TwoBlocksBothNumberedOne())); },
     [] {
       // The reply holds no readable records, so it turns into "Failed to query data" rather than
       // an empty history.
       return FailureOf(GetDefault<kinet::IStepCounter>(kinet::kStepCounterClass)
                            ->GetStepCountHistoryAsync(DateTime{kNow - kDay}, TimeSpan{kDay}));
     },
     0x800703EB, u"Failed to query data", kinet::KinetError::GeneralFailure},
    {"ActivityHistoryInTheFuture", [](ScriptedService&) {},
     [] {
       // The start is one hour after kNow. No reply is scripted, yet the call fails with
       // 0x80070057.
       return FailureOf(GetDefault<kinet::IActivityMonitor>(kinet::kActivityMonitorClass)
                            ->GetActivityHistoryAsync(DateTime{kNow + kHour}, TimeSpan{kHour}));
     },
     0x80070057, u"Invalid input parameter(s)", kinet::KinetError::InvalidParameter},
    {"PlaceHistoryServiceBusy",
     [](ScriptedService& service) {
       // The busy code from the service reaches the app as it is, but its kind is only
       // GeneralFailure.
       service.SetReply(kPlaceHistoryMessage, Status(platform::MakeHResult(0x800700AA)));
     },
     [] {
       return FailureOf(GetDefault<kinet::IPlaceMonitor>(kinet::kPlaceMonitorClass)
                            ->GetPlaceHistoryAsync(DateTime{kNow - kDay}, TimeSpan{kDay}));
     },
     0x800700AA, u"Component is busy", kinet::KinetError::GeneralFailure},
    {"TrackPointsNotFound",
     [](ScriptedService& service) { service.SetReply(kTrackPointsV1Message, Status(kNotFound)); },
     [] {
       // The test serves version 1010, and this case scripts the first track-point message for
       // that version.
       return FailureOf(GetDefault<kinet::ITrackPointMonitor>(kinet::kTrackPointMonitorClass)
                            ->GetTrackPointsAsync(DateTime{kNow - kDay}, TimeSpan{kDay}));
     },
     0x80070490, u"", kinet::KinetError::NotFound},
};

// Combines the scripted-service fixture with one FailureCase per instantiated test.
class FailureE2e : public E2eTest, public ::testing::WithParamInterface<FailureCase> {};

// Order matters here: the version is served first, and the case's script runs after it. A case's
// own version reply is therefore set last.
TEST_P(FailureE2e, ReachesTheAppWithCodeMessageAndKind) {
  const FailureCase& c = GetParam();
  ServeVersion(1010);
  c.script(*m_service);
  const platform::ErrorInfo error = c.call();
  // error.code is a signed HResult, so it is cast to compare with the case's unsigned code. On
  // failure it is printed in hex.
  EXPECT_EQ(static_cast<uint32_t>(error.code), c.code) << std::hex << error.code;
  EXPECT_EQ(std::u16string(error.message.View()), c.message) << error.message.ToUtf8();
  // The kind is derived from the code the app actually received, not from the expected code.
  EXPECT_EQ(Helper()->GetKinetError(error.code), c.kind);
}

// Each test is named after its case, so the case names must be unique and valid gtest names.
INSTANTIATE_TEST_SUITE_P(Cases, FailureE2e, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

}  // namespace
}  // namespace KinetE2e
