#include "HungarianAlgorithm.h"

#include <algorithm>
#include <climits>

namespace HungarianAlgorithm
{
namespace
{
// One run of the method over an N x N matrix.
//
// The steps are those of the textbook method and make the same choices (the first uncovered
// zero in row order, then column order; the star of a column; the prime of a row), but the
// bookkeeping keeps each step from scanning the whole matrix:
// - A cost is held as base(r, c) + rowAdd[r] - colSub[c]. Step 4 adds its minimum to rowAdd
//   of the covered rows and to colSub of the uncovered columns instead of touching every
//   element; the matrix is written back once at the end.
// - The mask is held as the star of each row, the star of each column and the prime of each
//   row: a row or column never holds two stars, and a row never two primes (a primed row is
//   either covered at once or ends the search).
// - Within one search for an augmenting path, covered columns only ever become uncovered and
//   uncovered rows only ever become covered, and step 4 lowers every uncovered element by the
//   same amount. So slack[r], the smallest cost of uncovered row r over the uncovered columns,
//   stays exact when it is updated as columns are uncovered and lowered in step 4, and so does
//   the first uncovered column where it is reached. A row has an uncovered zero exactly when
//   its slack is zero, that column is then its first uncovered zero, and the smallest
//   uncovered cost is the smallest slack.
// The costs are kept in 64 bits, so reductions of any int costs cannot overflow; the reduced
// costs written back are clamped to the int range.
class Solver
{
public:
    explicit Solver(Array2D<int>& values)
        : m_Values(values), m_N(int32_t(values.GetFirstExtent())), m_BaseByColumn(size_t(m_N) * m_N),
          m_RowAdd(m_N, 0), m_ColSub(m_N, 0), m_StarInRow(m_N, -1), m_StarInColumn(m_N, -1),
          m_PrimeInRow(m_N, -1), m_RowCover(m_N, 0), m_ColumnCover(m_N, 0), m_Slack(m_N, 0),
          m_SlackColumn(m_N, 0)
    {
        m_Path.reserve(2 * size_t(m_N) + 1);
    }

    void Run(std::vector<int>& assignment)
    {
        Prepare();
        int step = 1;
        while (step != 0)
        {
            switch (step)
            {
            case 1:
                step = RunStep1();
                break;
            case 2:
                step = RunStep2();
                break;
            case 3:
                step = RunStep3();
                break;
            default:
                step = RunStep4();
                break;
            }
        }
        WriteBack();
        assignment.assign(size_t(m_N), 0);
        for (int32_t r = 0; r < m_N; ++r)
            assignment[size_t(r)] = m_StarInRow[size_t(r)];
    }

private:
    int64_t Cost(int32_t r, int32_t c) const
    {
        return m_BaseByColumn[size_t(c) * m_N + r] + m_RowAdd[size_t(r)] - m_ColSub[size_t(c)];
    }

    void Star(int32_t r, int32_t c)
    {
        m_StarInRow[size_t(r)] = c;
        m_StarInColumn[size_t(c)] = r;
    }

