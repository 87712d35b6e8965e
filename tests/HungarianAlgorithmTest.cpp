/*
 * Tests HungarianAlgorithm::FindAssignments and the Array2D it works on. Helpers copy square
 * row-major matrices into Array2D, run the solver in place, and read back both the assignment
 * (column per row) and the reduced costs it leaves in the array. Results are checked three ways:
 * exact assignments and reduced matrices against StepByStep, totals against a brute-force search
 * over permutations, and assignments against scipy's linear_sum_assignment, run as a Python script
 * through popen. The scipy comparison demands an identical assignment only when the optimum is
 * unique.
 */
#include "HungarianAlgorithm.h"

#include "PeerCheck.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Matrix = std::vector<std::vector<int>>; // [row][column]

// Both extents come from the row count, so m must be square; row r becomes first index r, and an
// empty matrix gives a 0x0 array.
Array2D<int> ToArray(const Matrix& m)
{
    const size_t n = m.size();
    Array2D<int> a(n, n);
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c)
            a(r, c) = m[r][c];
    return a;
}

// The first extent becomes the row count, which inverts ToArray for the square arrays the tests
// produce.
Matrix FromArray(const Array2D<int>& a)
{
    Matrix m(a.GetFirstExtent(), std::vector<int>(a.GetSecondExtent()));
    for (size_t r = 0; r < m.size(); ++r)
        for (size_t c = 0; c < m[r].size(); ++c)
            m[r][c] = a(r, c);
    return m;
}

// FindAssignments overwrites a with reduced costs. The input matrix is untouched, and the reduced
// array is only copied out when asked for.
std::vector<int> Solve(const Matrix& m, Matrix* reduced = nullptr)
{
    Array2D<int> a = ToArray(m);
    std::vector<int> assignment;
    HungarianAlgorithm::FindAssignments(a, assignment);
    if (reduced)
        *reduced = FromArray(a);
    return assignment;
}

// assignment[r] is the column chosen for row r. The sum is kept in long long so that n costs near
// INT_MAX or INT_MIN cannot overflow it.
long long TotalCost(const Matrix& m, const std::vector<int>& assignment)
{
    long long total = 0;
    for (size_t r = 0; r < assignment.size(); ++r)
        total += m[r][size_t(assignment[r])];
    return total;
}

// Taken by value so that sorting leaves the caller's vector alone. A duplicate or out-of-range
// column breaks the sorted 0..n-1 sequence: {2,0,0} sorts to {0,0,2} and fails at i = 1.
bool IsPermutation(std::vector<int> assignment, size_t n)
{
    if (assignment.size() != n)
        return false;
    std::sort(assignment.begin(), assignment.end());
    for (size_t i = 0; i < n; ++i)
        if (assignment[i] != int(i))
            return false;
    return true;
}

// Bounds are inclusive, and entries are drawn in row order, so a fixed seed always reproduces the
// same sequence of matrices.
Matrix RandomMatrix(std::mt19937& rng, size_t n, int low, int high)
{
    std::uniform_int_distribution<int> value(low, high);
    Matrix m(n, std::vector<int>(n));
    for (auto& row : m)
        for (int& v : row)
            v = value(rng);
    return m;
}

