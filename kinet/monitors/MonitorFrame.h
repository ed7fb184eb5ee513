// The frame that the four sensor monitors share: the one process-wide
// instance of each monitor class and the controller it obtained,
// GetDefaultAsync with its sensor check and clean-up, IsSupportedAsync,
// ISensor, Close and the object-disposed failures, the information event of
// every asynchronous member and the asynchronous shape of every member.
//
// A monitor derives from MonitorFrame<Monitor, Default, Interface> (Default
// is its default interface, Interface its own public interface, through
// which GetDefaultAsync hands it out) and states only its values:
//   kRuntimeClassName  its runtime class name, e.g. u"Orvel.Kinet.StepCounter"
//   kFactoryClassName  the runtime class name of its activation factory
//   kClientId          its HIDClientId, passed to the connection registry
//   kSensorType        its SensorType, the value of ISensor::Type and what
//                      KinetHelper checks
//   kFrameEvents       the information-event texts of the frame's members
// and its own queries, each started through StartOperation. It befriends its
// frame, which alone creates it (the constructor stays private).
//
// Optional hooks, found by name hiding (the frame's defaults do nothing):
//   static void OnConnected();
//       Runs in every GetDefaultWorker once the connection step has passed,
//       under s_connectLock, so never twice at once; a failure fails that
//       GetDefaultAsync (the controller stays cached, the next call runs the
//       hook again).
//   void OnClose() noexcept;
//       Runs exactly once: on the first Close, or at the final release when
//       the monitor was never closed. The monitor's own fields are still alive.
//
// Threads: every member may be called on any thread; bodies run on the
// thread pool. Lock order: s_instanceLock is taken alone; s_connectLock is
// taken before KinetHelper::s_lock and the registry's s_clientLock, and
// nothing that holds those waits for it.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

#include "capabilities/KinetHelper.h"
#include "diagnostics/EtwLogging.h"
#include "module/ModuleObject.h"
#include "orvel/kinet/Monitors.h"
#include "platform/Activation.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "service/HidController.h"

namespace Orvel::Kinet {

// Information-event texts of the frame's asynchronous members, for example
// u"StepCounter::GetDefaultAsync()".
struct MonitorEventTexts {
  const char16_t* GetDefault;
  const char16_t* IsSupported;
  const char16_t* Activate;
  const char16_t* Deactivate;
};

template <class Monitor, class Default, class Interface>
class MonitorFrame : public Default, public IClosable, public Interface, public ISensor, public ModuleObject {
 public:
  // What GetDefaultAsync and the statics yield.
  using OwnInterface = Interface;

  // The single instance, once its connection is obtained and its sensor
  // confirmed (on the first successful call; again after a failed one).
  // Creating the instance happens here, on the caller's thread; a failure to
  // create it is thrown here and the next call tries again.
  static Ref<IAsyncOperation<Ref<Interface>>> GetDefaultAsync() {
    Orvel::Internal::WriteInfoEvent(Monitor::kFrameEvents.GetDefault);
    Ref<Monitor> instance = EnsureInstance();
    return platform::CreateAsyncOperation([instance]() -> Ref<Interface> { return GetDefaultWorker(instance); });
  }

  // KinetHelper's cached support answer for the monitor's sensor type; needs
  // no instance.
  static Ref<IAsyncOperation<bool>> IsSupportedAsync() {
    Orvel::Internal::WriteInfoEvent(Monitor::kFrameEvents.IsSupported);
    return KinetHelper::IsSupportedAsync(Monitor::kSensorType);
  }

  platform::String GetRuntimeClassName() const override { return Monitor::kRuntimeClassName; }

  // ISensor
  SensorType Type() const override {
    ThrowIfClosed();
    return Monitor::kSensorType;
  }

  // Registers the monitor's id, activates the outside client and then, only
  // when that succeeded, runs the sensor check; nothing is undone after a
  // failure.
  Ref<IAsyncAction> ActivateAsync() override {
    ThrowIfClosed();
    Orvel::Internal::WriteInfoEvent(Monitor::kFrameEvents.Activate);
    return ActivateWorker().AsOperation();
  }

  // Unregisters the monitor's id (and with it every monitor's); the instance
  // and the cached controller stay.
  Ref<IAsyncAction> DeactivateAsync() override {
    ThrowIfClosed();
    Orvel::Internal::WriteInfoEvent(Monitor::kFrameEvents.Deactivate);
    return DeactivateWorker().AsOperation();
  }

  // IClosable: marks the monitor closed; every later member of its
  // interfaces fails with RO_E_CLOSED. A second Close does nothing.
  void Close() override {
    if (m_disposed.exchange(true)) return;
    static_cast<Monitor*>(this)->OnClose();
  }

