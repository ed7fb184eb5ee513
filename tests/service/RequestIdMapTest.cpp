#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>

#include "service/RequestIdMap.h"

namespace Orvel::Kinet {
namespace {

using Map = RequestIdMap<std::shared_ptr<int>>;

std::map<uint16_t, int> Contents(const Map& map) {
  std::map<uint16_t, int> contents;
  map.ForEach([&](uint16_t id, const std::shared_ptr<int>& value) {
    EXPECT_TRUE(contents.emplace(id, value ? *value : -1).second) << "id " << id << " twice";
  });
  return contents;
}

// Entries held in the map and entries beyond them behave alike: filed,
// found, replaced and taken, slots freed and used again.
TEST(RequestIdMapTest, InlineAndOverflowEntriesBehaveAlike) {
  Map map;
  for (uint16_t id = 1; id <= 5; ++id) map[id] = std::make_shared<int>(id * 10);
  EXPECT_EQ(map.Size(), 5u);
  EXPECT_EQ(Contents(map), (std::map<uint16_t, int>{{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));

  EXPECT_EQ(*map.Take(1), 10);  // held in the map
  EXPECT_EQ(*map.Take(4), 40);  // beyond it
  EXPECT_EQ(map.Take(4), nullptr);
  EXPECT_FALSE(map.Contains(1));
  EXPECT_EQ(map.Find(4), nullptr);

  map[6] = std::make_shared<int>(60);  // takes the freed slot
  map[3] = std::make_shared<int>(33);  // replaces, wherever it is
  EXPECT_EQ(map.Size(), 4u);
  EXPECT_EQ(Contents(map), (std::map<uint16_t, int>{{2, 20}, {3, 33}, {5, 50}, {6, 60}}));
  EXPECT_EQ(**map.Find(6), 60);
}

// Random operations over a few ids, against std::map.
TEST(RequestIdMapTest, AgreesWithAnOrderedMapOverRandomOperations) {
  Map map;
  std::map<uint16_t, int> model;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const auto id = static_cast<uint16_t>(random() % 8);
    switch (random() % 3) {
      case 0:
        map[id] = std::make_shared<int>(step);
        model[id] = step;
        break;
      case 1: {
        std::shared_ptr<int> taken = map.Take(id);
        auto it = model.find(id);
        ASSERT_EQ(taken != nullptr, it != model.end()) << "step " << step;
        if (taken) {
          ASSERT_EQ(*taken, it->second);
          model.erase(it);
        }
        break;
      }
      default:
        ASSERT_EQ(map.Contains(id), model.contains(id)) << "step " << step;
    }
    ASSERT_EQ(map.Size(), model.size());
  }
  EXPECT_EQ(Contents(map), model);
}

}  // namespace
}  // namespace Orvel::Kinet
