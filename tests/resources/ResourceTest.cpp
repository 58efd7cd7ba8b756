// The module's string access and the tables generated from vgfexp.rc.
#include <gtest/gtest.h>

#include <string>

#include "vgfexp/Resource.h"
#include "vgfexp/ResourceData.h"

namespace {

// The address of a static array element serves as a handle: not null, different for each n and the
// same on every call with that n. n must stay within 0 to 3.
HINSTANCE FakeInstance(int n) {
    static char instances[4];
    return reinterpret_cast<HINSTANCE>(&instances[n]);
}

// As the entry point leaves things, under a handle of the test's own.
class ModuleStrings : public ::testing::Test {
protected:
    // Both calls are needed and must use the same handle: the first ties the string table to it,
    // the second stores the handle under which LoadResString asks.
    void SetUp() override {
        AttachStringResources(FakeInstance(0));
        SetModuleInstance(FakeInstance(0));
    }
    // Only the stored handle is reset. The table stays attached until the next SetUp attaches it
    // again.
    void TearDown() override { SetModuleInstance(nullptr); }
};

TEST_F(ModuleStrings, NullBeforeTheInstanceHandleIsStored) {
    // The table is still attached from SetUp, so the null results below come from the missing
    // handle alone.
    SetModuleInstance(nullptr);
    EXPECT_EQ(LoadResString(IDS_LIBDESCRIPTION), nullptr);
    EXPECT_EQ(LoadResString(IDS_CLASS_NAME), nullptr);
}

TEST_F(ModuleStrings, TheStringTable) {
    // Some texts occur under two ids, such as "Prop Point" under 10 and 11, so a lookup has to go
    // by id.
    const struct {
        UINT id;
        const char* text;
    } table[] = {
        {1, "Vorlan Export Tools"},   {2, "Exporters"},    {6, "VAKExp"},       {8, "VNProp"},
        {10, "Prop Point"},           {11, "Prop Point"},  {18, "Parameters"},  {19, "Size"},
        {20, "Center Marker"},        {21, "Axis Tripod"}, {22, "Cross"},       {23, "Box"},
        {24, "Constant Screen Size"}, {25, "VNProp"},      {26, "Draw On Top"},
    };
    for (const auto& entry : table) {
        // The text is compared before the next turn of the loop, since the next call overwrites
        // the buffer it points to.
        const char* text = LoadResString(entry.id);
        ASSERT_NE(text, nullptr) << "string " << entry.id;
        EXPECT_STREQ(text, entry.text) << "string " << entry.id;
    }
}

TEST_F(ModuleStrings, NullForAnIdTheTableDoesNotHave) {
    // Covers 0, gaps between the ids in use, 27 just past the last one, and very large values. 118
    // and 1059 do exist, but as a dialog and a control, and must not be found among the strings.
    for (UINT id : {0u, 3u, 4u, 5u, 7u, 9u, 12u, 17u, 27u, 118u, 1059u, 65535u, 0xFFFFFFFFu})
        EXPECT_EQ(LoadResString(id), nullptr) << "string " << id;
}

TEST_F(ModuleStrings, EveryCallOverwritesTheSharedBuffer) {
    // A caller that needs a text beyond the next call has to copy it: first shows the second text
    // as soon as that is loaded.
    const char* first = LoadResString(IDS_LIBDESCRIPTION);
    ASSERT_NE(first, nullptr);
    const char* second = LoadResString(IDS_CATEGORY);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Exporters");
}

TEST_F(ModuleStrings, AttachingUnderAnotherHandleDropsTheFirst) {
    char buffer[256];
    AttachStringResources(FakeInstance(1));
    // LoadStringA returns the number of characters copied without the terminator: 0 when nothing
    // is found, 9 for "Exporters".
    EXPECT_EQ(LoadStringA(FakeInstance(0), IDS_CATEGORY, buffer, sizeof buffer), 0);
    EXPECT_EQ(LoadStringA(FakeInstance(1), IDS_CATEGORY, buffer, sizeof buffer), 9);
    EXPECT_STREQ(buffer, "Exporters");
    // The module still asks under its stored handle, which has no table now.
    EXPECT_EQ(LoadResString(IDS_CATEGORY), nullptr);
    SetModuleInstance(FakeInstance(1));
    EXPECT_STREQ(LoadResString(IDS_CATEGORY), "Exporters");
}

// These lookups take no instance handle, so they need neither the fixture nor an attached table.
TEST(ResourceTables, StringLookup) {
    EXPECT_STREQ(FindStringResource(IDS_VNPROP_OBJECT_NAME), "VNProp");
    EXPECT_EQ(FindStringResource(7), nullptr);
}

TEST(ResourceTables, PropHelperRollup) {
    const DialogResource* dialog = FindDialogResource(IDD_VNPROP_PARAMS);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->id, 118);
    EXPECT_EQ(dialog->width, 108);
    EXPECT_EQ(dialog->height, 110);
    EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
    EXPECT_EQ(dialog->fontSize, 8);
    EXPECT_STREQ(dialog->caption, "");
    EXPECT_NE(dialog->style & ResStyle::kChild, 0u);
    EXPECT_EQ(dialog->style & ResStyle::kCaption, 0u);