    // Row reduction (no column reduction), then the initial stars: each zero whose row and
    // column hold no star yet, rows then columns in increasing order. The matrix is walked
    // column by column, the order of its storage.
    void Prepare()
    {
        const size_t n = size_t(m_N);
        const Array2D<int>& values = m_Values;
        std::vector<int64_t> minimum(n, INT_MAX);
        for (size_t c = 0; c < n; ++c)
            for (size_t r = 0; r < n; ++r)
                minimum[r] = std::min<int64_t>(minimum[r], values.At(r, c));
        // The zeros of each row in increasing column order, gathered column by column.
        std::vector<size_t> zerosBefore(n + 1, 0);
        for (size_t c = 0; c < n; ++c)
            for (size_t r = 0; r < n; ++r)
            {
                const int64_t v = int64_t(values.At(r, c)) - minimum[r];
                m_BaseByColumn[c * n + r] = v;
                zerosBefore[r + 1] += v == 0;
            }
        for (size_t r = 0; r < n; ++r)
            zerosBefore[r + 1] += zerosBefore[r];
        std::vector<int32_t> zeros(zerosBefore[n]);
        std::vector<size_t> next(zerosBefore.begin(), zerosBefore.end() - 1);
        for (size_t c = 0; c < n; ++c)
            for (size_t r = 0; r < n; ++r)
                if (m_BaseByColumn[c * n + r] == 0)
                    zeros[next[r]++] = int32_t(c);
        for (size_t r = 0; r < n; ++r)
            for (size_t i = zerosBefore[r]; i < zerosBefore[r + 1]; ++i)
                if (m_StarInColumn[size_t(zeros[i])] < 0)
                {
                    Star(int32_t(r), zeros[i]);
                    break;
                }
    }

    // Covers every column holding a star; done when all are covered.
    int RunStep1()
    {
        int32_t covered = 0;
        for (int32_t c = 0; c < m_N; ++c)
        {
            m_ColumnCover[size_t(c)] = m_StarInColumn[size_t(c)] >= 0;
            covered += m_ColumnCover[size_t(c)];
        }
        if (covered >= m_N)
            return 0;
        InitSlack();
        return 2;
    }

    // Primes uncovered zeros until one has no star in its row.
    int RunStep2()
    {
        for (;;)
        {
            const Location z = FindZero();
            if (z.row < 0)
                return 4;
            m_PrimeInRow[size_t(z.row)] = z.column;
            const int32_t starColumn = FindStarInRow(z.row);
            if (starColumn < 0)
            {
                m_Path.clear();
                m_Path.push_back(z);
                return 3;
            }
            m_RowCover[size_t(z.row)] = 1;
            m_ColumnCover[size_t(starColumn)] = 0;
            UncoverColumnSlack(starColumn);
        }
    }

    // Augments along the alternating path of primes and stars that starts at the last prime.
    int RunStep3()
    {
        for (;;)
        {
            const int32_t column = m_Path.back().column;
            const int32_t starRow = FindStarInColumn(column);
            if (starRow < 0)
                break;
            m_Path.push_back({starRow, column});
            m_Path.push_back({starRow, FindPrimeInRow(starRow)});
        }
        ConvertPath();
        ClearCovers();
        ClearPrimes();
        return 1;
    }

    // Adds the smallest uncovered cost to every covered row and subtracts it from every
    // uncovered column.
    int RunStep4()
    {
        const int64_t minimum = FindMinimum();
        for (int32_t r = 0; r < m_N; ++r)
        {
            if (m_RowCover[size_t(r)])
                m_RowAdd[size_t(r)] += minimum;
            else
                m_Slack[size_t(r)] -= minimum;
        }
        for (int32_t c = 0; c < m_N; ++c)
            if (!m_ColumnCover[size_t(c)])
                m_ColSub[size_t(c)] += minimum;
        return 2;
    }

    // The first zero whose row and column are both uncovered, rows then columns in increasing
    // order; row -1 when there is none.
    Location FindZero() const
    {
        for (int32_t r = 0; r < m_N; ++r)
            if (!m_RowCover[size_t(r)] && m_Slack[size_t(r)] == 0)
                return {r, m_SlackColumn[size_t(r)]};
        return {-1, -1};
    }

    int32_t FindStarInRow(int32_t r) const { return m_StarInRow[size_t(r)]; }
    int32_t FindStarInColumn(int32_t c) const { return m_StarInColumn[size_t(c)]; }
    int32_t FindPrimeInRow(int32_t r) const { return m_PrimeInRow[size_t(r)]; }

