// Field-by-field comparison of two dialog descriptions of the stand-in host
// (standin/dialogres.h), control by control, each difference reported with
// the control's place and text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "standin/dialogres.h"

namespace testsupport {

// The scalar fields use EXPECT, so one run reports every difference among them. ASSERT_EQ needs a
// void function and leaves only this one; the caller carries on after a failure.
inline void ExpectSameDialog(const standin::DialogResource& got,
                             const standin::DialogResource& want) {
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ(got.exStyle, want.exStyle);
    EXPECT_EQ(got.menu, want.menu);
    EXPECT_EQ(got.windowClass, want.windowClass);
    EXPECT_EQ(got.caption, want.caption);
    EXPECT_EQ(got.fontName, want.fontName);
    EXPECT_EQ(got.fontSize, want.fontSize);
    // Must hold before the loop, which indexes want.items by the size of got.items.
    ASSERT_EQ(got.items.size(), want.items.size());
    for (size_t i = 0; i < got.items.size(); ++i) {
        const standin::DialogItem& g = got.items[i];
        const standin::DialogItem& w = want.items[i];
        // Controls are paired by position, so two swapped ones show up as differences in both. The
        // label takes the expected text, and the trace lasts for one iteration.
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + w.text + "\"");
        EXPECT_EQ(g.id, w.id);
        EXPECT_EQ(g.windowClass, w.windowClass);
        EXPECT_EQ(g.text, w.text);
        EXPECT_EQ(g.style, w.style);
        EXPECT_EQ(g.exStyle, w.exStyle);
        EXPECT_EQ(g.x, w.x);
        EXPECT_EQ(g.y, w.y);
        EXPECT_EQ(g.width, w.width);
        EXPECT_EQ(g.height, w.height);
    }
}

} // namespace testsupport
