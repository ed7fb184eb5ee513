// Diagnostic lines through the client library's log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "diagnostics/LogMessage.h"
#include "veskclient/testing/ScriptedService.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Vesk::Testing::ScriptedCall;

// The status injected into the scripted library's calls. The tests compare the thrown code against
// it.
constexpr platform::HResult kBroken = platform::MakeHResult(0x8007001F);

class LogMessageTest : public ::testing::Test {
 protected:
  // Installs the scripted service behind the client library before each test. The tests read
  // logged lines and inject failures through m_service.
  void SetUp() override { m_service = Vesk::Testing::UseScriptedService(); }
  std::shared_ptr<Vesk::Testing::ScriptedService> m_service;
};

TEST_F(LogMessageTest, WritesTheFormattedLineWhenLoggingIsOn) {
  m_service->SetLoggingEnabled(true);
  // %S takes a narrow string and %x gives lowercase hex, as in Windows wide printf. The line
  // reaches the log as UTF-8.
  LogMessage(u"[%S] Request id: %d status: 0x%x", "VeskServiceClientHelper::OnMessageReceived", 7, 0x800700EAu);
  LogMessage(u"[%S] ", "VeskServiceClientHelper::DeactivateAsync");
  EXPECT_THAT(m_service->LoggedLines(),
              ElementsAre("[VeskServiceClientHelper::OnMessageReceived] Request id: 7 status: 0x800700ea",
                          "[VeskServiceClientHelper::DeactivateAsync] "));
}

TEST_F(LogMessageTest, LongLineIsWrittenWhole) {
  m_service->SetLoggingEnabled(true);
  // A 5000-character name checks that the line is not truncated at any buffer size.
  std::string name(5000, 'n');
  LogMessage(u"[%S] %d", name.c_str(), 12345);
  EXPECT_THAT(m_service->LoggedLines(), ElementsAre("[" + name + "] 12345"));
}

// A NUL that a conversion inserts ends the line, as it ends the buffer that
// the line is made from.
TEST_F(LogMessageTest, LineEndsAtTheFirstNul) {
  m_service->SetLoggingEnabled(true);
  // In the first call %c with 0 inserts a NUL after "a", so "b" is lost. In the second call %C
  // with 0 puts a NUL first, so the line is empty and the 5 is dropped.
  LogMessage(u"[%S] a%cb", "X::Y", 0);
  LogMessage(u"%C%d", 0, 5);
  EXPECT_THAT(m_service->LoggedLines(), ElementsAre("[X::Y] a", ""));
}

// Logging is never enabled here, so LogMessage must check the logging state before formatting or
// calling Log.
TEST_F(LogMessageTest, LoggingOffCallsNeitherFormatNorLog) {
  m_service->InjectFailure(ScriptedCall::Log, kBroken);
  // Formatting would read through this pointer, and Log would fail.
  const char* unreadable = reinterpret_cast<const char*>(uintptr_t{1});
  // No lines and no crash show that the pointer was never read.
  LogMessage(u"[%S] %d", unreadable, 1);
  EXPECT_THAT(m_service->LoggedLines(), IsEmpty());
}

TEST_F(LogMessageTest, FailuresOfTheLibraryPropagate) {
  m_service->SetLoggingEnabled(true);
  // Log throws kBroken once. LogMessage must let that exception out instead of swallowing it.
  m_service->InjectFailure(ScriptedCall::Log, kBroken, Vesk::Testing::FailureStyle::Throw, 1);
  try {
    LogMessage(u"[%S] ", "LogMessageTest");
    ADD_FAILURE() << "Log's failure did not propagate";
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(error.Code(), kBroken);
  }

  // Now the logging check itself throws, before any Log.
  m_service->InjectFailure(ScriptedCall::IsLoggingEnabled, kBroken, Vesk::Testing::FailureStyle::Throw, 1);
  try {
    LogMessage(u"[%S] ", "LogMessageTest");
    ADD_FAILURE() << "IsLoggingEnabled's failure did not propagate";
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(error.Code(), kBroken);
  }
  // Neither call logged a line.
  EXPECT_THAT(m_service->LoggedLines(), IsEmpty());
}

}  // namespace
