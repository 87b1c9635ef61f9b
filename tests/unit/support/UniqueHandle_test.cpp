#include "support/UniqueHandle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace tarnik;

namespace {

// What was given back, in order.
std::vector<int> released;

void Record(int handle)
{
    released.push_back(handle);
}

// As a file descriptor: -1 is none, 0 is a handle like any other.
using Owner = UniqueHandle<int, ReleaseWith<Record>, -1>;

class UniqueHandleTest : public testing::Test {
protected:
    void SetUp() override { released.clear(); }
};

TEST_F(UniqueHandleTest, GivesEachHandleBackOnceWhereverItWent)
{
    {
        Owner zero(0);
        Owner moved(std::move(zero));
        EXPECT_FALSE(zero);
        Owner assigned(7);
        assigned = std::move(moved); // 7 goes now, 0 with `assigned`
        EXPECT_EQ(released, std::vector<int>{7});
        assigned.reset(3);           // 0 goes
        Owner given(5);
        EXPECT_EQ(given.release(), 5); // taken over elsewhere: never given back here
        Owner none;
        Owner invalid(-1);
    }
    EXPECT_EQ(released, (std::vector<int>{7, 0, 3}));
}

} // namespace
