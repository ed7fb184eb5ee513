// The event manifest and the message table of the component's trace-event
// provider, carried in the library as data for event viewers and tools.
// Nothing reads them at run time; EtwLogging.cpp keeps them linked in.
#pragma once

#include <cstdint>
#include <span>

namespace Orvel::Internal {

// The instrumentation manifest (XML, language 1033): the provider, its two
// channels, three levels, one template and the events 101, 102 and 103.
extern const char kEtwManifest[];

struct EtwMessage {
  uint32_t id;
  const char16_t* text;  // ends with "\r\n"
};

// The message table (language 1033).
extern const std::span<const EtwMessage> kEtwMessageTable;

}  // namespace Orvel::Internal
