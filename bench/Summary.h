// The benchmark names that the summary pairs up, and the reporter that
// prints every figure beside its floor, with the ratio and the goal, once
// all benchmarks ran.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// Names given to the benchmarks (with their arguments and threads appended
// by the library, e.g. "InFlight/InvokeGeneral/threads:8").
namespace names {
inline constexpr char kRoundTrip[] = "RoundTrip/InvokeGeneralAndFloors";
inline constexpr char kInFlight[] = "InFlight/InvokeGeneral";
inline constexpr char kJoinFull[] = "Join/InvokeGeneral/1MiB";
inline constexpr char kJoinBaseline[] = "Join/InvokeGeneral/OneEmptyChunk";
inline constexpr char kJoinCopyFloor[] = "Join/Floor/AllocateAndCopy";
inline constexpr char kJoinMemcpy[] = "Join/Floor/Memcpy";
inline constexpr char kJoinDelivered[] = "Join/InvokeGeneral/1MiBDelivered";
inline constexpr char kHistory[] = "History/WalkAndFloors";
inline constexpr char kHistoryFields[] = "History/FieldsOnly";
inline constexpr char kAsync[] = "Async/OperationAndFloor";
inline constexpr char kMemory[] = "Memory/TenDayHistory";
inline constexpr char kPiecesLogLine[] = "Pieces/LogLineLoggingOff";
inline constexpr char kPiecesFactoryLookup[] = "Pieces/GetActivationFactory";
}  // namespace names

// Counter names that benchmarks set for the summary.
namespace counters {
inline constexpr char kInvokeUs[] = "invoke_us";
inline constexpr char kSpinUs[] = "spin_floor_us";
inline constexpr char kCondVarUs[] = "condvar_floor_us";
inline constexpr char kRequests[] = "requests";
inline constexpr char kSpinTrips[] = "spin_trips";
inline constexpr char kOperationUs[] = "operation_us";
inline constexpr char kPoolFloorUs[] = "pool_floor_us";
inline constexpr char kRecords[] = "records";  // records walked per iteration
inline constexpr char kWalkPerRecord[] = "walk_ns/record";
inline constexpr char kFloorNsPerRecord[] = "floor_ns/record";
inline constexpr char kPlainNsPerRecord[] = "plain_ns/record";
inline constexpr char kPeakPerRecord[] = "peak_B/record";
inline constexpr char kFloorPerRecord[] = "floor_B/record";
inline constexpr char kReplyPerRecord[] = "reply_B/record";
inline constexpr char kObjectPerRecord[] = "object_B/record";
}  // namespace counters

// A console reporter that also keeps every run; PrintSummary gives the
// median over the repetitions of each benchmark.
class SummaryReporter final : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void PrintSummary(std::ostream& out) const;

 private:
  struct Figures {
    std::vector<double> realNs;  // real time per iteration, one per repetition
    std::map<std::string, std::vector<double>> counters;
    bool fromMedian = false;  // holds the library's median alone
  };

  // Median over repetitions; negative when the benchmark did not run.
  double RealNs(const std::string& name) const;
  double Counter(const std::string& name, const std::string& counter) const;

  std::map<std::string, Figures> m_figures;
};

}  // namespace bench
