// Text forms for the demo's report: dates, durations, names of the public
// enumerations, positions, HRESULTs, and a table with aligned columns.
// Plain functions of their arguments; callable from any thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "orvel/kinet/Kinet.h"
#include "platform/Error.h"
#include "platform/Time.h"

namespace KinetDemo {

// ISO 8601 in UTC, to the second: "2024-05-01T07:30:00Z". A DateTime counts
// 100-ns ticks since 1601-01-01 UTC.
std::string FormatDate(platform::DateTime time);
// h:mm:ss, hours not wrapped at a day ("27:04:05"); "-0:00:01" for a negative span.
std::string FormatDuration(platform::TimeSpan span);
// "0x80070032".
std::string FormatHResult(platform::HResult code);
std::string FormatPosition(const Orvel::Kinet::Coordinates& position);
std::string FormatNumber(double value, int decimals);
std::string YesNo(bool value);

// Member names; a value that names no member prints as "Activity(3)" and the like.
std::string ActivityName(Orvel::Kinet::Activity activity);
std::string PlaceKindName(Orvel::Kinet::PlaceKind kind);
std::string KinetErrorName(Orvel::Kinet::KinetError kind);
std::string SensorTypeName(Orvel::Kinet::SensorType type);

// Rows of text printed with each column as wide as its widest cell.
class Table {
 public:
  enum class Align { Left, Right };
  struct Column {
    std::string heading;
    Align align = Align::Left;
  };

  // When every heading is empty the table prints no heading row.
  explicit Table(std::vector<Column> columns);

  // REQUIRES: as many cells as columns.
  void AddRow(std::vector<std::string> cells);
  size_t RowCount() const { return m_rows.size(); }

  // Prints every row, indented. A table of more than maxRows rows shows its
  // first and last rows and says how many it left out between them.
  void Print(std::ostream& out, size_t maxRows = 24) const;

 private:
  void PrintRow(std::ostream& out, const std::vector<std::string>& cells, const std::vector<size_t>& widths) const;

  std::vector<Column> m_columns;
  std::vector<std::vector<std::string>> m_rows;
};

}  // namespace KinetDemo
