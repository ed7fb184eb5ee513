// The chunks of one reply, in arrival order.
//
// Nearly every reply is one chunk, so the first is held in the list itself:
// filing a reply allocates the list alone, one block that the request frees
// when it takes the reply.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "orvel/internal/veskclient/VeskClient.h"

namespace Orvel::Kinet {

class ChunkList {
 public:
  using Chunk = platform::Ref<Orvel::Internal::VeskClient::IVeskMessage>;

  // REQUIRES: chunk is not null.
  void Append(Chunk chunk) {
    if (!m_first) {
      m_first = std::move(chunk);
      return;
    }
    if (!m_rest) m_rest = std::make_unique<std::vector<Chunk>>();
    m_rest->push_back(std::move(chunk));
  }

  size_t Size() const { return m_first ? 1 + (m_rest ? m_rest->size() : 0) : 0; }
  bool Empty() const { return !m_first; }
  // REQUIRES: index < Size().
  const Chunk& operator[](size_t index) const { return index == 0 ? m_first : (*m_rest)[index - 1]; }
  // REQUIRES: !Empty().
  const Chunk& Last() const { return m_rest ? m_rest->back() : m_first; }

 private:
  Chunk m_first;
  std::unique_ptr<std::vector<Chunk>> m_rest;  // the chunks after the first
};

}  // namespace Orvel::Kinet
