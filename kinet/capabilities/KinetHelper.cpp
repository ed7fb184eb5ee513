/*
 * Runs the sensor service's queries over a HID connection: the version (message 3), the
 * capabilities (message 5), the settings (message 6) and a sensor's status (message 4). Each query
 * opens a ConnectionBracket that obtains a controller for its client id and gives it back when the
 * scope ends. GetApiSupportedCapabilities, CheckSensorAvailability and QuerySensorSupported call
 * QueryApiVersion, which opens a bracket of its own, while still holding theirs. The request
 * builders send id-only or payload requests and hand back the reply with its status and length.
 * Capabilities are cached once for every caller, and sensor-support answers are cached per type.
 */
#include "capabilities/KinetHelper.h"

#include <memory>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/ApiVersionInfo.h"
#include "capabilities/KinetMessages.h"
#include "capabilities/MotionDataSettings.h"
#include "diagnostics/HandleStandardErrors.h"
#include "service/HidController.h"
#include "service/VeskServiceClientHelper.h"

namespace Orvel::Kinet {

using platform::HResult;
using platform::HResultError;
using platform::MakeHResult;
using platform::Ref;

// Deliberately leaked: the locks outlive every static destructor, so a query
// still running at unload never meets a destroyed lock.
platform::CriticalSection& KinetHelper::s_lock = *new platform::CriticalSection();
// s_capabilitiesLock guards only the capability cache, while s_lock serialises sensor checks and
// the support cache, so the two kinds of query share no lock.
platform::CriticalSection& KinetHelper::s_capabilitiesLock = *new platform::CriticalSection();
// Null until a fetch succeeds; from then on every call returns this same record.
Ref<ApiSupportedCapabilities> KinetHelper::s_capabilities;
// Created on the first support query; maps a sensor type to its cached answer.
Ref<platform::Map<SensorType, bool>> KinetHelper::s_supportCache;

namespace {

constexpr HResult kNotSupported = MakeHResult(0x80070032);
constexpr HResult kIncompatibleVersion = MakeHResult(0x800702AF);
constexpr HResult kInvalidData = MakeHResult(0x8007000D);
constexpr HResult kLocationDisabled = MakeHResult(0x8007048F);
constexpr HResult kMotionDataDisabled = MakeHResult(0x80073DE1);
constexpr HResult kClientInactive = MakeHResult(0x8007048C);
// kNoReply and kMoreData, with kClientInactive, are the statuses that QuerySensorSupported answers
// with false without caching.
constexpr HResult kNoReply = MakeHResult(0x80004005);
constexpr HResult kMoreData = MakeHResult(0x800700EA);

// Versions below this have no capability list and get a record of defaults; versions from
// kFirstIncompatibleVersion make the sensor check fail.
constexpr uint32_t kFirstCapabilityListVersion = 1020;
constexpr uint32_t kFirstIncompatibleVersion = 2000;

// One connection user's bracket: obtains the connection for its id and gives
// it back when the bracket ends, after success and failure alike. Nothing is
// given back when obtaining it failed.
class ConnectionBracket {
 public:
  explicit ConnectionBracket(HIDClientId id) : m_id(id) {}
  // Gives back whatever Obtain stored. With a null controller ReleaseHidController returns at
  // once, and it swallows release errors, so this does not throw HResultError.
  ~ConnectionBracket() { KinetHelper::ReleaseHidController(m_controller, m_id); }
  ConnectionBracket(const ConnectionBracket&) = delete;
  ConnectionBracket& operator=(const ConnectionBracket&) = delete;

  // Waits for the registry; raises what it raises. The result may be null.
  const Ref<HidController>& Obtain() {
    // An HResultError from the registry propagates to the caller's try block, and m_controller
    // stays null.
    m_controller = platform::Await(HidController::GetControllerAsync(m_id));
    return m_controller;
  }

