// Comparisons of points and quaternions for GoogleTest, for any type with
// members x, y, z (points, vectors) or x, y, z, w (quaternions): the
// module's, the host's, the reader's, or a test's own double types.
//
//     EXPECT_POINT_NEAR(expected, actual, 1e-5f) << "the prop's position";
//     EXPECT_QUAT_NEAR(expected, actual, 1e-6f);      // component by component
//     EXPECT_SAME_ROTATION(expected, actual, 1e-5f);  // q and -q are one rotation
//     EXPECT_MATRIX_ROWS_NEAR(expected, actual, 1e-5f); // host matrices, GetRow(0..3)
//
// A failure names both expressions and prints both values and the largest
// difference, at the line of the call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace testsupport {

namespace detail {

template <typename P> std::string PointText(const P& p) {
    std::ostringstream s;
    s.precision(9);
    s << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return s.str();
}

template <typename Q> std::string QuatText(const Q& q) {
    std::ostringstream s;
    s.precision(9);
    s << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
    return s.str();
}

// The largest component difference of a and sign x b; NaN when any is NaN.
template <typename A, typename B> double QuatDiff(const A& a, const B& b, double sign) {
    const double d[4] = {
        std::fabs(double(a.x) - sign * double(b.x)), std::fabs(double(a.y) - sign * double(b.y)),
        std::fabs(double(a.z) - sign * double(b.z)), std::fabs(double(a.w) - sign * double(b.w))};
    double worst = 0.0;
    for (double v : d) {
        if (!(v <= worst))
            worst = v; // NaN wins
    }
    return worst;
}

} // namespace detail

// Predicate formatters for EXPECT_PRED_FORMAT3.
template <typename A, typename B, typename T>
::testing::AssertionResult PointsNear(const char* expectedExpr, const char* actualExpr,
                                      const char* tolExpr, const A& expected, const B& actual,
                                      T tolerance) {
    const double d[3] = {std::fabs(double(expected.x) - double(actual.x)),
                         std::fabs(double(expected.y) - double(actual.y)),
                         std::fabs(double(expected.z) - double(actual.z))};
    const double tol = double(tolerance);
    if (d[0] <= tol && d[1] <= tol && d[2] <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualExpr << " is " << detail::PointText(actual) << ", expected " << expectedExpr
           << " = " << detail::PointText(expected) << "; the largest difference "
           << std::max({d[0], d[1], d[2]}) << " exceeds " << tolExpr << " = " << tol;
}

template <typename A, typename B, typename T>
::testing::AssertionResult QuatsNear(const char* expectedExpr, const char* actualExpr,
                                     const char* tolExpr, const A& expected, const B& actual,
                                     T tolerance) {
    const double worst = detail::QuatDiff(expected, actual, 1.0);
    if (worst <= double(tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualExpr << " is " << detail::QuatText(actual) << ", expected " << expectedExpr
           << " = " << detail::QuatText(expected) << "; the largest difference " << worst
           << " exceeds " << tolExpr << " = " << double(tolerance);
}

// q and -q turn every vector alike.
template <typename A, typename B, typename T>
::testing::AssertionResult SameRotation(const char* expectedExpr, const char* actualExpr,
                                        const char* tolExpr, const A& expected, const B& actual,
                                        T tolerance) {
    const double dot =
        double(expected.x) * double(actual.x) + double(expected.y) * double(actual.y) +
        double(expected.z) * double(actual.z) + double(expected.w) * double(actual.w);
    const double worst = detail::QuatDiff(expected, actual, dot < 0 ? -1.0 : 1.0);
    if (worst <= double(tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualExpr << " is " << detail::QuatText(actual) << ", expected the rotation of "
           << expectedExpr << " = " << detail::QuatText(expected) << " (either sign); the largest "
           << "difference " << worst << " exceeds " << tolExpr << " = " << double(tolerance);
}

// Host-style 4 x 3 matrices (rows through GetRow(0..3), the last the
// translation), row by row.
template <typename A, typename B, typename T>
::testing::AssertionResult MatrixRowsNear(const char* expectedExpr, const char* actualExpr,
                                          const char* tolExpr, const A& expected, const B& actual,
                                          T tolerance) {
    for (int r = 0; r < 4; ++r) {
        ::testing::AssertionResult row = PointsNear(
            expectedExpr, actualExpr, tolExpr, expected.GetRow(r), actual.GetRow(r), tolerance);
        if (!row)
            return ::testing::AssertionFailure() << "row " << r << ": " << row.message();
    }
    return ::testing::AssertionSuccess();
}

} // namespace testsupport

#define EXPECT_MATRIX_ROWS_NEAR(expected, actual, tolerance)                                       \
    EXPECT_PRED_FORMAT3(::testsupport::MatrixRowsNear, expected, actual, tolerance)
#define EXPECT_POINT_NEAR(expected, actual, tolerance)                                             \
    EXPECT_PRED_FORMAT3(::testsupport::PointsNear, expected, actual, tolerance)
#define ASSERT_POINT_NEAR(expected, actual, tolerance)                                             \
    ASSERT_PRED_FORMAT3(::testsupport::PointsNear, expected, actual, tolerance)
#define EXPECT_QUAT_NEAR(expected, actual, tolerance)                                              \
    EXPECT_PRED_FORMAT3(::testsupport::QuatsNear, expected, actual, tolerance)
#define EXPECT_SAME_ROTATION(expected, actual, tolerance)                                          \
    EXPECT_PRED_FORMAT3(::testsupport::SameRotation, expected, actual, tolerance)
