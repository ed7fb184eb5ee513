// The README's example (examples/StepsLastHour.cpp): run as built, on the
// simulated device, it prints the step readings of the last hour; and the
// README shows its code as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct ExampleRun {
  std::vector<std::string> lines;
  int status = -1;  // as pclose reports it
};

ExampleRun RunExample() {
  ExampleRun run;
  FILE* output = popen("'" KINET_EXAMPLE_PROGRAM "'", "r");
  if (output == nullptr) return run;
  std::string line;
  for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
    if (c != '\n') {
      line += static_cast<char>(c);
    } else {
      run.lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (!line.empty()) run.lines.push_back(std::move(line));
  run.status = pclose(output);
  return run;
}

std::vector<std::string> ReadLines(const char* path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Seconds since 1970-01-01 UTC.
int64_t UnixSeconds(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

TEST(StepsLastHourExample, PrintsTheQuarterHourlyReadingsOfTheLastHour) {
  // The example asks from an hour before its "now"; the component sends the
  // range to the service in whole seconds.
  const int64_t earliest = UnixSeconds(std::chrono::system_clock::now() - 1h) - 1;
  const ExampleRun run = RunExample();
  const int64_t latest = UnixSeconds(std::chrono::system_clock::now());

  EXPECT_EQ(run.status, 0);
  // The simulated device reads the steps every quarter of an hour: any hour
  // holds three to five readings.
  EXPECT_GE(run.lines.size(), 3u);
  static const std::regex kLine(R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)  first \d+  second \d+)");
  int64_t previous = 0;
  for (const std::string& line : run.lines) {
    std::smatch field;
    ASSERT_TRUE(std::regex_match(line, field, kLine)) << line;
    const std::chrono::year_month_day date{std::chrono::year{std::stoi(field[1])},
                                           std::chrono::month{unsigned(std::stoi(field[2]))},
                                           std::chrono::day{unsigned(std::stoi(field[3]))}};
    const int minute = std::stoi(field[5]);
    const int64_t time = UnixSeconds(std::chrono::sys_days{date} + std::chrono::hours{std::stoi(field[4])} +
                                     std::chrono::minutes{minute} + std::chrono::seconds{std::stoi(field[6])});
    EXPECT_TRUE(minute % 15 == 0 && field[6] == "00") << line;
    EXPECT_GE(time, earliest) << line;
    EXPECT_LE(time, latest) << line;
    EXPECT_GT(time, previous) << line;
    previous = time;
  }
}

TEST(StepsLastHourExample, ReadmeShowsItsCodeLineForLine) {
  const std::vector<std::string> readme = ReadLines(KINET_README);
  const auto begin = std::find(readme.begin(), readme.end(), "```cpp");
  ASSERT_NE(begin, readme.end());
  const std::vector<std::string> shown(begin + 1, std::find(begin + 1, readme.end(), "```"));

  // Everything from the first #include on; the opening comment is left out.
  std::vector<std::string> code = ReadLines(KINET_EXAMPLE_SOURCE);
  code.erase(code.begin(), std::find_if(code.begin(), code.end(),
                                        [](const std::string& line) { return line.starts_with("#include"); }));
  ASSERT_FALSE(code.empty());
  EXPECT_THAT(shown, testing::ElementsAreArray(code));
}

}  // namespace
