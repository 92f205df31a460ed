// foo on its own, and main run to its end, both from the program's own source.
#include <climits>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

void foo(int* tab, int n);
int program_main();

namespace {

struct Case {
    std::string name;
    std::vector<int> table;
    std::size_t start; // where the run begins in the table
    int n;
    std::vector<int> expected;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class Tripling : public testing::TestWithParam<Case> {};

TEST_P(Tripling, ChangesTheRunAndNothingElse)
{
    Case c = GetParam();
    foo(c.table.data() + c.start, c.n);
    EXPECT_EQ(c.table, c.expected);
}

// The expectations are worked out by hand; the wrapped ones modulo 2^32.
INSTANTIATE_TEST_SUITE_P(Cases, Tripling, testing::Values(
    Case{"zero_count", {1, -3, 2}, 0, 0, {1, -3, 2}},
    Case{"negative_count", {1, -3, 2}, 0, -1, {1, -3, 2}},
    Case{"most_negative_count", {1, -3, 2}, 0, INT_MIN, {1, -3, 2}},
    Case{"one_element", {1, -3, 2}, 0, 1, {3, -3, 2}},
    Case{"signs_kept_and_zero_stays", {1, -3, 2, 0, -1}, 0, 5, {3, -9, 6, 0, -3}},
    Case{"elements_behind_the_run", {1, -3, 2, 2, 9, 8}, 0, 3, {3, -9, 6, 2, 9, 8}},
    Case{"elements_before_the_run", {5, 7, 1, -1, 4}, 2, 2, {5, 7, 3, -3, 4}},
    Case{"wraps_above_int_max", {INT_MAX, 715827883}, 0, 2, {2147483645, -2147483647}},
    Case{"wraps_below_int_min", {INT_MIN, -715827883}, 0, 2, {INT_MIN, 2147483647}},
    Case{"largest_triples_that_fit", {715827882, -715827882}, 0, 2, {2147483646, -2147483646}}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(Tripling, ReadsNothingWhenTheCountIsNotPositive)
{
    foo(nullptr, 0);
    foo(nullptr, -7);
}

TEST(Program, MainReturnsZero) { EXPECT_EQ(program_main(), 0); }

} // namespace