    using K = DialogControlKind;
    // The rows stand in the order of the controls in the resource, since they are compared by
    // index. An id of -1 marks the controls that have no id of their own.
    const struct {
        K kind;
        int id;
        int x, y, w, h;
        const char* text;
        const char* windowClass;
    } expected[] = {
        {K::CheckBox, 1061, 12, 24, 53, 10, "Axis Tripod", "Button"},
        {K::EditField, 1059, 49, 63, 28, 10, "", "CustEdit"},
        {K::Label, -1, 19, 63, 27, 8, "Size:", "Static"},
        {K::Spinner, 1060, 78, 63, 7, 10, "", "SpinnerControl"},
        {K::CheckBox, 1062, 12, 12, 63, 10, "Center Marker", "Button"},
        {K::CheckBox, 1063, 12, 36, 33, 10, "Cross", "Button"},
        {K::CheckBox, 1064, 12, 48, 33, 10, "Box", "Button"},
        {K::GroupBox, -1, 5, 1, 98, 105, "Display:", "Button"},
        {K::CheckBox, 1065, 12, 78, 84, 10, "Constant Screen Size", "Button"},
        {K::CheckBox, 1066, 12, 91, 59, 10, "Draw On Top", "Button"},
    };
    // Must hold before the loop, which runs to controlCount and would read past the ten expected
    // rows if there were more controls.
    ASSERT_EQ(dialog->controlCount, 10);
    for (int i = 0; i < dialog->controlCount; ++i) {
        const DialogControlResource& c = dialog->controls[i];
        const auto& e = expected[i];
        SCOPED_TRACE("control " + std::to_string(i));
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.width, e.w);
        EXPECT_EQ(c.height, e.h);
        EXPECT_STREQ(c.text, e.text);
        EXPECT_STREQ(c.windowClass, e.windowClass);
        EXPECT_NE(c.style & ResStyle::kChild, 0u);
        EXPECT_NE(c.style & ResStyle::kVisible, 0u);
        // The spinner takes no tab stop although it can be operated. The keyboard reaches its
        // value through the edit field.
        const bool tabs = e.kind == K::CheckBox || e.kind == K::EditField;
        EXPECT_EQ((c.style & ResStyle::kTabStop) != 0, tabs);
        if (e.kind == K::CheckBox) {
            // The button type is a number in the low bits and not a set of flags. It has to be
            // masked and compared whole, because a test for single bits would also match other
            // types.
            EXPECT_EQ(c.style & ResStyle::kButtonTypeMask, ResStyle::kButtonAutoCheckBox);
        }
        if (e.kind == K::Label) {
            EXPECT_EQ(c.style & ResStyle::kStaticAlignMask, ResStyle::kStaticRight);
        }
    }
    EXPECT_EQ(FindDialogResource(117), nullptr);
}

TEST(ResourceTables, VersionBlock) {
    const VersionResource* version = FindVersionResource();
    ASSERT_NE(version, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(version->fileVersion[i], i == 0 ? 5 : 0);
        EXPECT_EQ(version->productVersion[i], i == 0 ? 5 : 0);
    }
    EXPECT_EQ(version->fileType, 2u); // a library
    // US English, Unicode.
    EXPECT_STREQ(version->stringBlock, "040904b0");
    // The same two numbers as in the block name: 0409 is the language, and hex 04b0 is 1200, the
    // Unicode code page.
    EXPECT_EQ(version->translationLanguage, 0x0409);
    EXPECT_EQ(version->translationCodePage, 1200);
    // Returns the first value stored under the key. A missing key gives a visible text, so the
    // comparison fails with a readable message and not on a null pointer.
    auto value = [&](const std::string& key) -> std::string {
        for (int i = 0; i < version->stringCount; ++i)
            if (key == version->strings[i].key)
                return version->strings[i].value;
        return "<missing>";
    };
    EXPECT_EQ(value("FileDescription"), "VGF File Export");
    EXPECT_EQ(value("InternalName"), "VGFExp");
    EXPECT_EQ(value("OriginalFilename"), "VGFExp.dle");
    EXPECT_EQ(value("FileVersion"), "5.0.0.0");
    EXPECT_EQ(value("ProductVersion"), "5.0.0.0");
}

} // namespace
