// Reply statuses to failures, with their error events.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "EtwTestSupport.h"
#include "diagnostics/HandleStandardErrors.h"
#include "platform/SystemServices.h"

namespace {

using Orvel::Internal::EtwLogging;

// One row of the table: the status handed to HandleStandardErrors, the code and message its
// HResultError must carry, and the Trace text of the single event it must write first.
struct StatusCase {
  uint32_t status;
  std::optional<uint32_t> raised;  // none: returns
  std::u16string message;
  std::u16string eventText;  // empty: no event
};

// gtest names a failing row by its status in hex instead of printing the struct's bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << std::hex << "0x" << c.status; }

// Statuses 0 and 0x80070000 return without an event. Known statuses are raised unchanged with
// their message. Unknown ones are raised as 0x80004005 with an empty message, and the event
// carries the original status as a signed 32-bit decimal: 0x800700EA read as int32_t is
// -2147024662, and 0x00001234 is 4660.
const StatusCase kStatusCases[] = {
    {0x00000000, std::nullopt, u"", u""},
    {0x80070000, std::nullopt, u"", u""},
    {0x80070057, 0x80070057, u"Invalid input parameter(s)", u"HandleStandardErrors: Invalid input parameter(s)"},
    {0x800700AA, 0x800700AA, u"Component is busy", u"HandleStandardErrors: Component is busy"},
    {0x8007013C, 0x8007013C, u"Sensor not available on this device",
     u"HandleStandardErrors: Sensor not available on this device"},
    {0x800703EB, 0x800703EB, u"Failed to query data", u"HandleStandardErrors: Failed to query data"},
    {0x8007048C, 0x8007048C, u"Sensor deactivated", u"HandleStandardErrors: Sensor deactivated"},
    {0x8007048F, 0x8007048F, u"Location is disabled", u"HandleStandardErrors: Location is disabled"},
    {0x80073DE1, 0x80073DE1, u"Motion data collection is disabled",
     u"HandleStandardErrors: Motion data collection is disabled"},
    // Another facility, or none, with a known low half: raised unchanged.
    {0x80040057, 0x80040057, u"Invalid input parameter(s)", u"HandleStandardErrors: Invalid input parameter(s)"},
    {0x00000057, 0x00000057, u"Invalid input parameter(s)", u"HandleStandardErrors: Invalid input parameter(s)"},
    {0x80004005, 0x80004005, u"", u"HandleStandardErrors: err = -2147467259"},
    {0x800700EA, 0x80004005, u"", u"HandleStandardErrors: err = -2147024662"},
    {0x80070490, 0x80004005, u"", u"HandleStandardErrors: err = -2147023728"},
    {0x00001234, 0x80004005, u"", u"HandleStandardErrors: err = 4660"},
};

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, RaisesTheStatusWithItsMessageAfterTheErrorEvent) {
  const StatusCase& c = GetParam();
  platform::TraceSession session;
  // Level 2 with keyword bit 63 and a matchAll of 0 lets the session receive the error event.
  session.EnableProvider(EtwLogging::kProviderId, 2, kBit63, 0);

  // The exception is kept outside the catch so that the same assertions cover both the returning
  // rows and the throwing rows.
  std::optional<platform::HResultError> raised;
  try {
    HandleStandardErrors(static_cast<int32_t>(c.status));
  } catch (const platform::HResultError& error) {
    raised = error;
  }

  // This is an ASSERT so that a mismatch stops before *c.raised is read from an empty optional.
  ASSERT_EQ(raised.has_value(), c.raised.has_value());
  if (raised) {
    EXPECT_EQ(static_cast<uint32_t>(raised->Code()), *c.raised);
    EXPECT_EQ(raised->Message(), platform::String(c.message));
  }
  // The events are read after the throw has already left the call, so the event must be written
  // before the status is raised.
  auto events = session.Events();
  if (c.eventText.empty()) {
    EXPECT_TRUE(events.empty());
  } else {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].descriptor.Id, 103);
    // TraceText reads item 3 as little-endian UTF-16 and drops its NUL.
    EXPECT_EQ(TraceText(events[0]), c.eventText);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StatusTest, ::testing::ValuesIn(kStatusCases));

// The first check requires that the provider is still unregistered when this test starts. No
// session is enabled, so the error event is off.
TEST(HandleStandardErrorsTest, DisabledErrorEventChangesNoFailureAndRegistersTheProvider) {
  EXPECT_EQ(EtwLoggingTestAccess::RegistrationHandle(), 0u);
  try {
    HandleStandardErrors(static_cast<int32_t>(0x8007048F));
    // Reached only if the call returns instead of throwing.
    ADD_FAILURE();
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(static_cast<uint32_t>(error.Code()), 0x8007048Fu);
    EXPECT_EQ(error.Message(), platform::String(u"Location is disabled"));
  }
  // The call registered the provider even though nobody listens, and the failure it raised is
  // unchanged.
  EXPECT_NE(EtwLoggingTestAccess::RegistrationHandle(), 0u);
}

TEST(HandleStandardErrorsTest, UnreadableMemoryFiguresReplaceTheFailureOnlyWhenTheEventIsWritten) {
  // The memory figures can't be read. With no session listening, the status is still raised as
  // given.
  platform::testing::SetMemoryManagerReachable(false);
  try {
    HandleStandardErrors(static_cast<int32_t>(0x80070057));
    ADD_FAILURE();
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(static_cast<uint32_t>(error.Code()), 0x80070057u);
  }

  // With a listening session the event is written, and the failed read of memory figures replaces
  // the status with kClassNotRegistered.
  platform::TraceSession session;
  session.EnableProvider(EtwLogging::kProviderId, 2, kBit63, 0);
  try {
    HandleStandardErrors(static_cast<int32_t>(0x80070057));
    ADD_FAILURE();
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(error.Code(), platform::hresult::kClassNotRegistered);
  }
  // This restores reachability so that later tests see the memory manager again.
  platform::testing::SetMemoryManagerReachable(true);
}

}  // namespace