    // Along the path every star loses its star and every prime becomes a star. The path
    // alternates prime, star, prime, ..., ending with a prime.
    void ConvertPath()
    {
        for (size_t i = 1; i < m_Path.size(); i += 2)
        {
            m_StarInRow[size_t(m_Path[i].row)] = -1;
            m_StarInColumn[size_t(m_Path[i].column)] = -1;
        }
        for (size_t i = 0; i < m_Path.size(); i += 2)
            Star(m_Path[i].row, m_Path[i].column);
    }

    void ClearCovers()
    {
        std::fill(m_RowCover.begin(), m_RowCover.end(), 0);
        std::fill(m_ColumnCover.begin(), m_ColumnCover.end(), 0);
    }

    void ClearPrimes() { std::fill(m_PrimeInRow.begin(), m_PrimeInRow.end(), -1); }

    // The smallest cost among elements whose row and column are both uncovered.
    int64_t FindMinimum() const
    {
        int64_t minimum = INT64_MAX;
        for (int32_t r = 0; r < m_N; ++r)
            if (!m_RowCover[size_t(r)])
                minimum = std::min(minimum, m_Slack[size_t(r)]);
        return minimum;
    }

    // The slack of every row over the columns that step 1 left uncovered.
    void InitSlack()
    {
        std::fill(m_Slack.begin(), m_Slack.end(), INT64_MAX);
        std::fill(m_SlackColumn.begin(), m_SlackColumn.end(), m_N);
        for (int32_t c = 0; c < m_N; ++c)
            if (!m_ColumnCover[size_t(c)])
                UncoverColumnSlack(c);
    }

    // Column c has become uncovered: its costs now count towards the slack of uncovered rows.
    void UncoverColumnSlack(int32_t c)
    {
        const int64_t* column = &m_BaseByColumn[size_t(c) * m_N];
        const int64_t sub = m_ColSub[size_t(c)];
        for (int32_t r = 0; r < m_N; ++r)
        {
            if (m_RowCover[size_t(r)])
                continue;
            const int64_t v = column[r] + m_RowAdd[size_t(r)] - sub;
            if (v < m_Slack[size_t(r)] || (v == m_Slack[size_t(r)] && c < m_SlackColumn[size_t(r)]))
            {
                m_Slack[size_t(r)] = v;
                m_SlackColumn[size_t(r)] = c;
            }
        }
    }

    void WriteBack()
    {
        const size_t n = size_t(m_N);
        for (size_t c = 0; c < n; ++c)
            for (size_t r = 0; r < n; ++r)
                m_Values.At(r, c) = int(std::min<int64_t>(Cost(int32_t(r), int32_t(c)), INT_MAX));
    }

    Array2D<int>& m_Values;
    const int32_t m_N;
    std::vector<int64_t> m_BaseByColumn; // the row-reduced costs: (r, c) at c * N + r
    std::vector<int64_t> m_RowAdd;
    std::vector<int64_t> m_ColSub;
    std::vector<int32_t> m_StarInRow; // column of the star in each row, -1 for none
    std::vector<int32_t> m_StarInColumn;
    std::vector<int32_t> m_PrimeInRow;
    std::vector<char> m_RowCover;
    std::vector<char> m_ColumnCover;
    std::vector<int64_t> m_Slack;
    std::vector<int32_t> m_SlackColumn; // the first uncovered column where the slack is reached
    std::vector<Location> m_Path;
};
} // namespace

void FindAssignments(Array2D<int>& values, std::vector<int>& assignment)
{
    if (values.GetFirstExtent() != values.GetSecondExtent())
        return;
    // More rows than an int column number can name cannot be assigned; such a matrix would
    // not fit in memory anyway.
    if (values.GetFirstExtent() > uint64_t(INT32_MAX))
        return;
    // Storage shorter than the extents say throws std::out_of_range, as every element access
    // does, before anything is allocated for it.
    if (values.GetFirstExtent() > 0)
        values.At(values.GetFirstExtent() - 1, values.GetSecondExtent() - 1);
    Solver solver(values);
    solver.Run(assignment);
}
} // namespace HungarianAlgorithm
