// Turns a reply status into the component's failure.
//
// Returns when the low 16 bits of the status are 0. For the seven known
// service conditions, writes the error event "HandleStandardErrors: <message>"
// (when enabled) and throws the status unchanged with the message; for any
// other value writes "HandleStandardErrors: err = <status in signed decimal>"
// and throws E_FAIL without a message. Callable from any thread.
#pragma once

#include <cstdint>

void HandleStandardErrors(int32_t status);
