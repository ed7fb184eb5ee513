/*
 * Turns platform times, spans, HRESULTs, positions and numbers, plus the Kinet enumerations, into
 * text, and prints tables of aligned columns. Fixed-width text goes through Printf into a
 * 64-character buffer. Dates turn 1601-based ticks into seconds since 1970 and then into a civil
 * date through std::chrono. Table keeps its columns and rows; Print measures each column's width,
 * then prints the heading row and the rows, eliding the middle of a long table, each line through
 * PrintRow.
 */
#include "Format.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace KinetDemo {
namespace {

using Orvel::Kinet::Activity;
using Orvel::Kinet::KinetError;
using Orvel::Kinet::PlaceKind;
using Orvel::Kinet::SensorType;

constexpr int64_t kSecondsPerDay = 86'400;
// Seconds from 1601-01-01 to 1970-01-01, both UTC.
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Division that rounds towards minus infinity, for times before an epoch.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  // C++ division truncates towards zero, so a negative value with a remainder needs one more step
  // down: FloorDiv(-1, 86400) gives 0, then -1; FloorDiv(-86400, 86400) is exact and stays -1.
  int64_t quotient = value / divisor;
  if (value % divisor != 0 && value < 0) --quotient;
  return quotient;
}

template <class... A>
std::string Printf(const char* format, A... args) {
  // snprintf truncates text longer than 63 characters and always ends it with a null.
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

std::string FormatDate(platform::DateTime time) {
  // Flooring to whole seconds keeps a time a fraction before a second boundary in the earlier
  // second; the shift then counts from 1970, so a time exactly at the 1970 epoch gives 0 seconds
  // and prints 1970-01-01T00:00:00Z.
  const int64_t seconds = FloorDiv(time.UniversalTime, platform::kTicksPerSecond) - kSecondsFrom1601To1970;
  const int64_t days = FloorDiv(seconds, kSecondsPerDay);
  // Because days is floored, secondOfDay stays in 0 to 86399 even for negative seconds: -1 gives
  // days -1 and secondOfDay 86399, printed as 1969-12-31T23:59:59Z.
  const int64_t secondOfDay = seconds - days * kSecondsPerDay;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  return Printf("%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()), unsigned(date.day()),
                int(secondOfDay / 3600), int(secondOfDay / 60 % 60), int(secondOfDay % 60));
}

std::string FormatDuration(platform::TimeSpan span) {
  const bool negative = span.Duration < 0;
  // The magnitude, also of the most negative span.
  const uint64_t ticks = negative ? 0 - static_cast<uint64_t>(span.Duration) : static_cast<uint64_t>(span.Duration);
  const uint64_t seconds = ticks / platform::kTicksPerSecond;
  return Printf("%s%llu:%02llu:%02llu", negative ? "-" : "", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
}

// The cast prints a negative HRESULT as its eight hex digits rather than with a sign.
std::string FormatHResult(platform::HResult code) { return Printf("0x%08X", static_cast<uint32_t>(code)); }

std::string FormatPosition(const Orvel::Kinet::Coordinates& position) {
  return Printf("%.5f, %.5f, %.1f", position.Coordinate1, position.Coordinate2, position.Coordinate3);
}

std::string FormatNumber(double value, int decimals) { return Printf("%.*f", decimals, value); }

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::string ActivityName(Activity activity) {
  switch (activity) {
    case Activity::None:
      return "None";
    case Activity::Unknown:
      return "Unknown";
    case Activity::Activity4:
      return "Activity4";
    case Activity::Activity8:
      return "Activity8";
    case Activity::Activity32:
      return "Activity32";
    case Activity::Activity512:
      return "Activity512";
    case Activity::Activity1024:
      return "Activity1024";
    case Activity::Activity2048:
      return "Activity2048";
  }
  // Reached only for a value outside the listed members, since every case returns.
  return Printf("Activity(%d)", static_cast<int>(activity));
}

std::string PlaceKindName(PlaceKind kind) {
  switch (kind) {
    case PlaceKind::Kind0:
      return "Kind0";
    case PlaceKind::Home:
      return "Home";
    case PlaceKind::Work:
      return "Work";
    case PlaceKind::Kind3:
      return "Kind3";
    case PlaceKind::Kind4:
      return "Kind4";
    case PlaceKind::Kind5:
      return "Kind5";
  }
  return Printf("PlaceKind(%d)", static_cast<int>(kind));
}

std::string KinetErrorName(KinetError kind) {
  switch (kind) {
    case KinetError::GeneralFailure:
      return "GeneralFailure";
    case KinetError::NotFound:
      return "NotFound";
    case KinetError::MotionDataDisabled:
      return "MotionDataDisabled";
    case KinetError::LocationDisabled:
      return "LocationDisabled";
    case KinetError::InvalidParameter:
      return "InvalidParameter";
    case KinetError::SensorNotAvailable:
      return "SensorNotAvailable";
    case KinetError::KinetNotSupported:
      return "KinetNotSupported";
    case KinetError::SensorDeactivated:
      return "SensorDeactivated";
    case KinetError::IncompatibleApiVersion:
      return "IncompatibleApiVersion";
  }
  return Printf("KinetError(%d)", static_cast<int>(kind));
}

std::string SensorTypeName(SensorType type) {
  switch (type) {
    case SensorType::ActivityMonitor:
      return "ActivityMonitor";
    case SensorType::StepCounter:
      return "StepCounter";
    case SensorType::PlaceMonitor:
      return "PlaceMonitor";
    case SensorType::TrackPointMonitor:
      return "TrackPointMonitor";
  }
  return Printf("SensorType(%d)", static_cast<int>(type));
}

Table::Table(std::vector<Column> columns) : m_columns(std::move(columns)) {}

void Table::AddRow(std::vector<std::string> cells) {
  // Resizing pads a short row with empty cells and drops extra ones, so each row has one cell per
  // column, which the width loop and PrintRow index by.
  cells.resize(m_columns.size());
  m_rows.push_back(std::move(cells));
}

void Table::Print(std::ostream& out, size_t maxRows) const {
  const bool headed =
      std::any_of(m_columns.begin(), m_columns.end(), [](const Column& c) { return !c.heading.empty(); });
  std::vector<size_t> widths;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    size_t width = headed ? m_columns[i].heading.size() : 0;
    // A column is as wide as its widest cell or heading: heading "Id" over cells "7" and "12"
    // gives 2.
    for (const auto& row : m_rows) width = std::max(width, row[i].size());
    widths.push_back(width);
  }
  if (headed) {
    std::vector<std::string> headings;
    for (const Column& column : m_columns) headings.push_back(column.heading);
    PrintRow(out, headings, widths);
  }
  const size_t shownAtEachEnd = maxRows / 2;
  // Example: maxRows 24 over 30 rows shows rows 0 to 11, "6 more rows", then rows 18 to 29. With
  // maxRows 0 or 1 nothing is shown at each end, so nothing is elided and every row prints.
  const bool elide = m_rows.size() > maxRows && shownAtEachEnd > 0;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (elide && i == shownAtEachEnd) {
      out << "    ... " << m_rows.size() - 2 * shownAtEachEnd << " more rows ...\n";
      // The jump lands on the first of the last rows, which the call below prints in this same
      // pass.
      i = m_rows.size() - shownAtEachEnd;
    }
    PrintRow(out, m_rows[i], widths);
  }
}

void Table::PrintRow(std::ostream& out, const std::vector<std::string>& cells,
                     const std::vector<size_t>& widths) const {
  std::string line = "    ";
  for (size_t i = 0; i < cells.size(); ++i) {
    // Widths were taken over every cell, so the subtraction cannot go below zero.
    const std::string padding(widths[i] - cells[i].size(), ' ');
    line += m_columns[i].align == Align::Right ? padding + cells[i] : cells[i] + padding;
    line += "  ";
  }
  // Trims the padding and separator after the last cell; when every cell is empty, npos + 1 wraps
  // to 0 and the whole line, indent included, is erased, leaving a blank line.
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << '\n';
}

}  // namespace KinetDemo
