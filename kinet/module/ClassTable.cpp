/*
 * Maps runtime class names to the makers of their activation factories and answers the module's
 * two exported queries from that map. GetClassFactory scans the fixed table in order and calls the
 * matching entry's maker on every lookup. GetModuleActivationFactory wraps that lookup so that any
 * exception comes back as an HRESULT. CanUnloadModuleNow reads the shared counter of live module
 * objects.
 */
#include "module/ClassTable.h"

#include <initializer_list>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/KinetHelper.h"
#include "capabilities/KinetTrigger.h"
#include "capabilities/MotionDataSettings.h"
#include "module/ModuleObject.h"
#include "monitors/ActivityMonitor.h"
#include "monitors/PlaceMonitor.h"
#include "monitors/StepCounter.h"
#include "monitors/TrackPointMonitor.h"
#include "records/ActivityMonitorReading.h"
#include "records/Place.h"
#include "records/StepCount.h"
#include "records/StepCounterReading.h"
#include "records/TrackPoint.h"

namespace Orvel::Kinet {

namespace {

// Every activatable runtime class of the component.
constexpr std::initializer_list<ClassEntry> kClassTable = {
    {u"Orvel.Kinet.ActivityMonitor", &MakeActivityMonitorFactory},
    {u"Orvel.Kinet.StepCounter", &MakeStepCounterFactory},
    {u"Orvel.Kinet.PlaceMonitor", &MakePlaceMonitorFactory},
    {u"Orvel.Kinet.TrackPointMonitor", &MakeTrackPointMonitorFactory},
    {u"Orvel.Kinet.KinetHelper", &MakeKinetHelperFactory},
    {u"Orvel.Kinet.KinetTrigger", &MakeKinetTriggerFactory},
    {u"Orvel.Kinet.MotionDataSettings", &MakeMotionDataSettingsFactory},
    {u"Orvel.Kinet.ApiSupportedCapabilities", &MakeApiSupportedCapabilitiesFactory},
    {u"Orvel.Kinet.ActivityMonitorReading", &MakeActivityMonitorReadingFactory},
    {u"Orvel.Kinet.StepCounterReading", &MakeStepCounterReadingFactory},
    {u"Orvel.Kinet.StepCount", &MakeStepCountFactory},
    {u"Orvel.Kinet.Place", &MakePlaceFactory},
    {u"Orvel.Kinet.TrackPoint", &MakeTrackPointFactory},
};

}  // namespace

// The table is a namespace-scope constant, so its entries live for the whole program and a caller
// may keep the returned span.
std::span<const ClassEntry> ClassTable() { return {kClassTable.begin(), kClassTable.size()}; }

platform::Ref<platform::IActivationFactory> GetClassFactory(const platform::String& runtimeClassName) {
  for (const ClassEntry& entry : ClassTable()) {
    // Compares UTF-16 code units exactly, so the match is case-sensitive and the first equal entry
    // wins.
    if (entry.runtimeClassName == runtimeClassName.View()) return entry.makeFactory();
  }
  // Reached only when no entry matches. The call throws, so control never falls off the end of the
  // function.
  platform::Throw(platform::hresult::kClassNotRegistered);
}

platform::HResult GetModuleActivationFactory(const platform::String& runtimeClassName,
                                             platform::Ref<platform::IActivationFactory>* factory) noexcept {
  // A null out-pointer is rejected before anything is written.
  if (factory == nullptr) return platform::hresult::kPointer;
  // Clears the out value first, so a failed lookup leaves it empty rather than holding an earlier
  // factory.
  factory->reset();
  try {
    *factory = GetClassFactory(runtimeClassName);
    return platform::hresult::kOk;
  } catch (...) {
    // Any exception, the class-not-registered one included, is reported as the code of the error
    // being handled, so nothing escapes this noexcept function.
    return platform::CurrentErrorInfo().code;
  }
}

platform::HResult CanUnloadModuleNow() noexcept {
  // Answers from the live-object counter alone. For example, one reading still alive keeps the
  // count at 1 and the answer at S_FALSE.
  return s_moduleObjects.Count() == 0 ? platform::hresult::kOk : platform::hresult::kFalse;
}

}  // namespace Orvel::Kinet
