/*
 * Holds the provider's instrumentation manifest as one raw XML string literal and its message
 * table as a fixed array of id and text pairs exposed through a span. The manifest's three events
 * share the KinetTrace template, whose fields PID, CommitBytes, CommitLimit and Trace come in the
 * same order as the processId, commitBytes, commitLimit and text parameters of
 * EtwLogging::WriteEvent. Its levels win:Informational, win:Warning and win:Error are the standard
 * level values 4, 3 and 2 that EtwLogging's InfoEvent, WarningEvent and ErrorEvent descriptors
 * carry. The texts of messages 101 to 103 repeat the manifest's Event.101 to Event.103 strings
 * with "\r\n" appended, so a change to one needs the same change to the other.
 */
#include "diagnostics/EtwManifest.h"

#include <array>

namespace Orvel::Internal {

// Bit 63 of every event's keyword mask is the keyword that the manifest
// compiler gives events of the Application channel; the provider declares
// no keywords, tasks or opcodes of its own.
const char kEtwManifest[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<instrumentationManifest xmlns="http://schemas.microsoft.com/win/2004/08/events"
    xmlns:win="http://manifests.microsoft.com/win/2004/08/windows/events"
    xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <instrumentation>
    <events>
      <provider name="Orvel-Kinet" guid="{6388C2BB-C29C-4FD3-AF65-75148DBA9C15}" symbol="ORVEL_KINET_PROVIDER"
          resourceFileName="Orvel.Kinet.dll" messageFileName="Orvel.Kinet.dll" message="$(string.Provider.Name)">
        <channels>
          <importChannel chid="Application" name="Application"/>
          <channel chid="Analytic" name="OrvelKinet/Analytic" type="Analytic" value="16" enabled="false"
              message="$(string.Channel.Analytic)"/>
        </channels>
        <templates>
          <template tid="KinetTrace">
            <data name="PID" inType="win:Int32" outType="xs:int"/>
            <data name="CommitBytes" inType="win:Int64" outType="xs:long"/>
            <data name="CommitLimit" inType="win:Int64" outType="xs:long"/>
            <data name="Trace" inType="win:UnicodeString" outType="xs:string"/>
          </template>
        </templates>
        <events>
          <event value="101" version="0" channel="Application" level="win:Informational" template="KinetTrace"
              symbol="KINET_INFO" message="$(string.Event.101)"/>
          <event value="102" version="0" channel="Application" level="win:Warning" template="KinetTrace"
              symbol="KINET_WARNING" message="$(string.Event.102)"/>
          <event value="103" version="0" channel="Application" level="win:Error" template="KinetTrace"
              symbol="KINET_ERROR" message="$(string.Event.103)"/>
        </events>
      </provider>
    </events>
  </instrumentation>
  <localization>
    <resources culture="en-US">
      <stringTable>
        <string id="Provider.Name" value="OrvelKinet."/>
        <string id="Channel.Application" value="Application"/>
        <string id="Channel.Analytic" value="OrvelKinet."/>
        <string id="level.Error" value="Error"/>
        <string id="level.Warning" value="Warning"/>
        <string id="level.Informational" value="Information"/>
        <string id="Event.101" value="OrvelKinet: info: %1/%2 : %3"/>
        <string id="Event.102" value="OrvelKinet: warn: %1/%2 : %3"/>
        <string id="Event.103" value="OrvelKinet: error: %1/%2 : %3"/>
      </stringTable>
    </resources>
  </localization>
</instrumentationManifest>
)xml";

namespace {

// Event messages, level names (0x5000000x) and provider and channel names
// (0x9000000x), as the message compiler numbers them.
constexpr std::array<EtwMessage, 9> kMessages{{
    {101, u"OrvelKinet: info: %1/%2 : %3\r\n"},
    {102, u"OrvelKinet: warn: %1/%2 : %3\r\n"},
    {103, u"OrvelKinet: error: %1/%2 : %3\r\n"},
    {0x50000002, u"Error\r\n"},
    {0x50000003, u"Warning\r\n"},
    {0x50000004, u"Information\r\n"},
    {0x90000001, u"OrvelKinet.\r\n"},
    {0x90000002, u"Application\r\n"},
    {0x90000003, u"OrvelKinet.\r\n"},
}};

}  // namespace

// The span refers to the nine entries of kMessages, which lives for the whole program. The
// header's extern declaration gives the span external linkage even though it is a const object at
// namespace scope.
const std::span<const EtwMessage> kEtwMessageTable(kMessages);

}  // namespace Orvel::Internal
