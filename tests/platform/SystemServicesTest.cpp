/*
 * Exercises system services that are reached through GetActivationFactory by runtime class name:
 * the memory manager's statics, URI parsing, and the launcher with its registered scheme handlers.
 * Failures surface as a thrown HResultError, which CodeOf turns into the carried code so tests can
 * compare codes. The memory manager test makes the class unreachable and then restores it before
 * it ends.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Activation.h"
#include "platform/SystemServices.h"

namespace platform {
namespace {

// Returns the code of an HResultError thrown by call, or kOk when call returns normally. Any other
// exception type passes through.
template <class F>
HResult CodeOf(F call) {
  try {
    call();
  } catch (const HResultError& error) {
    return error.Code();
  }
  return hresult::kOk;
}

TEST(MemoryManagerTest, ReportsUsageAndLimitUnlessMadeUnreachable) {
  auto statics = GetActivationFactory<IMemoryManagerStatics>(kMemoryManagerClass);
  const uint64_t usage = statics->AppMemoryUsage();
  const uint64_t limit = statics->AppMemoryUsageLimit();
  EXPECT_GT(usage, 0u);
  EXPECT_GT(limit, 0u);
  // This class offers only statics, so activating an instance fails with kNotImplemented.
  EXPECT_EQ(CodeOf([] { GetActivationFactory(kMemoryManagerClass)->ActivateInstance(); }), hresult::kNotImplemented);

  testing::SetMemoryManagerReachable(false);
  // While the class is unreachable, the factory lookup itself fails with kClassNotRegistered.
  EXPECT_EQ(CodeOf([] { GetActivationFactory(kMemoryManagerClass); }), hresult::kClassNotRegistered);
  testing::SetMemoryManagerReachable(true);
  EXPECT_NE(GetActivationFactory<IMemoryManagerStatics>(kMemoryManagerClass), nullptr);
}

TEST(UriTest, TheSchemeIsRequiredAndReportedInLowerCase) {
  auto factory = GetActivationFactory<IUriFactory>(kUriClass);
  struct Case {
    const char16_t* text;
    const char16_t* scheme;  // null: E_INVALIDARG
  } const cases[] = {
      {u"kinetsettings:", u"kinetsettings"},
      {u"ms-settings-location:", u"ms-settings-location"},
      {u"HTTP://example.org/a?b", u"http"},
      {u"a+b.c-d:rest", u"a+b.c-d"},
      {u"", nullptr},
      {u"no scheme here", nullptr},
      {u":empty", nullptr},
      {u"1abc:digit first", nullptr},
      {u"sp ace:x", nullptr},
  };
  // A case with a null scheme expects CreateUri to throw kInvalidArgument. Otherwise the scheme is
  // reported in lower case while AbsoluteUri returns the input unchanged, so an upper-case HTTP
  // yields http.
  for (const auto& c : cases) {
    const String text(c.text);
    if (c.scheme == nullptr) {
      EXPECT_EQ(CodeOf([&] { factory->CreateUri(text); }), hresult::kInvalidArgument) << text.ToUtf8();
      continue;
    }
    Ref<IUri> uri = factory->CreateUri(text);
    EXPECT_EQ(uri->SchemeName(), String(c.scheme)) << text.ToUtf8();
    EXPECT_EQ(uri->AbsoluteUri(), text);
  }
}

TEST(LauncherTest, CompletesTrueWhenAHandlerTookTheUriAndFalseWithoutOne) {
  auto launcher = GetActivationFactory<ILauncherStatics>(kLauncherClass);
  auto uris = GetActivationFactory<IUriFactory>(kUriClass);

  // With no handler registered, the launch completes with false.
  EXPECT_FALSE(Await(launcher->LaunchUriAsync(uris->CreateUri(u"kinetsettings:"))));

  ManualResetEvent mayRun;
  std::atomic<int> taken{0};
  // The handler is registered with a mixed-case scheme yet matches the lower-case URI, so scheme
  // matching ignores case.
  EventRegistrationToken token = RegisterUriSchemeHandler(u"KinetSettings", [&](const Ref<IUri>& uri) {
    mayRun.Wait();  // LaunchUriAsync must have returned for this to go on
    EXPECT_EQ(uri->AbsoluteUri(), String(u"kinetsettings:"));
    taken.fetch_add(1);
  });
  // The handler blocks on mayRun, so LaunchUriAsync must have returned, and the operation must
  // still report Started, before the handler can finish.
  auto launch = launcher->LaunchUriAsync(uris->CreateUri(u"kinetsettings:"));
  EXPECT_EQ(launch->Status(), AsyncStatus::Started);
  mayRun.Set();
  EXPECT_TRUE(Await(launch));
  EXPECT_EQ(taken.load(), 1);

  // Other schemes are not this handler's.
  EXPECT_FALSE(Await(launcher->LaunchUriAsync(uris->CreateUri(u"ms-settings-location:"))));
  // After unregistering, the same URI finds no handler again.
  UnregisterUriSchemeHandler(token);
  EXPECT_FALSE(Await(launcher->LaunchUriAsync(uris->CreateUri(u"kinetsettings:"))));
  // A null URI is rejected by a synchronous throw rather than by a false completion.
  EXPECT_EQ(CodeOf([&] { launcher->LaunchUriAsync(nullptr); }), hresult::kPointer);
}

}  // namespace
}  // namespace platform
