/*
 * Checks how exceptions become a code and a message: CurrentErrorInfo maps the exception being
 * handled, HResultError::what formats both, and failures inside async operations and tasks reach
 * the waiter with their code and message.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/Async.h"
#include "platform/Error.h"

namespace platform {
namespace {

// Calls thrower and maps what it threw through CurrentErrorInfo inside the catch, where that
// exception is still current; returns an empty ErrorInfo when nothing is thrown.
template <class F>
ErrorInfo InfoOf(F thrower) {
  try {
    thrower();
  } catch (...) {
    return CurrentErrorInfo();
  }
  return ErrorInfo{};
}

TEST(ErrorTest, CurrentErrorInfoMapsEveryKindOfException) {
  ErrorInfo withMessage = InfoOf([] { Throw(hresult::kInvalidArgument, u"bad range"); });
  EXPECT_EQ(withMessage.code, hresult::kInvalidArgument);
  EXPECT_EQ(withMessage.message, String(u"bad range"));

  ErrorInfo plain = InfoOf([] { Throw(hresult::kObjectClosed); });
  EXPECT_EQ(plain.code, hresult::kObjectClosed);
  EXPECT_TRUE(plain.message.Empty());

  // Other exceptions get a code only: bad_alloc gives kOutOfMemory, while a runtime_error or even
  // a thrown int gives kFail.
  EXPECT_EQ(InfoOf([] { throw std::bad_alloc(); }).code, hresult::kOutOfMemory);
  EXPECT_EQ(InfoOf([] { throw std::runtime_error("x"); }).code, hresult::kFail);
  EXPECT_EQ(InfoOf([] { throw 7; }).code, hresult::kFail);
}

TEST(ErrorTest, WhatNamesCodeAndMessage) {
  // The code prints as 0x and eight uppercase hex digits, and a message follows after ": ".
  EXPECT_STREQ(HResultError(hresult::kFail).what(), "HRESULT 0x80004005");
  EXPECT_STREQ(HResultError(MakeHResult(0x8007013C), u"Sensor not available on this device").what(),
               "HRESULT 0x8007013C: Sensor not available on this device");
}

TEST(ErrorTest, CodeAndMessageReachTheWaiterOfAnOperation) {
  auto op = CreateAsyncOperation([]() -> int { Throw(MakeHResult(0x8007048F), u"Location is disabled"); });
  // WaitFor returns the final status without throwing; the error shows in ErrorCode, and Await
  // rethrows it.
  EXPECT_EQ(WaitFor(op), AsyncStatus::Error);
  EXPECT_EQ(op->ErrorCode(), MakeHResult(0x8007048F));
  try {
    Await(op);
    FAIL() << "Await returned";
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), MakeHResult(0x8007048F));
    EXPECT_EQ(error.Message(), String(u"Location is disabled"));
  }
}

TEST(ErrorTest, ForeignExceptionsInATaskBecomeTheirCodes) {
  // Exceptions leaving a task body get the same codes as in CurrentErrorInfo.
  auto outOfMemory = RunTask([] { throw std::bad_alloc(); });
  auto other = RunTask([] { throw std::logic_error("x"); });
  EXPECT_EQ(outOfMemory.Wait(), AsyncStatus::Error);
  EXPECT_EQ(outOfMemory.AsOperation()->ErrorCode(), hresult::kOutOfMemory);
  EXPECT_EQ(other.Wait(), AsyncStatus::Error);
  EXPECT_EQ(other.AsOperation()->ErrorCode(), hresult::kFail);
}

}  // namespace
}  // namespace platform
