/*
 * Keeps every run the benchmark library reports, beside its usual console table, and afterwards
 * prints a summary that sets each measured figure beside a floor timed in the same benchmark, with
 * their ratio held against a goal. ReportRuns files the real times and counters under a key built
 * from the run's name, arguments and threads. RealNs and Counter take the median of what was
 * filed, or -1 when nothing was. PrintSummary reads those medians in six sections and prints a
 * section or line only when the figures it needs are positive, so it belongs after all runs were
 * reported.
 */
#include "Summary.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace bench {
namespace {

// Takes the vector by value so that sorting leaves the caller's figures in order; -1 on empty
// matches the "did not run" value that callers test with > 0. Example: {3, 1, 2} sorts to {1, 2,
// 3}, middle 1, giving 2; {4, 1, 3, 2} sorts to {1, 2, 3, 4}, middle 2, giving (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The key joins the name's parts with "/", the same way PrintSummary composes names such as the
// history name plus "/90".
std::string Key(const benchmark::BenchmarkReporter::Run& run) {
  std::string key = run.run_name.function_name;
  if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
  if (!run.run_name.threads.empty()) key += "/" + run.run_name.threads;
  return key;
}

// Every argument is a double, so whole numbers such as thread counts are passed as doubles and
// printed with %.0f; snprintf ignores the arguments a format does not use and truncates output
// past 255 characters.
std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char line[256];
  std::snprintf(line, sizeof line, format, a, b, c);
  return line;
}