// The method as its steps read, on a plain mask matrix and covers, scanning the whole matrix
// at every step. It is slow and obviously faithful; the library's solver must make exactly the
// same choices.
std::vector<int> StepByStep(Matrix& cost)
{
    const size_t n = cost.size();
    std::vector<std::vector<int>> mask(n, std::vector<int>(n, 0)); // 1 star, 2 prime
    std::vector<bool> rowCover(n), colCover(n);
    // Row reduction gives each row at least one zero and keeps every entry non-negative: {7,3,9}
    // becomes {4,0,6}.
    for (auto& row : cost)
    {
        const int minimum = *std::min_element(row.begin(), row.end());
        for (int& v : row)
            v -= minimum;
    }
    // Row-major starring of independent zeros. The covers only mark rows and columns that already
    // hold a star, and are cleared afterwards because step 1 rebuilds them from the stars.
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c)
            if (cost[r][c] == 0 && !rowCover[r] && !colCover[c])
            {
                mask[r][c] = 1;
                rowCover[r] = colCover[c] = true;
            }
    std::fill(rowCover.begin(), rowCover.end(), false);
    std::fill(colCover.begin(), colCover.end(), false);

    for (;;)
    {
        // Step 1.
        size_t covered = 0;
        for (size_t c = 0; c < n; ++c)
            for (size_t r = 0; r < n; ++r)
                if (mask[r][c] == 1)
                    colCover[c] = true;
        for (size_t c = 0; c < n; ++c)
            covered += colCover[c];
        // Each row holds at most one star, so n covered columns means every row has a star and the
        // assignment is complete.
        if (covered >= n)
            break;
        // Steps 2 and 4 until a prime has no star in its row.
        size_t pr = 0, pc = 0;
        for (;;)
        {
            bool found = false;
            // The first uncovered zero in row-major order is taken; this scan order is the
            // tie-break the solver must reproduce.
            for (size_t r = 0; r < n && !found; ++r)
                for (size_t c = 0; c < n && !found; ++c)
                    if (cost[r][c] == 0 && !rowCover[r] && !colCover[c])
                    {
                        pr = r;
                        pc = c;
                        found = true;
                    }
            // With no uncovered zero, every uncovered entry is positive, so the minimum is
            // positive. Adding it to covered rows and subtracting it from uncovered columns lowers
            // doubly uncovered entries, raises doubly covered ones and leaves the rest, so at
            // least one new uncovered zero appears.
            if (!found)
            {
                int minimum = INT_MAX;
                for (size_t r = 0; r < n; ++r)
                    for (size_t c = 0; c < n; ++c)
                        if (!rowCover[r] && !colCover[c])
                            minimum = std::min(minimum, cost[r][c]);
                for (size_t r = 0; r < n; ++r)
                    for (size_t c = 0; c < n; ++c)
                    {
                        if (rowCover[r])
                            cost[r][c] += minimum;
                        if (!colCover[c])
                            cost[r][c] -= minimum;
                    }
                continue;
            }
            // The zero is primed. If its row holds a star, the row is covered and the star's
            // column uncovered, and the search goes on; otherwise the prime starts an augmenting
            // path.
            mask[pr][pc] = 2;
            size_t starColumn = n;
            for (size_t c = 0; c < n; ++c)
                if (mask[pr][c] == 1)
                {
                    starColumn = c;
                    break;
                }
            if (starColumn == n)
                break;
            rowCover[pr] = true;
            colCover[starColumn] = false;
        }
        // Step 3.
        std::vector<std::pair<size_t, size_t>> path = {{pr, pc}};
        for (;;)
        {
            const size_t c = path.back().second;
            size_t starRow = n;
            for (size_t r = 0; r < n; ++r)
                if (mask[r][c] == 1)
                {
                    starRow = r;
                    break;
                }
            if (starRow == n)
                break;
            path.push_back({starRow, c});
            for (size_t k = 0; k < n; ++k)
                if (mask[starRow][k] == 2)
                {
                    path.push_back({starRow, k});
                    break;
                }
        }
        // Flipping the path unstars its stars and stars its primes, adding one star. All primes
        // and covers are then cleared before step 1 runs again.
        for (const auto& p : path)
            mask[p.first][p.second] = mask[p.first][p.second] == 1 ? 0 : 1;
        std::fill(rowCover.begin(), rowCover.end(), false);
        std::fill(colCover.begin(), colCover.end(), false);
        for (auto& row : mask)
            for (int& v : row)
                if (v == 2)
                    v = 0;
    }
    // Each row now holds exactly one star, and its position is the row's column.
    std::vector<int> assignment(n);
    for (size_t r = 0; r < n; ++r)
        assignment[r] = int(std::find(mask[r].begin(), mask[r].end(), 1) - mask[r].begin());
    return assignment;
}

