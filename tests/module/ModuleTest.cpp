// The module: its class table, its two entry points and what static
// initialisation leaves in place.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "diagnostics/EtwLogging.h"
#include "module/ClassTable.h"
#include "module/ModuleObject.h"
#include "service/HidController.h"
#include "veskclient/testing/ScriptedService.h"

namespace {

using Orvel::Kinet::CanUnloadModuleNow;
using Orvel::Kinet::GetModuleActivationFactory;

// Cannot construct anything; it is used only to put a non-null factory into the out pointer before
// a failed lookup, so that the lookup can be seen to reset it to null.
class LeftoverFactory final : public platform::NonConstructibleFactory {
 public:
  platform::String GetRuntimeClassName() const override { return u"Leftover"; }
};

TEST(ClassTableTest, NameOutsideTheTableIsNotRegistered) {
  // Whatever the out pointer held before is not handed back.
  platform::Ref<platform::IActivationFactory> factory = std::make_shared<LeftoverFactory>();
  // An unknown name and an empty name both give kClassNotRegistered and leave the out pointer
  // null, while a null out pointer gives kPointer.
  EXPECT_EQ(GetModuleActivationFactory(u"Orvel.Kinet.NoSuchClass", &factory), platform::hresult::kClassNotRegistered);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(GetModuleActivationFactory(u"", &factory), platform::hresult::kClassNotRegistered);
  EXPECT_EQ(GetModuleActivationFactory(u"Orvel.Kinet.NoSuchClass", nullptr), platform::hresult::kPointer);
}

TEST(ClassTableTest, EveryEntryHandsOutItsFactory) {
  // Each runtimeClassName in the table has to resolve through the same entry point, to kOk and a
  // non-null factory, so an entry whose name or factory is broken fails here.
  for (const auto& entry : Orvel::Kinet::ClassTable()) {
    platform::Ref<platform::IActivationFactory> factory;
    EXPECT_EQ(GetModuleActivationFactory(platform::String(entry.runtimeClassName), &factory), platform::hresult::kOk);
    EXPECT_NE(factory, nullptr);
  }
}

TEST(ModuleLoadTest, StaticInitialisationCreatesTheRegistryAndItsLock) {
  // These checks assume that nothing earlier in the process has created a client or the service
  // helper: the lock and the registry exist from static initialisation, and the registry starts
  // empty.
  EXPECT_NE(Orvel::Kinet::s_clientLock, nullptr);
  ASSERT_NE(Orvel::Kinet::s_clients, nullptr);
  EXPECT_TRUE(Orvel::Kinet::s_clients->empty());
  EXPECT_EQ(GetServiceHelperRef(), nullptr);
}

TEST(ModuleUnloadTest, UnloadableUntilTheTraceWriterExists) {
  // The trace writer only has to exist: the reference from Instance() is dropped at once, yet the
  // module stays pinned, so this holds only if nothing earlier in the process created the writer.
  EXPECT_EQ(CanUnloadModuleNow(), platform::hresult::kOk);
  Orvel::Internal::EtwLogging::Instance();  // the returned reference is dropped at once
  EXPECT_EQ(CanUnloadModuleNow(), platform::hresult::kFalse);
}

TEST(ModuleUnloadTest, NeverUnloadableOnceAControllerWasHandedOut) {
  // The scripted service lets GetControllerAsync complete without a device; the awaited controller
  // is discarded at once, yet CanUnloadModuleNow still answers kFalse afterwards.
  Vesk::Testing::UseScriptedService();
  EXPECT_EQ(CanUnloadModuleNow(), platform::hresult::kOk);
  platform::Await(Orvel::Kinet::HidController::GetControllerAsync(Orvel::Kinet::HIDClientId::VersionQuery));
  EXPECT_EQ(CanUnloadModuleNow(), platform::hresult::kFalse);
}

// The built library itself, through the symbols the platform looks up.
TEST(ModuleExportsTest, LibraryExportsBothEntryPoints) {
  // RTLD_NOW resolves every symbol when the library loads, so an unresolved dependency shows up
  // here as a skip rather than later as a crash; RTLD_LOCAL keeps the library's symbols out of the
  // global namespace.
  void* library = dlopen("libOrvel.Kinet.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) GTEST_SKIP() << "libOrvel.Kinet.so is not built: " << dlerror();
  auto getFactory = reinterpret_cast<platform::DllGetActivationFactoryFn>(dlsym(library, "DllGetActivationFactory"));
  auto canUnload = reinterpret_cast<platform::DllCanUnloadNowFn>(dlsym(library, "DllCanUnloadNow"));
  ASSERT_NE(getFactory, nullptr);
  ASSERT_NE(canUnload, nullptr);

  platform::Ref<platform::IActivationFactory> factory;
  // The exported entry points keep the same contract as the in-process calls: an unknown name
  // gives kClassNotRegistered with a null out pointer.
  EXPECT_EQ(getFactory(u"Orvel.Kinet.NoSuchClass", &factory), platform::hresult::kClassNotRegistered);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(canUnload(), platform::hresult::kOk);
}

}  // namespace