  // Null until the first GetDefaultAsync; then the one instance until unload.
  // Written under s_instanceLock.
  static inline Ref<Monitor> s_instance;
  // Null until a GetDefaultWorker obtained the connection; cleared only when
  // that worker's sensor check fails. The mark that the monitor is
  // connected, and the controller its activation and deactivation go to.
  // Read and written under s_connectLock.
  static inline Ref<HidController> s_controller;

 protected:
  MonitorFrame() = default;
  ~MonitorFrame() override = default;

  static void OnConnected() {}
  void OnClose() noexcept {}

  void ThrowIfClosed() const {
    if (m_disposed.load()) platform::Throw(platform::hresult::kObjectClosed);
  }
  // For a member that must check again after its own work whether a Close
  // ran meanwhile.
  bool IsClosedNow() const { return m_disposed.load(); }

  // The shape of every asynchronous query: fails at once when closed, writes
  // the query's information event on the caller's thread, then returns an
  // operation that runs body(monitor) on the pool while holding the monitor.
  template <class Body>
  auto StartOperation(const char16_t* eventText, Body body) {
    ThrowIfClosed();
    Orvel::Internal::WriteInfoEvent(eventText);
    return platform::CreateAsyncOperation([self = platform::RefFromThis(static_cast<Monitor*>(this)),
                                           body = std::move(body)]() mutable { return body(*self); });
  }

 private:
  static Ref<Monitor> EnsureInstance() {
    std::lock_guard guard(s_instanceLock);
    if (!s_instance) s_instance = Ref<Monitor>(new Monitor(), &FinalRelease);
    return s_instance;
  }

  // The final release closes the monitor first, so OnClose runs exactly once
  // whether or not an app called Close.
  static void FinalRelease(Monitor* monitor) noexcept {
    monitor->Close();
    delete monitor;
  }

  static Ref<Interface> GetDefaultWorker(const Ref<Monitor>& instance) {
    std::lock_guard guard(s_connectLock);
    if (!s_controller) Connect();
    Monitor::OnConnected();
    return instance;
  }

  // Obtains the connection and confirms the sensor. A failed sensor check
  // gives the connection back (which drops every monitor's registration)
  // and leaves s_controller null, so the next GetDefaultAsync starts over.
  // REQUIRES: s_connectLock is held.
  static void Connect() {
    s_controller = platform::Await(HidController::GetControllerAsync(Monitor::kClientId));
    try {
      KinetHelper::CheckSensorAvailability(Monitor::kSensorType);
    } catch (const platform::HResultError&) {
      Ref<HidController> controller = std::exchange(s_controller, nullptr);
      // A failing deactivation replaces the check's failure.
      if (controller) controller->DeactivateAsync(Monitor::kClientId).Get();
      throw;
    }
    if (!s_controller) platform::Throw(platform::hresult::kFail);
  }

  static Ref<HidController> CachedController() {
    std::lock_guard guard(s_connectLock);
    return s_controller;
  }

  platform::Task<void> ActivateWorker() {
    Ref<HidController> controller = CachedController();
    if (!controller) return FailedTask();
    return controller->ActivateAsync(Monitor::kClientId)
        .Then([self = platform::RefFromThis(static_cast<Monitor*>(this))] { self->ActivateContinuation(); });
  }

  void ActivateContinuation() { KinetHelper::CheckSensorAvailability(Monitor::kSensorType); }

  platform::Task<void> DeactivateWorker() {
    Ref<HidController> controller = CachedController();
    if (!controller) return FailedTask();
    return controller->DeactivateAsync(Monitor::kClientId);
  }

  // An instance reaches apps only after its connection was obtained, and the
  // cached controller is never dropped after that; a monitor without one
  // fails instead of reaching the registry without a controller.
  static platform::Task<void> FailedTask() {
    auto state = std::make_shared<platform::AsyncState<void>>();
    state->CompleteError(platform::ErrorInfo{platform::hresult::kFail, {}});
    return platform::Task<void>(state);
  }

  static inline std::mutex s_instanceLock;
  static inline std::mutex s_connectLock;

  std::atomic<bool> m_disposed{false};
};

// The activation factory of a monitor class: carries the statics; apps
// cannot construct a monitor (ActivateInstance fails with E_NOTIMPL).
template <class Monitor>
class MonitorFactory final : public platform::NonConstructibleFactory,
                             public IMonitorStatics<typename Monitor::OwnInterface>,
                             public ModuleObject {
 public:
  using Interface = typename Monitor::OwnInterface;

  platform::String GetRuntimeClassName() const override { return Monitor::kFactoryClassName; }
  Ref<IAsyncOperation<Ref<Interface>>> GetDefaultAsync() override { return Monitor::GetDefaultAsync(); }
  Ref<IAsyncOperation<bool>> IsSupportedAsync() override { return Monitor::IsSupportedAsync(); }
};

}  // namespace Orvel::Kinet