 private:
  HIDClientId m_id;
  Ref<HidController> m_controller;
};

// The link, which exists once a connection was obtained.
VeskServiceClientHelper& Link(const Ref<VeskServiceClientHelper>& link) {
  // A missing link raises kNotSupported, which each query's catch turns into its failure result.
  if (!link) platform::Throw(kNotSupported);
  return *link;
}

// Any nonzero value sets a flag, while id 7 keeps the raw value as minutes. Entries apply in
// order, so of {7, 10} then {7, 3} the 3 stays.
void ApplyCapability(ApiSupportedCapabilities& capabilities, const HIDMessage::IdValueEntry& entry) {
  bool flag = entry.Value != 0;
  switch (entry.Id) {
    case 1:
      capabilities.m_capability1 = flag;
      break;
    case 3:
      capabilities.Capability3Supported(flag);
      break;
    case 5:
      capabilities.m_supportsV2Queries = flag;
      break;
    case 6:
      capabilities.m_capability6 = flag;
      break;
    case 7:
      capabilities.m_minimumStepRangeMinutes = entry.Value;
      break;
    case 8:
      capabilities.m_capability8 = flag;
      break;
    case 9:
      capabilities.m_capability9 = flag;
      break;
    case 10:
      capabilities.m_supportsV3Queries = flag;
      break;
    default:  // 0, 2, 4 and 11 and above set nothing
      break;
  }
}

void ApplySetting(MotionDataSettings& settings, const HIDMessage::IdValueEntry& entry) {
  switch (entry.Id) {
    case 0:
      settings.Setting0Enabled(entry.Value != 0);
      break;
    case 1:
      settings.Setting1Enabled(entry.Value != 0);
      break;
    case 2:
      // Only value 1 counts for id 2, so a value of 5 is stored as 0.
      settings.Setting2Value(entry.Value == 1 ? 1 : 0);
      break;
    default:
      break;
  }
}

}  // namespace

// ---- Request builders ----------------------------------------------------

ReplyBuffer<HIDMessage::KinetVersionInfo> KinetHelper::RequestVersionInfo(VeskServiceClientHelper& link,
                                                                          int32_t& status, uint32_t& length) {
  HIDMessage::Request request;
  request.MessageId = static_cast<uint16_t>(HIDMessageId::KinetVersionInfo);
  return link.InvokeGeneral<HIDMessage::KinetVersionInfo>(status, length, request,
                                                          VeskServiceClientHelper::RequestForm::IdOnly);
}

ReplyBuffer<HIDMessage::KinetCapabilities> KinetHelper::RequestCapabilities(VeskServiceClientHelper& link,
                                                                            int32_t& status, uint32_t& length) {
  HIDMessage::Request request;
  request.MessageId = static_cast<uint16_t>(HIDMessageId::KinetCapabilities);
  return link.InvokeGeneral<HIDMessage::KinetCapabilities>(status, length, request,
                                                           VeskServiceClientHelper::RequestForm::IdOnly);
}

ReplyBuffer<HIDMessage::KinetSettings> KinetHelper::RequestSettings(VeskServiceClientHelper& link, int32_t& status,
                                                                    uint32_t& length) {
  HIDMessage::Request request;
  request.MessageId = static_cast<uint16_t>(HIDMessageId::KinetSettings);
  return link.InvokeGeneral<HIDMessage::KinetSettings>(status, length, request,
                                                       VeskServiceClientHelper::RequestForm::IdOnly);
}

ReplyBuffer<void> KinetHelper::SendSensorStatusRequest(VeskServiceClientHelper& link, int32_t& status, uint32_t& length,
                                                       const uint8_t* sensorType) {
  HIDMessage::Request request;
  request.MessageId = static_cast<uint16_t>(HIDMessageId::SensorStatus);
  // The request points at the caller's bytes, which must stay valid through the send.
  request.Payload = sensorType;
  request.PayloadLength = HIDMessage::SensorStatusRequest::kSize;
  return link.InvokeGeneral<void>(status, length, request, VeskServiceClientHelper::RequestForm::Payload);
}

ReplyBuffer<void> KinetHelper::RequestSensorStatus(VeskServiceClientHelper& link, int32_t& status, uint32_t& length,
                                                   SensorType type) {
  // The encoded type stays in this frame until SendSensorStatusRequest returns.
  auto payload = HIDMessage::SensorStatusRequest::Encode(static_cast<uint32_t>(type));
  return SendSensorStatusRequest(link, status, length, payload.data());
}

// ---- Queries ---------------------------------------------------------------

void KinetHelper::ReleaseHidController(const Ref<HidController>& controller, HIDClientId id) {
  if (!controller) return;
  try {
    controller->DeactivateAsync(id).Get();
  } catch (const HResultError&) {
    // Giving a connection back never fails the query that held it.
  }
}

// Returns the service's status, an HRESULT of its own, or 0. The target is written only when
// status 0 comes with a readable reply.
int32_t KinetHelper::QueryApiVersion(ApiVersionInfo* target) {
  if (target == nullptr) return platform::hresult::kInvalidArgument;
  int32_t status = 0;
  ConnectionBracket bracket(HIDClientId::VersionQuery);
  try {
    // With no controller there is no connection to give back, and the query ends with
    // kNotSupported.
    if (!bracket.Obtain()) return kNotSupported;
    uint32_t length = 0;
    auto reply = RequestVersionInfo(Link(GetServiceHelperRef()), status, length);
    if (status == 0) {
      auto version = HIDMessage::ReadVersionInfo(reply.Bytes(), length);
      // A missing buffer, or a reply too short for the 4-byte version number, gives kInvalidData.
      if (!version) return kInvalidData;
      target->m_version = version->Version;
      target->SetVersionText(version->Text);
    }
  } catch (const HResultError& error) {
    // Any raised code becomes the result, including kNotSupported from a missing link.
    status = error.Code();
  }
  return status;
}

Ref<ApiSupportedCapabilities> KinetHelper::GetApiSupportedCapabilities() {
  // The lock is held through the whole fetch, so concurrent callers wait, then find the cached
  // record or fetch again.
  platform::CriticalSection::Guard guard(s_capabilitiesLock);
  if (s_capabilities) return s_capabilities;

  // Built whole before it is published.
  ConnectionBracket bracket(HIDClientId::CapabilityQuery);
  try {
    if (!bracket.Obtain()) return nullptr;
    ApiVersionInfo versionInfo;
    // QueryApiVersion obtains its own connection while this bracket still holds one.
    if (platform::Failed(QueryApiVersion(&versionInfo))) return nullptr;
    uint32_t version = versionInfo.m_version;
    // An older service gets a cached record of defaults with CapabilitiesReported false; version
    // 1010, for example, keeps m_minimumStepRangeMinutes at 5.
    if (version < kFirstCapabilityListVersion) {
      auto capabilities = std::make_shared<ApiSupportedCapabilities>();
      capabilities->m_apiVersion = version;
      s_capabilities = std::move(capabilities);
      return s_capabilities;
    }
    int32_t status = 0;
    uint32_t length = 0;
    auto reply = RequestCapabilities(Link(HidController::GetServiceHelper()), status, length);
    // Every null return leaves s_capabilities empty, so the next call fetches again.
    if (status != 0) return nullptr;
    auto capabilities = std::make_shared<ApiSupportedCapabilities>();
    capabilities->m_apiVersion = version;
    capabilities->CapabilitiesReported(true);
    bool read = HIDMessage::ForEachIdValueEntry(
        reply.Bytes(), length, [&](const HIDMessage::IdValueEntry& entry) { ApplyCapability(*capabilities, entry); });
    // A reply shorter than 1282 bytes applies no entry, and the partly built record is dropped
    // uncached.
    if (!read) return nullptr;
    s_capabilities = std::move(capabilities);
    return s_capabilities;
  } catch (const HResultError&) {
    return nullptr;  // nothing learned: the next call asks again
  }
}

void KinetHelper::CheckSensorAvailability(SensorType type) {
  HResult failure = 0;  // raised without a message, once unlocked
  int32_t status = 0;   // message 4's status, for HandleStandardErrors
  {
    // s_lock is held through the whole service round trip, so sensor checks and support queries
    // run one at a time.
    platform::CriticalSection::Guard guard(s_lock);
    ConnectionBracket bracket(HIDClientId::SensorCheck);
    if (!bracket.Obtain()) {
      failure = kNotSupported;
    } else {
      ApiVersionInfo versionInfo;
      HResult versionResult = QueryApiVersion(&versionInfo);
      // Any nonzero result of the version query, service status included, is raised as it stands.
      if (versionResult != 0) {
        failure = versionResult;
      } else if (versionInfo.m_version >= kFirstIncompatibleVersion) {
        failure = kIncompatibleVersion;
      } else {
        try {
          uint32_t length = 0;
          // Only the status matters; the reply is discarded.
          RequestSensorStatus(Link(GetServiceHelperRef()), status, length, type);
        } catch (const HResultError& error) {
          status = error.Code();
        }
      }
    }
  }  // the connection is given back, then s_lock released
  // A recorded failure wins; only when there is none does message 4's status reach
  // HandleStandardErrors.
  if (failure != 0) platform::Throw(failure);
  HandleStandardErrors(status);
}

Ref<platform::IAsyncOperation<bool>> KinetHelper::IsSupportedAsync(SensorType type) {
  // The type is captured by value, and the query runs inside the async operation.
  return platform::CreateAsyncOperation([type] { return QuerySensorSupported(type); });
}

bool KinetHelper::QuerySensorSupported(SensorType type) {
  // Cached answers return under the lock without any connection.
  platform::CriticalSection::Guard guard(s_lock);
  if (!s_supportCache) {
    s_supportCache = std::make_shared<platform::Map<SensorType, bool>>();
  } else if (s_supportCache->HasKey(type)) {
    return s_supportCache->Lookup(type);
  }

  int32_t status = 0;
  {
    ConnectionBracket bracket(HIDClientId::SupportQuery);
    try {
      if (!bracket.Obtain()) return false;
      ApiVersionInfo versionInfo;
      // A failed version query answers false and caches nothing.
      if (QueryApiVersion(&versionInfo) != 0) return false;
      uint32_t length = 0;
      RequestSensorStatus(Link(GetServiceHelperRef()), status, length, type);
    } catch (const HResultError&) {
      return false;  // no status received: nothing cached
    }
  }

  // A time-out, a reply that the time-out cut after a "more data" chunk, or
  // an inactive client says nothing about the sensor: answer false now and
  // ask again next time.
  if (status == kNoReply || status == kMoreData || status == kClientInactive) return false;
  // Status 0, kLocationDisabled and kMotionDataDisabled count as supported; any other status
  // caches false for the type.
  bool supported = status == 0 || status == kLocationDisabled || status == kMotionDataDisabled;
  s_supportCache->Insert(type, supported);
  return supported;
}

// Always returns a settings object: any failure before or during the read leaves its defaults.
Ref<MotionDataSettings> KinetHelper::ReadMotionDataSettings() {
  auto settings = std::make_shared<MotionDataSettings>();
  ConnectionBracket bracket(HIDClientId::SettingsQuery);
  try {
    if (!bracket.Obtain()) return settings;
    int32_t status = 0;
    uint32_t length = 0;
    auto reply = RequestSettings(Link(GetServiceHelperRef()), status, length);
    if (status != 0) return settings;
    // A reply too short for its count applies nothing: the defaults stay.
    HIDMessage::ForEachIdValueEntry(reply.Bytes(), length,
                                    [&](const HIDMessage::IdValueEntry& entry) { ApplySetting(*settings, entry); });
  } catch (const HResultError&) {
    // The caller gets the defaults.
  }
  return settings;
}

}  // namespace Orvel::Kinet