// The end of a line that sets a figure beside its floor: their ratio, the
// goal it is held to and whether it met it.
std::string RatioAndGoal(double ratio, double goal) {
  // A ratio equal to the goal counts as met, e.g. 1.50 against 1.5.
  return Format("   ratio %5.2f   goal <= %.1f   ", ratio, goal) + (ratio <= goal ? "met" : "MISSED") + "\n";
}

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
std::string LoadAverage() {
  // Yields "unknown" when the file cannot be opened or holds fewer than three fields; the fields
  // are kept as read, not parsed.
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(file >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  // The base class prints the console table first, so the usual output is unchanged.
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // An errored run files nothing, so its key may stay absent and read back as -1.
    if (run.error_occurred) continue;
    // Either every repetition (their median is taken here) or, when only
    // aggregates are displayed, the library's median.
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // Mean, standard deviation and any other aggregate are skipped.
    if (run.run_type != Run::RT_Iteration && !median) continue;
    Figures& figures = m_figures[Key(run)];
    // The first median for a key drops whatever repetitions were filed before it, and the next
    // line ignores repetitions from then on, so a key never mixes the library's medians with
    // single repetitions.
    if (median && !figures.fromMedian) figures = Figures{{}, {}, true};
    if (!median && figures.fromMedian) continue;
    // GetTimeUnitMultiplier gives units per second, so value * 1e9 / multiplier is nanoseconds:
    // 2.5 in microseconds (multiplier 1e6) gives 2500 ns.
    figures.realNs.push_back(run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
    // Each counter gets its own vector, so its median does not depend on the other counters.
    for (const auto& [name, counter] : run.counters) figures.counters[name].push_back(counter.value);
  }
}

double SummaryReporter::RealNs(const std::string& name) const {
  auto it = m_figures.find(name);
  return it == m_figures.end() ? -1 : Median(it->second.realNs);
}

double SummaryReporter::Counter(const std::string& name, const std::string& counter) const {
  auto it = m_figures.find(name);
  if (it == m_figures.end()) return -1;
  auto found = it->second.counters.find(counter);
  return found == it->second.counters.end() ? -1 : Median(found->second);
}

void SummaryReporter::PrintSummary(std::ostream& out) const {
  // The load average is read when the summary prints, not while the benchmarks ran.
  out << "\nSummary (medians over the repetitions of this run; load average now " << LoadAverage() << ")\n";

  // 1. Request round trip.
  const double invokeUs = Counter(names::kRoundTrip, counters::kInvokeUs);
  const double spinUs = Counter(names::kRoundTrip, counters::kSpinUs);
  const double condVarUs = Counter(names::kRoundTrip, counters::kCondVarUs);
  if (invokeUs > 0 && spinUs > 0) {
    out << "1 request round trip (InvokeGeneral, one-chunk reply through the scripted service)\n";
    out << Format("    InvokeGeneral                     %9.2f us\n", invokeUs);
    // Example: InvokeGeneral 12 us against a 8 us floor gives ratio 1.50, met against the goal
    // 2.0.
    out << Format("    floor, spin then sleep            %9.2f us", spinUs) << RatioAndGoal(invokeUs / spinUs, 2.0);
    if (condVarUs > 0) {
      out << Format("    floor, mutex and condition var.   %9.2f us   ratio %5.2f\n", condVarUs, invokeUs / condVarUs);
    }
    const double logLine = RealNs(names::kPiecesLogLine);
    const double lookup = RealNs(names::kPiecesFactoryLookup);
    if (logLine > 0 && lookup > 0) {
      out << Format("    pieces, alone: a log line (logging off) %.0f ns, six a request; a class lookup %.0f ns\n",
                    logLine, lookup);
    }
    // No lost wake-up: every request and atomic-wait round trip returned.
    const double requests = Counter(names::kRoundTrip, counters::kRequests);
    const double spinTrips = Counter(names::kRoundTrip, counters::kSpinTrips);
    if (requests > 0 && spinTrips > 0) {
      out << Format("    every wait returned: %.0f requests and %.0f atomic-wait round trips per repetition\n",
                    requests, spinTrips);
    }
  }

  // 2. Requests in flight.
  const auto inFlightRate = [this](int threads) {
    // items_per_second is the rate the library derives from the items a benchmark reports
    // processed; the key reads like "InFlight/InvokeGeneral/threads:8".
    return Counter(std::string(names::kInFlight) + "/threads:" + std::to_string(threads), "items_per_second");
  };
  const double one = inFlightRate(1);
  if (one > 0) {
    out << "2 requests in flight against one delivery thread (round trips per second)\n";
    // Each rate is set against one requester: 40000 /s at 8 threads against 10000 /s gives 4.00 x.
    for (int threads : {1, 8, 64}) {
      const double rate = inFlightRate(threads);
      if (rate > 0) {
        out << Format("    %2.0f requesters                   %9.0f /s   %5.2f x one requester\n", threads, rate,
                      rate / one);
      }
    }
  }

  // 3. Chunk joining: the same request with the reply filed before its
  // wait, 1 MiB against one empty chunk.
  const double full = RealNs(names::kJoinFull);
  const double baseline = RealNs(names::kJoinBaseline);
  const double copy = RealNs(names::kJoinCopyFloor);
  const double memcpyOnly = RealNs(names::kJoinMemcpy);
  if (full > 0 && baseline > 0 && copy > 0) {
    // The joining cost is the difference of the two real times, both in ns.
    const double join = full - baseline;
    out << "3 chunk joining (1 MiB reply in 273 chunks of up to 3844 bytes)\n";
    // Figures are kept in ns; dividing by 1e3 prints microseconds.
    out << Format("    InvokeGeneral, 1 MiB filed        %9.2f us\n", full / 1e3);
    out << Format("    InvokeGeneral, one empty chunk    %9.2f us\n", baseline / 1e3);
    out << Format("    joining (the difference)          %9.2f us\n", join / 1e3);
    out << Format("    floor, allocate and copy once     %9.2f us", copy / 1e3) << RatioAndGoal(join / copy, 1.5);
    if (memcpyOnly > 0) {
      out << Format("    copy alone into a held buffer     %9.2f us\n", memcpyOnly / 1e3);
    }
    const double delivered = RealNs(names::kJoinDelivered);
    if (delivered > 0) {
      // The extra time is spread over the 273 chunks the heading names: delivered 1000000 ns
      // against filed 727000 ns gives 273000 / 273 / 1e3 = 1.00 us per chunk.
      out << Format("    1 MiB delivered chunk by chunk    %9.2f us   (%.2f us per chunk more than filed)\n",
                    delivered / 1e3, (delivered - full) / 273 / 1e3);
    }
  }

  // 4. History parsing.
  const std::string tenDays = std::string(names::kHistory) + "/90";
  const double walk = Counter(tenDays, counters::kWalkPerRecord);
  const double floor = Counter(tenDays, counters::kFloorNsPerRecord);
  if (walk > 0 && floor > 0) {
    const double plain = Counter(tenDays, counters::kPlainNsPerRecord);
    out << "4 history parsing, ten days (90 full blocks, 14400 records), per record\n";
    out << Format("    walk into the result vector       %9.2f ns\n", walk);
    out << Format("    floor, shared reading + append    %9.2f ns", floor) << RatioAndGoal(walk / floor, 2.0);
    if (plain > 0) out << Format("    plain shared struct + append      %9.2f ns   ratio %5.2f\n", plain, walk / plain);
    const double fields = RealNs(names::kHistoryFields);
    const double records = Counter(names::kHistoryFields, counters::kRecords);
    // The real time per iteration divided by the records walked per iteration gives nanoseconds
    // per record.
    if (fields > 0 && records > 0) out << Format("    fields alone                      %9.2f ns\n", fields / records);
    out << "    by blocks, walk / floor per record:";
    // A block count prints only when both its counters were filed; the line ends with a newline
    // either way.
    for (int blocks : {1, 10, 100}) {
      const std::string name = std::string(names::kHistory) + "/" + std::to_string(blocks);
      const double w = Counter(name, counters::kWalkPerRecord);
      const double f = Counter(name, counters::kFloorNsPerRecord);
      if (w > 0 && f > 0) out << Format("  %.0f: %.1f / %.1f ns", blocks, w, f);
    }
    out << "\n";
  }

  // 5. Async layer.
  const double operationUs = Counter(names::kAsync, counters::kOperationUs);
  const double submitUs = Counter(names::kAsync, counters::kPoolFloorUs);
  if (operationUs > 0 && submitUs > 0) {
    out << "5 async layer (an operation that completes at once, creation to the caller's wait)\n";
    out << Format("    CreateAsyncOperation + Await      %9.2f us\n", operationUs);
    out << Format("    floor, pool submit + wait         %9.2f us", submitUs)
        << RatioAndGoal(operationUs / submitUs, 1.5);
  }

  // 6. Memory.
  const double peak = Counter(names::kMemory, counters::kPeakPerRecord);
  const double floorBytes = Counter(names::kMemory, counters::kFloorPerRecord);
  if (peak > 0 && floorBytes > 0) {
    out << "6 memory while a ten-day history is parsed, per record\n";
    out << Format("    peak held                         %9.1f B\n", peak);
    // Only peak and floor are checked, so the reply and object parts print as -1.0 when their
    // counters are absent.
    out << Format("    floor, reply %.1f B + object %.1f B %7.1f B", Counter(names::kMemory, counters::kReplyPerRecord),
                  Counter(names::kMemory, counters::kObjectPerRecord), floorBytes)
        << RatioAndGoal(peak / floorBytes, 1.5);
  }
}

}  // namespace bench
