#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "verb/core/env.hpp"

namespace vorn::testing {
namespace {

using array::Array;
using verb::Frame;
using verb::FrameStack;
using verb::SlotTable;

SlotTable table_of(std::initializer_list<const char*> names) {
  SlotTable t;
  t.owner = SlotTable::next_owner();
  for (const char* n : names) t.add(n);
  return t;
}

std::int64_t int_in(const Array& a) { return a.data.view<std::int64_t>()[0]; }

// The running frame is the last pushed, through pushes onto new and reused storage, pops down to
// none and pushes again.
TEST(Frames, TheRunningFrameFollowsPushAndPop) {
  const SlotTable a = table_of({"y", "t"});
  const SlotTable b = table_of({"y"});
  FrameStack s;
  EXPECT_TRUE(s.empty());
  Frame& f1 = s.push(&a);
  Frame& f2 = s.push(&b);
  EXPECT_EQ(&s.back(), &f2);
  EXPECT_EQ(s.back().owner(), b.owner);
  s.pop();
  EXPECT_EQ(&s.back(), &f1);
  s.pop();
  EXPECT_TRUE(s.empty());
  s.pop();  // nothing to end
  EXPECT_TRUE(s.empty());
  Frame& g1 = s.push(&b);  // on the storage f1 left
  EXPECT_EQ(&g1, &f1);
  EXPECT_EQ(s.back().owner(), b.owner);
  Frame& g2 = s.push(Frame(&a));
  EXPECT_EQ(&s.back(), &g2);
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.back().slot(0), nullptr);
  EXPECT_EQ(s.back().slot(1), nullptr);
}

// The atom release keeps in the argument's slot stays only for the next call that binds that
// slot first, which writes its own atom there; every other value is gone, and a list is never kept.
TEST(Frames, AKeptAtomStaysOnlyForTheNextFirstBinding) {
  const SlotTable t = table_of({"y", "z"});
  FrameStack s;
  Frame& f = s.push(&t, 0);
  f.set_slot(0, Array::scalar_i64(7));
  f.set_slot(1, Array::scalar_i64(8));
  f.keep_atom(0);
  s.pop();
  Frame& g = s.push(&t, 0);
  EXPECT_EQ(g.slot(1), nullptr);
  g.put_atom(0, {DataKind::I64, 9, 0});
  ASSERT_NE(g.slot(0), nullptr);
  EXPECT_EQ(int_in(*g.slot(0)), 9);
  g.put_atom(0, {DataKind::I64, 10, 0});  // kept as a plain atom by release
  g.keep_atom(0);
  s.pop();
  // A push that binds another slot first finds every slot empty.
  Frame& h = s.push(&t, 1);
  EXPECT_EQ(h.plain_atom(0), nullptr);
  EXPECT_EQ(h.slot(0), nullptr);
  EXPECT_EQ(h.slot(1), nullptr);
  // A list is never kept.
  h.set_slot(0, Array::from_i64({1, 2, 3}));
  h.keep_atom(0);
  s.pop();
  Frame& k = s.push(&t, 1);
  EXPECT_EQ(k.slot(0), nullptr);
}

// A slot holding a plain atom answers it as an array when read as one, by slot or by name; a copy
// taken before the next atom is written keeps its value; binding an array, erasing or releasing
// ends the atom; an array the slot held is let go when an atom takes its place.
TEST(Frames, APlainAtomIsReadAsTheArrayOfItsValue) {
  const SlotTable t = table_of({"y", "z"});
  FrameStack s;
  Frame& f = s.push(&t);
  f.set_slot(0, Array::from_i64({1, 2, 3}));
  f.put_atom(0, {DataKind::I64, 5, 0});
  ASSERT_NE(f.plain_atom(0), nullptr);
  EXPECT_EQ(f.plain_atom(0)->i, 5);
  EXPECT_EQ(f.array_at(0), nullptr);
  const Array copy = *f.slot(0);
  EXPECT_EQ(copy.rank(), 0u);
  EXPECT_EQ(int_in(copy), 5);
  EXPECT_EQ(f.plain_atom(0), nullptr);  // read as an array, it is one now
  ASSERT_NE(f.array_at(0), nullptr);
  f.put_atom(0, {DataKind::I64, 6, 0});
  EXPECT_EQ(int_in(copy), 5);
  const Array* named = f.find("y");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(int_in(*named), 6);
  // Each kind keeps its own: a float, then a boolean, in the same slot.
  f.put_atom(0, {DataKind::F64, 0, 2.5});
  ASSERT_NE(f.slot(0), nullptr);
  EXPECT_EQ(f.slot(0)->kind(), DataKind::F64);
  EXPECT_EQ(f.slot(0)->data.view<double>()[0], 2.5);
  f.put_atom(0, {DataKind::Bool, 1, 0});
  EXPECT_EQ(f.slot(0)->kind(), DataKind::Bool);
  EXPECT_EQ(f.slot(0)->data.view<std::uint8_t>()[0], 1);
  f.put_atom(1, {DataKind::I64, 3, 0});
  f.bind_slot(1, Array::from_i64({4, 5}));
  EXPECT_EQ(f.plain_atom(1), nullptr);
  EXPECT_EQ(f.slot(1)->count(), 2u);
  f.put_atom(1, {DataKind::I64, 3, 0});
  f.erase("z");
  EXPECT_EQ(f.plain_atom(1), nullptr);
  EXPECT_EQ(f.slot(1), nullptr);
  f.put_atom(1, {DataKind::I64, 3, 0});
  s.pop();
  Frame& g = s.push(&t);
  EXPECT_EQ(g.plain_atom(1), nullptr);
  EXPECT_EQ(g.slot(1), nullptr);
}

// Names executed text makes, past the count a short scan suits, are found and then gone with
// their frame.
TEST(Frames, ManyNamesMadeAtRunTimeAreFoundAndReleased) {
  const SlotTable t = table_of({"y"});
  FrameStack s;
  Frame& f = s.push(&t);
  for (int i = 0; i < 40; ++i) f.set("n" + std::to_string(i), Array::scalar_i64(i));
  for (int i = 0; i < 40; ++i) {
    const Array* v = f.find("n" + std::to_string(i));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(int_in(*v), i);
  }
  f.erase("n3");
  EXPECT_EQ(f.find("n3"), nullptr);
  s.pop();
  Frame& g = s.push(&t);
  EXPECT_EQ(g.find("n0"), nullptr);
  EXPECT_EQ(g.find("n39"), nullptr);
}

}  // namespace
}  // namespace vorn::testing
