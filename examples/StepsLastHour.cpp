// The example of the README's "Using it", built and run by the tests: prints
// the step readings of the last hour, one a line.
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <iostream>

#include "orvel/kinet/Kinet.h"
#include "platform/Activation.h"
#include "platform/Async.h"

namespace kinet = Orvel::Kinet;

int main() {
  auto statics = platform::GetActivationFactory<kinet::IStepCounterStatics>(kinet::kStepCounterClass);
  if (platform::Await(statics->IsSupportedAsync())) {
    auto counter = platform::Await(statics->GetDefaultAsync());
    const int64_t hour = 3600 * platform::kTicksPerSecond;
    const platform::DateTime start{platform::GetSystemTimeAsFileTime() - hour};
    auto readings = platform::Await(counter->GetStepCountHistoryAsync(start, platform::TimeSpan{hour}));
    for (uint32_t i = 0; i < readings->Size(); ++i) {
      auto reading = readings->GetAt(i);
      // A DateTime counts ticks since 1601, a time_t seconds since 1970.
      const std::time_t time = reading->Timestamp().UniversalTime / platform::kTicksPerSecond - 11'644'473'600;
      std::cout << std::put_time(std::gmtime(&time), "%F %T");
      std::cout << "  first " << reading->FirstStepCount() << "  second " << reading->SecondStepCount() << '\n';
    }
  }
}
