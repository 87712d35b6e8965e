/*
 * Exercises fastdelegate::FastDelegate: an empty delegate, binding to an object and member,
 * copying, comparing and clearing, and binding const members, virtual members through a base
 * pointer and free functions.
 */
#include "FastDelegate.h"

#include <gtest/gtest.h>

namespace
{
struct Counter
{
    int total = 0;
    void Add(int n) { total += n; }
    int Twice(int n) const { return 2 * n + total; }
};

struct Base
{
    virtual ~Base() = default;
    virtual int Id() { return 1; }
};
struct Derived : Base
{
    int Id() override { return 2; }
};

int Square(int n)
{
    return n * n;
}
} // namespace

TEST(FastDelegate, EmptyBoundCopiedAndCompared)
{
    fastdelegate::FastDelegate<void(int)> empty;
    EXPECT_TRUE(empty.empty());
    empty(5); // calling an empty delegate is harmless

    Counter a, b;
    fastdelegate::FastDelegate<void(int)> toA(&a, &Counter::Add);
    // The copy is bound to the same object, so calls through either add to a.total: 3 + 4 = 7.
    auto copy = toA;
    copy(3);
    toA(4);
    EXPECT_EQ(a.total, 7);
    EXPECT_TRUE(copy == toA);
    EXPECT_FALSE(toA == fastdelegate::MakeDelegate(&b, &Counter::Add));

    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_FALSE(toA.empty());
}

TEST(FastDelegate, ConstMembersVirtualsAndFunctions)
{
    const Counter c{10};
    auto twice = fastdelegate::MakeDelegate(&c, &Counter::Twice);
    // Twice with total 10: 2 * 4 + 10 = 18.
    EXPECT_EQ(twice(4), 18);

    Derived d;
    // Bound through Base* to Base::Id, the call still dispatches virtually to Derived::Id.
    fastdelegate::FastDelegate<int()> id(static_cast<Base*>(&d), &Base::Id);
    EXPECT_EQ(id(), 2);

    fastdelegate::FastDelegate<int(int)> square(&Square);
    EXPECT_EQ(square(7), 49);
}
