// Diagnostic text lines through the client library's log.
//
// LogMessage formats only when the library reports logging as enabled. The
// format is printf-style with the Windows meaning of "%S" in a wide format:
// it inserts a narrow (8-bit) string, as in
//   LogMessage(u"[%S] Prepared message with request id: %d", "VeskServiceClientHelper::InvokeGeneral", id);
// "%d", "%u" and "0x%x" insert 32-bit numbers. The line ends at the first
// NUL of the formatted text. Fails with the library's HRESULT when the
// library cannot be reached or its log fails. Callable from any thread;
// takes no lock.
#pragma once

void LogMessage(const char16_t* format, ...);
