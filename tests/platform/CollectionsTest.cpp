/*
 * Checks the observable Vector and Map. Each mutation raises one change event carrying its kind
 * and the index or key it touched, and removing the handler's token stops the events. Out-of-range
 * indices and missing keys fail with kBoundsError; a view from GetView keeps the contents it had,
 * and iterators and IndexOf walk the items in order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Collections.h"

namespace platform {
namespace {

// One recorded VectorChanged event; the defaulted == lets EXPECT_EQ compare two records.
struct Change {
  CollectionChange kind;
  uint32_t index;
  friend bool operator==(const Change&, const Change&) = default;
};

HResult CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const HResultError& error) {
    return error.Code();
  }
  return hresult::kOk;
}

TEST(VectorTest, EveryChangeRaisesVectorChangedWithItsIndex) {
  auto vector = std::make_shared<Vector<int>>();
  Ref<IObservableVector<int>> observable = vector;
  std::vector<Change> changes;
  EventRegistrationToken token =
      observable->VectorChanged([&](const Ref<IObservableVector<int>>& sender, CollectionChange kind, uint32_t index) {
        EXPECT_EQ(sender, observable);
        changes.push_back({kind, index});
      });

  // Contents after each step: [1], [1,3], [1,2,3], [10,2,3], [10,3], [10], [7,8,9]; RemoveAtEnd
  // reports index 1, the one the last element had, and ReplaceAll a single Reset at 0.
  const std::vector<std::pair<std::function<void()>, Change>> steps = {
      {[&] { vector->Append(1); }, {CollectionChange::ItemInserted, 0}},
      {[&] { vector->Append(3); }, {CollectionChange::ItemInserted, 1}},
      {[&] { vector->InsertAt(1, 2); }, {CollectionChange::ItemInserted, 1}},
      {[&] { vector->SetAt(0, 10); }, {CollectionChange::ItemChanged, 0}},
      {[&] { vector->RemoveAt(1); }, {CollectionChange::ItemRemoved, 1}},
      {[&] { vector->RemoveAtEnd(); }, {CollectionChange::ItemRemoved, 1}},
      {[&] {
         vector->ReplaceAll(std::vector<int>{7, 8, 9});
       },
       {CollectionChange::Reset, 0}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].first();
    // Exactly one event per step; ASSERT stops the loop before changes.back() could read a missing
    // entry.
    ASSERT_EQ(changes.size(), i + 1);
    EXPECT_EQ(changes.back(), steps[i].second) << "step " << i;
  }
  EXPECT_EQ(ToStdVector<int>(vector), (std::vector<int>{7, 8, 9}));

  // Passing the token back to VectorChanged removes the handler, so Clear below adds no event.
  observable->VectorChanged(token);
  vector->Clear();
  EXPECT_EQ(changes.size(), steps.size());
  EXPECT_EQ(vector->Size(), 0u);
}

TEST(VectorTest, OutOfRangeAccessFailsWithBoundsAndChangesNothing) {
  auto vector = std::make_shared<Vector<int>>(std::vector<int>{1, 2});
  EXPECT_EQ(CodeOf([&] { vector->GetAt(2); }), kBoundsError);
  EXPECT_EQ(CodeOf([&] { vector->SetAt(2, 0); }), kBoundsError);
  // InsertAt fails at index 3 on a two-element vector.
  EXPECT_EQ(CodeOf([&] { vector->InsertAt(3, 0); }), kBoundsError);
  EXPECT_EQ(CodeOf([&] { vector->RemoveAt(2); }), kBoundsError);
  std::array<int, 2> out{};
  EXPECT_EQ(CodeOf([&] { vector->GetMany(3, out); }), kBoundsError);
  // GetMany starting at the size copies nothing and returns 0; starting at 1 it copies the one
  // remaining element, 2.
  EXPECT_EQ(vector->GetMany(2, out), 0u);
  EXPECT_EQ(vector->GetMany(1, out), 1u);
  EXPECT_EQ(out[0], 2);
  vector->Clear();
  // Removing from the end of an empty vector is out of range too.
  EXPECT_EQ(CodeOf([&] { vector->RemoveAtEnd(); }), kBoundsError);
}

TEST(VectorTest, IteratorsWalkInOrderAndViewsAreSnapshots) {
  auto vector = std::make_shared<Vector<std::string>>(std::vector<std::string>{"a", "b", "c"});
  // The view is taken before "d" is appended, and it still shows only "abc".
  Ref<IVectorView<std::string>> view = vector->GetView();
  vector->Append("d");

  std::string walked;
  for (auto it = view->First(); it->HasCurrent(); it->MoveNext()) walked += it->Current();
  EXPECT_EQ(walked, "abc");
  auto it = vector->First();
  // Four MoveNext calls pass all four items, leaving the iterator at the end, where MoveNext keeps
  // returning false.
  for (int i = 0; i < 4; ++i) it->MoveNext();
  EXPECT_FALSE(it->HasCurrent());
  EXPECT_FALSE(it->MoveNext());

  uint32_t index = 99;
  EXPECT_TRUE(vector->IndexOf("c", index));
  EXPECT_EQ(index, 2u);
  EXPECT_FALSE(view->IndexOf("d", index));
  // A miss returns false and resets index to 0.
  EXPECT_EQ(index, 0u);
}

TEST(MapTest, InsertReplaceAndRemoveRaiseMapChanged) {
  auto map = std::make_shared<Map<int, bool>>();
  std::vector<std::pair<CollectionChange, int>> changes;
  map->MapChanged([&](const Ref<IObservableMap<int, bool>>&, CollectionChange kind, const int& key) {
    changes.emplace_back(kind, key);
  });
  // Insert returns false for a new key and true when it replaced a value.
  EXPECT_FALSE(map->Insert(1, true));
  EXPECT_TRUE(map->Insert(1, false));  // replaced
  EXPECT_FALSE(map->Lookup(1));
  EXPECT_TRUE(map->HasKey(1));
  // Lookup and Remove of a missing key fail with kBoundsError and raise no event, as the three
  // expected events show.
  EXPECT_EQ(CodeOf([&] { map->Lookup(2); }), kBoundsError);
  EXPECT_EQ(CodeOf([&] { map->Remove(2); }), kBoundsError);
  map->Remove(1);
  EXPECT_EQ(map->Size(), 0u);
  const std::vector<std::pair<CollectionChange, int>> expected = {
      {CollectionChange::ItemInserted, 1}, {CollectionChange::ItemChanged, 1}, {CollectionChange::ItemRemoved, 1}};
  EXPECT_EQ(changes, expected);
}

}  // namespace
}  // namespace platform
