#pragma once

#include "OMBaseExport.h"

// HungarianAlgorithm: the square assignment problem solved by the Munkres method with starred
// and primed zeros and row and column covers.

#include "Array2D.h"

#include <cstdint>
#include <vector>

namespace HungarianAlgorithm
{
// A cell of the cost matrix: the row, then the column.
struct Location
{
    int32_t row;    // the row index, from 0
    int32_t column; // the column index, from 0
};

// Pairs every row r of the N x N cost matrix, whose element (r, k) is the cost of assigning
// row r to column k, with a distinct column so that the total cost is minimal. On return
// assignment has N entries, entry r being the column of row r, and values holds the reduced
// costs the method ended with rather than the costs passed in. Among optimal assignments of
// equal cost the one chosen follows from the search order: rows, then columns, in increasing
// order.
//
// A matrix whose two extents differ is refused: both arguments are left untouched.
OMBASE_EXPORT void FindAssignments(Array2D<int>& values, std::vector<int>& assignment);
} // namespace HungarianAlgorithm
