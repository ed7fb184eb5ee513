// The trace writer: the enable callback, registration, payloads and the data
// it carries.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>

#include "EtwTestSupport.h"
#include "diagnostics/EtwLogging.h"
#include "diagnostics/EtwManifest.h"
#include "platform/SystemServices.h"
#include "platform/Time.h"
#include "service/LittleEndian.h"

namespace {

using Orvel::Internal::EtwLogging;
using Access = EtwLoggingTestAccess;

// One row of the enable table: the bits before the call, the callback arguments, and the bits
// expected after it.
struct EnableCase {
  const char* name;
  uint32_t before;  // the bits before the callback
  uint32_t controlCode;
  uint8_t level;
  uint64_t matchAny;
  uint64_t matchAll;
  bool withContext;
  uint32_t after;
};

// Lets gtest name a row by its name in failure messages.
void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

// Mask of the three event bits the enable callback can set.
constexpr uint32_t kAll = 7;

// Levels 0, 4 and 5 enable all three bits, level 3 keeps 0b110, level 2 keeps 0b100, and level 1
// keeps none. matchAny must include kBit63 and matchAll may hold nothing but kBit63, or every bit
// is cleared. Control code 0 clears the bits, while code 2 or a call without context leaves them
// as they were.
const EnableCase kEnableCases[] = {
    {"LevelZero", 0, 1, 0, kBit63, 0, true, kAll},
    {"Informational", 0, 1, 4, kBit63, 0, true, kAll},
    {"Verbose", 0, 1, 5, kBit63, 0, true, kAll},
    {"Warning", 0, 1, 3, kBit63, 0, true, 0b110},
    {"Error", 0, 1, 2, kBit63, 0, true, 0b100},
    {"Critical", kAll, 1, 1, kBit63, 0, true, 0},
    {"MatchAllIsBit63", 0, 1, 4, ~uint64_t{0}, kBit63, true, kAll},
    {"MatchAllHasAnotherBit", kAll, 1, 4, ~uint64_t{0}, kBit63 | 1, true, 0},
    {"MatchAnyWithoutBit63", kAll, 1, 4, 0x1, 0, true, 0},
    {"MatchAnyZero", kAll, 1, 0, 0, 0, true, 0},
    {"Disable", kAll, 0, 4, kBit63, 0, true, 0},
    {"CaptureStateChangesNothing", 0b101, 2, 4, kBit63, 0, true, 0b101},
    {"NoContextChangesNothing", 0b100, 1, 4, kBit63, 0, false, 0b100},
};

class EnableCallbackTest : public ::testing::TestWithParam<EnableCase> {};

TEST_P(EnableCallbackTest, SetsTheBitsOfTheEventsThatPass) {
  const EnableCase& c = GetParam();
  // Seeding the bits first lets rows tell an untouched value from one that was written.
  EtwLogging::s_enableBits = c.before;
  Access::EnableCallback(c.controlCode, c.level, c.matchAny, c.matchAll, c.withContext);
  EXPECT_EQ(EtwLogging::s_enableBits.load(), c.after);

  // An enable with context stores the level and both keywords and marks the context enabled.
  if (c.withContext && c.controlCode == 1) {
    EXPECT_EQ(Access::Context().level, c.level);
    EXPECT_EQ(Access::Context().matchAnyKeyword, c.matchAny);
    EXPECT_EQ(Access::Context().matchAllKeyword, c.matchAll);
    EXPECT_EQ(Access::Context().enabled, 1u);
  }
  // A disable resets the stored level and matchAny keyword and clears enabled.
  if (c.withContext && c.controlCode == 0) {
    EXPECT_EQ(Access::Context().level, 0);
    EXPECT_EQ(Access::Context().matchAnyKeyword, 0u);
    EXPECT_EQ(Access::Context().enabled, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EnableCallbackTest, ::testing::ValuesIn(kEnableCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Registration happens on the first event write, not when a listener appears, and a later write
// reuses the same handle. With no session, the bits stay 0.
TEST(EtwLoggingTest, FirstWriterRegistersWithoutAListenerAndLaterOnesDoNot) {
  EXPECT_EQ(Access::RegistrationHandle(), 0u);
  Orvel::Internal::WriteInfoEvent(u"first");
  uint64_t handle = Access::RegistrationHandle();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(EtwLogging::s_enableBits.load(), 0u);

  Orvel::Internal::WriteInfoEvent(u"second");
  EXPECT_EQ(Access::RegistrationHandle(), handle);

  // A listener that comes later reaches the registered provider.
  platform::TraceSession session;
  // Enabling at level 2 after registration reaches the callback and turns on the error bit alone;
  // disabling clears it again.
  session.EnableProvider(EtwLogging::kProviderId, 2, kBit63, 0);
  EXPECT_EQ(EtwLogging::s_enableBits.load(), EtwLogging::kErrorBit);
  session.DisableProvider(EtwLogging::kProviderId);
  EXPECT_EQ(EtwLogging::s_enableBits.load(), 0u);
}

// A level-2 session filters out the info write, so only one event arrives: id 103 at level 2 with
// keyword kBit63, carrying the error text.
TEST(EtwLoggingTest, ListenerAtErrorLevelReceivesOnlyTheErrorEvent) {
  platform::TraceSession session;
  session.EnableProvider(EtwLogging::kProviderId, 2, kBit63, 0);
  auto writer = EtwLogging::Instance();
  EXPECT_EQ(EtwLogging::s_enableBits.load(), EtwLogging::kErrorBit);

  Orvel::Internal::WriteInfoEvent(u"info");
  // The IsEnabled check guards the write the way callers do, skipping it when the error bit is
  // off.
  if (EtwLogging::IsEnabled(EtwLogging::kErrorBit)) EtwLogging::Error(u"error");

  auto events = session.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].provider, EtwLogging::kProviderId);
  EXPECT_EQ(events[0].descriptor, (platform::EventDescriptor{103, 0, 9, 2, 0, 0, kBit63}));
  EXPECT_EQ(TraceText(events[0]), u"error");
}

// An information event carries four items: the process id in 4 bytes, two nonzero 8-byte figures,
// and the text as UTF-16 with its NUL. The 39-character text plus the terminator makes 40 units,
// or 80 bytes, so bytes 78 and 79 are the terminator.
TEST(EtwLoggingTest, InformationEventCarriesItsFourItems) {
  platform::TraceSession session;
  session.EnableProvider(EtwLogging::kProviderId, 4, kBit63, 0);
  Orvel::Internal::WriteInfoEvent(u"StepCounter::GetStepCountHistoryAsync()");

  auto events = session.Events();
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events[0];
  EXPECT_EQ(event.descriptor, (platform::EventDescriptor{101, 0, 9, 4, 0, 0, kBit63}));
  ASSERT_EQ(event.items.size(), 4u);
  EXPECT_EQ(event.items[0].size(), 4u);
  EXPECT_EQ(event.items[1].size(), 8u);
  EXPECT_EQ(event.items[2].size(), 8u);
  EXPECT_EQ(event.items[3].size(), 2u * 40u);
  EXPECT_EQ(HIDMessage::LoadLE<uint32_t>(event.items[0].data(), 0), platform::GetCurrentProcessId());
  EXPECT_GT(HIDMessage::LoadLE<uint64_t>(event.items[1].data(), 0), 0u);
  EXPECT_GT(HIDMessage::LoadLE<uint64_t>(event.items[2].data(), 0), 0u);
  EXPECT_EQ(event.items[3][78], 0);
  EXPECT_EQ(event.items[3][79], 0);
  EXPECT_EQ(TraceText(event), u"StepCounter::GetStepCountHistoryAsync()");
}

// An empty string and a default string both send only the NUL, two bytes. A null raw pointer sends
// the text NULL with its terminator, ten bytes, and its first three items are expected to hold 1,
// 2 and 3.
TEST(EtwLoggingTest, EmptyTextIsTheNulAloneAndNoTextIsNULL) {
  platform::TraceSession session;
  session.EnableProvider(EtwLogging::kProviderId, 4, kBit63, 0);
  // Creates the writer first, so the Info calls reach a registered provider.
  EtwLogging::Instance();
  EtwLogging::Info(u"");
  EtwLogging::Info(platform::String());
  Access::WriteRawInfoEvent(nullptr);

  auto events = session.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].items[3], (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(events[1].items[3], (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(events[2].items[3], (std::vector<uint8_t>{'N', 0, 'U', 0, 'L', 0, 'L', 0, 0, 0}));
  EXPECT_EQ(HIDMessage::LoadLE<uint32_t>(events[2].items[0].data(), 0), 1u);
  EXPECT_EQ(HIDMessage::LoadLE<uint64_t>(events[2].items[1].data(), 0), 2u);
  EXPECT_EQ(HIDMessage::LoadLE<uint64_t>(events[2].items[2].data(), 0), 3u);
}

// A session enabled before the provider exists changes nothing until the writer registers. Then
// its level-3 settings switch on the warning and error bits together.
TEST(EtwLoggingTest, ListenerBeforeRegistrationIsSeenByTheFirstWriter) {
  platform::TraceSession session;
  session.EnableProvider(EtwLogging::kProviderId, 3, kBit63, kBit63);
  EXPECT_EQ(EtwLogging::s_enableBits.load(), 0u);
  EtwLogging::Instance();
  EXPECT_EQ(EtwLogging::s_enableBits.load(), EtwLogging::kWarningBit | EtwLogging::kErrorBit);
}

// Info reads the memory figures even though no session enables its event. With the memory manager
// unreachable, it therefore throws kClassNotRegistered.
TEST(EtwLoggingTest, MemoryFiguresAreReadEvenForADisabledEvent) {
  auto writer = EtwLogging::Instance();
  platform::testing::SetMemoryManagerReachable(false);
  try {
    EtwLogging::Info(u"lost");
    ADD_FAILURE() << "the unreachable memory manager did not fail the event";
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(error.Code(), platform::hresult::kClassNotRegistered);
  }
  // Once the memory manager is reachable again, the next write must not throw.
  platform::testing::SetMemoryManagerReachable(true);
  EXPECT_NO_THROW(EtwLogging::Error(u"fine"));
}

// All 32 threads meet at the latch and then call Instance together. Each must receive the same
// non-null writer, so the writer is created only once.
TEST(EtwLoggingTest, ConcurrentFirstUsesCreateOneWriter) {
  constexpr int kThreads = 32;
  std::latch start(kThreads);
  std::vector<platform::Ref<EtwLogging>> writers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      writers[i] = EtwLogging::Instance();
    });
  }
  // Joining every thread before reading writers makes their stored results visible here.
  for (auto& thread : threads) thread.join();
  std::set<EtwLogging*> distinct;
  for (const auto& writer : writers) distinct.insert(writer.get());
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_NE(*distinct.begin(), nullptr);
}

// The manifest must contain the provider id, the channel, the four data fields with their types,
// and events 101, 102 and 103 at informational, warning and error level.
TEST(EtwManifestTest, CarriesTheProviderAndItsMessages) {
  std::string manifest = Orvel::Internal::kEtwManifest;
  for (const char* part : {"{6388C2BB-C29C-4FD3-AF65-75148DBA9C15}", "name=\"OrvelKinet/Analytic\"", "value=\"16\"",
                           "name=\"Application\"", "<data name=\"PID\" inType=\"win:Int32\" outType=\"xs:int\"/>",
                           "<data name=\"CommitBytes\" inType=\"win:Int64\" outType=\"xs:long\"/>",
                           "<data name=\"CommitLimit\" inType=\"win:Int64\" outType=\"xs:long\"/>",
                           "<data name=\"Trace\" inType=\"win:UnicodeString\" outType=\"xs:string\"/>",
                           "value=\"101\" version=\"0\" channel=\"Application\" level=\"win:Informational\"",
                           "value=\"102\" version=\"0\" channel=\"Application\" level=\"win:Warning\"",
                           "value=\"103\" version=\"0\" channel=\"Application\" level=\"win:Error\""}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }

  const std::pair<uint32_t, std::u16string> expected[] = {
      {101, u"OrvelKinet: info: %1/%2 : %3\r\n"},
      {102, u"OrvelKinet: warn: %1/%2 : %3\r\n"},
      {103, u"OrvelKinet: error: %1/%2 : %3\r\n"},
      {0x50000002, u"Error\r\n"},
      {0x50000003, u"Warning\r\n"},
      {0x50000004, u"Information\r\n"},
      {0x90000001, u"OrvelKinet.\r\n"},
      {0x90000002, u"Application\r\n"},
      {0x90000003, u"OrvelKinet.\r\n"},
  };
  // The message table must hold exactly these nine entries in this order, each id with its
  // CRLF-ended text.
  ASSERT_EQ(Orvel::Internal::kEtwMessageTable.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(Orvel::Internal::kEtwMessageTable[i].id, expected[i].first) << i;
    EXPECT_EQ(Orvel::Internal::kEtwMessageTable[i].text, expected[i].second) << i;
  }
}

}  // namespace