// The smallest total over every permutation, for small matrices.
long long BruteForceOptimum(const Matrix& m)
{
    // Tries all n! orderings, so it is usable only for the small sizes used here (up to 6).
    std::vector<int> p(m.size());
    std::iota(p.begin(), p.end(), 0);
    long long best = LLONG_MAX;
    do
        best = std::min(best, TotalCost(m, p));
    while (std::next_permutation(p.begin(), p.end()));
    return best;
}

// Exit status 0 means python3 imported scipy.optimize; all output is discarded.
bool HaveScipy()
{
    return std::system("/usr/bin/python3 -c 'import scipy.optimize' >/dev/null 2>&1") == 0;
}

// Reads matrices ("n" then n rows) from argv[1]; prints per matrix the optimal total, whether
// the optimum is unique, and scipy's assignment. The optimum is unique when forbidding any pair
// of the optimal assignment raises the total: another optimal assignment would avoid at least
// one of them.
const char* const kScipyScript = R"PY(
import sys
import numpy as np
from scipy.optimize import linear_sum_assignment

tokens = open(sys.argv[1]).read().split()
pos = 0
while pos < len(tokens):
    n = int(tokens[pos]); pos += 1
    m = np.array(tokens[pos:pos + n * n], dtype=np.int64).reshape(n, n); pos += n * n
    rows, cols = linear_sum_assignment(m)
    best = int(m[rows, cols].sum())
    forbidden = float(np.abs(m).max() + 1) * (n + 1)
    unique = True
    for r, c in zip(rows, cols):
        f = m.astype(np.float64)
        f[r, c] = forbidden
        fr, fc = linear_sum_assignment(f)
        if f[fr, fc].sum() == best:
            unique = False
            break
    print(best, 1 if unique else 0, *cols)
)PY";
} // namespace

