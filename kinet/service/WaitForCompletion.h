// Waiting for an outside operation whose result nobody reads (the send of a
// request, the activation and deactivation of the outside client).
#pragma once

#include "platform/Async.h"

namespace Orvel::Internal {

// Blocks without limit until operation completes. An error completion raises
// its failure (HRESULT and message); a cancelled operation counts as done.
template <class T>
void WaitForCompletion(const platform::Ref<platform::IAsyncOperation<T>>& operation) {
  if (platform::WaitFor(operation) == platform::AsyncStatus::Error) operation->GetResults();
}

}  // namespace Orvel::Internal
