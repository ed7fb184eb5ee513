/*
 * Stores the version text; passing its own field copies nothing.
 */
#include "capabilities/ApiVersionInfo.h"

namespace Orvel::Kinet {

void ApiVersionInfo::SetVersionText(const platform::String& text) {
  if (&text == &m_versionText) return;
  m_versionText = text;
}

}  // namespace Orvel::Kinet