// Element (x, y) is stored at x + y * firstExtent. Filling with y outer therefore yields 0..5 in
// storage order, and (2,1) sits at 2 + 3 = 5.
TEST(Array2D, FirstIndexVariesFastest)
{
    Array2D<int> a(3, 2);
    EXPECT_EQ(a.GetFirstExtent(), 3u);
    EXPECT_EQ(a.GetSecondExtent(), 2u);
    ASSERT_EQ(a.Data().size(), 6u);
    int v = 0;
    for (uint64_t y = 0; y < 2; ++y)
        for (uint64_t x = 0; x < 3; ++x)
            a(x, y) = v++;
    EXPECT_EQ(a.Data(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(a(2, 1), 5);
    EXPECT_EQ(a.At(1, 1), 4);

    Array2D<unsigned char> filled(2, 2, 7);
    EXPECT_EQ(filled.Data(), (std::vector<unsigned char>(4, 7)));
    filled.Resize(1, 3);
    // Resizing discards the old contents: the 2x2 sevens become three zeros.
    EXPECT_EQ(filled.Data(), (std::vector<unsigned char>(3, 0)));
}

TEST(Array2D, AccessOutsideTheStorageThrows)
{
    Array2D<int> a(3, 2);
    // (0,2) maps to flat index 6 in a six-element store, so it throws.
    EXPECT_THROW(a(0, 2), std::out_of_range);
    EXPECT_THROW(a.At(6, 0), std::out_of_range);
    EXPECT_THROW(a(UINT64_MAX, UINT64_MAX), std::out_of_range);
    // The index is checked against the storage as a whole: (3, 0) is element (0, 1).
    a(0, 1) = 9;
    EXPECT_EQ(a(3, 0), 9);
    const Array2D<int> empty;
    EXPECT_THROW(empty(0, 0), std::out_of_range);
    // Requesting UINT64_MAX * 2 elements must fail with length_error rather than allocating.
    EXPECT_THROW(Array2D<int>(UINT64_MAX, 2), std::length_error);
}

// Expected assignments pin down the solver's tie-breaks, not just optimality. The brute-force
// check confirms that each total is minimal.
TEST(HungarianAlgorithm, SmallCases)
{
    const struct
    {
        Matrix costs;
        std::vector<int> assignment;
    } cases[] = {
        {{}, {}},
        {{{5}}, {0}},
        {{{-5}}, {0}},
        {{{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}, {2, 1, 0}},
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2}},
        {{{4, 4}, {4, 4}}, {0, 1}},
        {{{1, 0}, {0, 1}}, {1, 0}},
        {{{7, 3, 9}, {2, 8, 6}, {5, 4, 1}}, {1, 0, 2}},
        // Rows that want the same column: the second row yields it.
        {{{1, 5, 5}, {1, 9, 9}, {5, 5, 1}}, {1, 0, 2}},
        {{{10, 19, 8, 15}, {10, 18, 7, 17}, {13, 16, 9, 14}, {12, 19, 8, 18}}, {3, 0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        const std::vector<int> got = Solve(c.costs);
        EXPECT_EQ(got, c.assignment);
        if (!c.costs.empty())
        {
            EXPECT_EQ(TotalCost(c.costs, got), BruteForceOptimum(c.costs));
        }
    }
    // Rows {1,2,3},{2,4,6},{3,6,9} take columns 2,1,0: 3 + 4 + 3 = 10.
    EXPECT_EQ(TotalCost({{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}, {2, 1, 0}), 10);
}

// A 2x3 array is not square: neither the assignment nor the costs may change.
TEST(HungarianAlgorithm, RectangularMatrixIsLeftUntouched)
{
    Array2D<int> a(2, 3, 4);
    a(1, 2) = 9;
    const std::vector<int> before = a.Data();
    std::vector<int> assignment = {7, 7, 7, 7, 7};
    HungarianAlgorithm::FindAssignments(a, assignment);
    EXPECT_EQ(assignment, (std::vector<int>{7, 7, 7, 7, 7}));
    EXPECT_EQ(a.Data(), before);
}

TEST(HungarianAlgorithm, EmptyMatrixGivesAnEmptyAssignment)
{
    Array2D<int> a;
    // Pre-filled contents must be cleared by the solver.
    std::vector<int> assignment = {1, 2};
    HungarianAlgorithm::FindAssignments(a, assignment);
    EXPECT_TRUE(assignment.empty());
}

TEST(HungarianAlgorithm, CostsEndReduced)
{
    const Matrix costs = {{1, 2, 3}, {2, 4, 6}, {3, 6, 9}};
    Matrix reduced;
    const std::vector<int> assignment = Solve(costs, &reduced);
    EXPECT_NE(reduced, costs);
    // Reduced costs are never negative and are zero on the assignment.
    for (size_t r = 0; r < 3; ++r)
    {
        EXPECT_EQ(reduced[r][size_t(assignment[r])], 0);
        for (int v : reduced[r])
            EXPECT_GE(v, 0);
    }
    Matrix expected = costs;
    // The reference must end with exactly the same reduced matrix as the solver.
    StepByStep(expected);
    EXPECT_EQ(reduced, expected);
}

TEST(HungarianAlgorithm, MakesTheChoicesOfTheDocumentedSteps)
{
    // Few distinct values give many zeros and many optimal assignments, so every tie-break of
    // the search order shows.
    std::mt19937 rng(20261213);
    const struct
    {
        int low, high;
    } ranges[] = {{0, 0}, {0, 1}, {0, 3}, {-2, 2}, {0, 20}, {-1000, 1000}, {0, 1000000}};
    for (size_t n = 1; n <= 40; ++n)
    {
        for (const auto& range : ranges)
        {
            const Matrix costs = RandomMatrix(rng, n, range.low, range.high);
            Matrix reduced;
            const std::vector<int> got = Solve(costs, &reduced);
            Matrix expectedReduced = costs;
            const std::vector<int> expected = StepByStep(expectedReduced);
            ASSERT_EQ(got, expected) << "n " << n << " values " << range.low << ".." << range.high;
            ASSERT_EQ(reduced, expectedReduced) << "n " << n << " values " << range.low << ".." << range.high;
        }
    }
}

TEST(HungarianAlgorithm, OptimalForCostsAcrossTheWholeIntRange)
{
    // Row reduction of a row holding both INT_MIN and INT_MAX does not fit an int; the solver
    // still finds the optimum, and reduced costs that do not fit are written back as INT_MAX.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    for (size_t n = 1; n <= 6; ++n)
    {
        for (int round = 0; round < 20; ++round)
        {
            Matrix costs(n, std::vector<int>(n));
            for (auto& row : costs)
                for (int& v : row)
                    v = round % 3 == 0 ? (any(rng) < 0 ? INT_MIN : INT_MAX) : any(rng);
            Matrix reduced;
            const std::vector<int> got = Solve(costs, &reduced);
            ASSERT_TRUE(IsPermutation(got, n));
            EXPECT_EQ(TotalCost(costs, got), BruteForceOptimum(costs)) << "n " << n;
            for (size_t r = 0; r < n; ++r)
                EXPECT_EQ(reduced[r][size_t(got[r])], 0);
        }
    }
}

TEST(HungarianAlgorithm, StorageShorterThanTheExtentsThrows)
{
    Array2D<int> a(3, 3, 1);
    // Nine elements are expected but only eight are stored. The solver must throw and leave the
    // assignment as it was.
    a.Data().resize(8);
    std::vector<int> assignment = {5};
    EXPECT_THROW(HungarianAlgorithm::FindAssignments(a, assignment), std::out_of_range);
    EXPECT_EQ(assignment, (std::vector<int>{5}));
}

TEST(HungarianAlgorithm, MatchesScipyOptimum)
{
    if (!HaveScipy())
        OMBASE_PEER_MISSING("python3-scipy is not installed for /usr/bin/python3");

    // Per size, one matrix with values spread wide (optimum almost always unique) and two
    // with few values (many ties), one of them with negative costs.
    std::mt19937 rng(60);
    std::vector<Matrix> matrices;
    for (size_t n = 1; n <= 60; ++n)
    {
        matrices.push_back(RandomMatrix(rng, n, 0, 1000000));
        matrices.push_back(RandomMatrix(rng, n, 0, 5));
        matrices.push_back(RandomMatrix(rng, n, -3, 3));
    }
    TempTree tree;
    std::ostringstream text;
    for (const Matrix& m : matrices)
    {
        // Each matrix is written as its size followed by n*n whitespace-separated values, the
        // format the script reads.
        text << m.size() << "\n";
        for (const auto& row : m)
        {
            for (int v : row)
                text << v << " ";
            text << "\n";
        }
    }
    const std::string input = tree.File("matrices.txt", text.str());
    const std::string script = tree.File("solve.py", kScipyScript);
    const std::string command = "/usr/bin/python3 " + script + " " + input;
    // The script's whole stdout is collected. A non-zero pclose status fails the test and prints
    // that output.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    ASSERT_EQ(::pclose(pipe), 0) << output;

    std::istringstream lines(output);
    size_t uniqueCount = 0, tiedCount = 0;
    for (const Matrix& m : matrices)
    {
        const size_t n = m.size();
        long long best = 0;
        int unique = 0;
        // One output line per matrix, in input order: the optimal total, the uniqueness flag, then
        // n columns.
        ASSERT_TRUE(lines >> best >> unique) << "n " << n;
        std::vector<int> scipyAssignment(n);
        for (int& c : scipyAssignment)
            ASSERT_TRUE(lines >> c);
        const std::vector<int> ours = Solve(m);
        ASSERT_TRUE(IsPermutation(ours, n)) << "n " << n;
        EXPECT_EQ(TotalCost(m, ours), best) << "n " << n;
        // With ties, scipy may pick a different optimal assignment, so only the total is compared
        // there.
        if (unique)
        {
            EXPECT_EQ(ours, scipyAssignment) << "n " << n;
            ++uniqueCount;
        }
        else
        {
            ++tiedCount;
        }
    }
    // Both kinds were seen: the wide matrices have unique optima, the narrow ones ties.
    EXPECT_GT(uniqueCount, 50u);
    EXPECT_GT(tiedCount, 50u);
}
