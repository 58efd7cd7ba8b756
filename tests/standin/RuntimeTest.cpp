#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostassert.h"
#include "plugapi.h"
#include "standin/hostruntime.h"
#include "win32.h"

namespace {

class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetLog();
        standin::SetMessageBoxHandler(nullptr);
        standin::SetEcho(false, false);
    }
    // Runs after the test body has returned, when a handler that captured a local by reference,
    // like the one counting into `seen`, would dangle. The table is unregistered even if the test
    // never registered one or already removed it.
    void TearDown() override {
        standin::SetMessageBoxHandler(nullptr);
        standin::UnregisterStringTable(Instance());
    }
    // The address of a static char gives a non-null handle that no other object shares; only its
    // identity matters here.
    static HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(&instanceTag); }
    static char instanceTag;
};
char Runtime::instanceTag;

// Id 2 is present but empty and unknown ids give null; LoadStringA is expected to answer 0 with an
// empty buffer for both.
const char* Strings(UINT id) {
    switch (id) {
    case 1:
        return "Vorlan Model";
    case 2:
        return "";
    default:
        return nullptr;
    }
}

TEST_F(Runtime, MessageBoxIsRecordedAndAnsweredByTheHandler) {
    EXPECT_EQ(MessageBoxA(GetActiveWindow(), "Export Complete", "Info", MB_OK), IDOK);
    int seen = 0;
    standin::SetMessageBoxHandler([&seen](const standin::MessageRecord& r) {
        ++seen;
        EXPECT_EQ(r.caption, "Error");
        // A value other than IDOK, so the check below proves that the handler's answer is passed
        // through and not the default one.
        return 7;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Error saving model", "Error", MB_OK), 7);
    EXPECT_EQ(seen, 1);

    const auto& messages = standin::Log().messages;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Export Complete");
    EXPECT_EQ(messages[0].caption, "Info");
    EXPECT_EQ(messages[0].type, MB_OK);
    EXPECT_EQ(messages[1].text, "Error saving model");
}

TEST_F(Runtime, DefaultHandlerEchoesCaptionAndTextWhenAsked) {
    standin::SetEcho(true, false);
    ::testing::internal::CaptureStderr();
    MessageBoxA(nullptr, "No skeletons found in scene", "Error", MB_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: No skeletons found in scene\n");
    standin::SetEcho(false, false);
    ::testing::internal::CaptureStderr();
    MessageBoxA(nullptr, "quiet", "Info", MB_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Runtime, ActiveWindowIsOneNonNullHandle) {
    EXPECT_NE(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetActiveWindow(), GetActiveWindow());
}

TEST_F(Runtime, DebugLinesAssertionsAndControlInitsAreRecorded) {
    OutputDebugStringA("bonenode 0x1 (Bip01) added\n");
    assert1(89, "ExpMesh");
    // Only a false condition is recorded: this line and assert1 make the two entries expected
    // below, while the true condition on the next line adds none.
    DbgAssertAt(1 == 2, "Other", 12);
    DbgAssertAt(1 == 1, "Never", 13);
    InitCommonControls();
    InitCustomControls(Instance());
    InitCustomControls(Instance());

    const standin::HostLog& log = standin::Log();
    ASSERT_EQ(log.debugLines.size(), 1u);
    EXPECT_EQ(log.debugLines[0], "bonenode 0x1 (Bip01) added\n");
    ASSERT_EQ(log.asserts.size(), 2u);
    EXPECT_EQ(log.asserts[0].file, "ExpMesh");
    EXPECT_EQ(log.asserts[0].line, 89);
    EXPECT_EQ(log.asserts[1].file, "Other");
    EXPECT_EQ(log.commonControlInits, 1);
    // Repeated calls for one instance are counted each time, not merged.
    EXPECT_EQ(log.customControlInits, 2);

    standin::ResetLog();
    EXPECT_TRUE(standin::Log().debugLines.empty());
    EXPECT_TRUE(standin::Log().asserts.empty());
    EXPECT_EQ(standin::Log().customControlInits, 0);
}

struct LoadCase {
    const char* name;
    bool registered;
    UINT id;
    // Counts the terminator, unlike expectedCount.
    int bufferMax;
    int expectedCount;
    const char* expectedText; // null: the buffer must be untouched
};

class LoadString : public Runtime, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadString, CopiesAtMostBufferMaxMinusOneCharacters) {
    const LoadCase c = GetParam();
    if (c.registered)
        standin::RegisterStringTable(Instance(), Strings);
    char buffer[32];
    // The filler tells an untouched buffer from one that received an empty string. The array must
    // hold the largest bufferMax in the table, 32.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(LoadStringA(Instance(), c.id, buffer, c.bufferMax), c.expectedCount);
    if (c.expectedText != nullptr)
        EXPECT_STREQ(buffer, c.expectedText);
    else
        EXPECT_EQ(buffer[0], '#');
}

// "Vorlan Model" has 12 characters, so 13 is the smallest size that holds it whole; 7 leaves room
// for 6, "Vorlan", and 1 only for the terminator. Zero and negative sizes write nothing.
INSTANTIATE_TEST_SUITE_P(Cases, LoadString,
                         ::testing::Values(LoadCase{"whole", true, 1, 32, 12, "Vorlan Model"},
                                           LoadCase{"exact_fit", true, 1, 13, 12, "Vorlan Model"},
                                           LoadCase{"cut_short", true, 1, 7, 6, "Vorlan"},
                                           LoadCase{"room_for_zero_only", true, 1, 1, 0, ""},
                                           LoadCase{"no_room", true, 1, 0, 0, nullptr},
                                           LoadCase{"negative_room", true, 1, -5, 0, nullptr},
                                           LoadCase{"empty_string", true, 2, 32, 0, ""},
                                           LoadCase{"missing_id", true, 99, 32, 0, ""},
                                           LoadCase{"unregistered", false, 1, 32, 0, ""}),
                         [](const ::testing::TestParamInfo<LoadCase>& param) {
                             // Becomes part of the test's name, so GoogleTest needs it unique and
                             // made of letters, digits and underscores.
                             return std::string(param.param.name);
                         });

TEST_F(Runtime, StringTablesAreKeptPerInstance) {
    char other;
    standin::RegisterStringTable(Instance(), Strings);
    char buffer[16];
    // Same id, different handle: nothing is found although Instance() has a table.
    EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(&other), 1, buffer, 16), 0);
    EXPECT_EQ(LoadStringA(Instance(), 1, buffer, 16), 12);
    standin::UnregisterStringTable(Instance());
    EXPECT_EQ(LoadStringA(Instance(), 1, buffer, 16), 0);
}

} // namespace
