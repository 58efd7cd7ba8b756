// The Windows builds of the module, read as the system reads them: their
// headers, export and import tables and resource section, compared with the
// resource script as the build's own generator reads it (the tables of
// vgfexp.rc that the stand-in build links). The resource compiler and the
// generator read the script independently, so a difference is a fault of one
// of them. The modules are the cross builds named by VGFEXP_PE_MODULES.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PeImage.h"
#include "vgfexp/ResourceData.h"

namespace {

// One module to read, and the parameter of the PeTables tests. The architecture picks the expected
// machine type and also becomes the suffix of the test's name.
struct ModuleFile {
    std::string arch; // "x86_64" or "i686"
    std::string path;
};

// Cuts the list at commas and each item at its first '='. For example "x86_64=a.dle,i686=b.dle"
// gives two entries. An item without '=' is dropped, so an empty list gives no modules; a further
// '=' stays in the path.
std::vector<ModuleFile> Modules() {
    std::vector<ModuleFile> modules;
    std::stringstream list(VGFEXP_PE_MODULES);
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos)
            modules.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    return modules;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 0x7F can be.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A Windows language id: sublanguage 1 shifted left by 10, plus primary language 9, gives 0x0409.
constexpr uint32_t kEnglishUS = 0x0409;
// The section flag of the PE format that lets the section's pages run as code.
constexpr uint32_t kSectionExecutable = 0x20000000u;

// Parses the module anew for each test. If Load throws, gtest reports the failure and skips the
// test's body, so the tests may use image_ without a check.
class PeTables : public ::testing::TestWithParam<ModuleFile> {
protected:
    void SetUp() override {
        image_ = std::make_unique<pe::Image>(pe::Image::Load(GetParam().path));
    }

    // The pointers lead into the resource list of image_, so they hold as long as that image
    // lives.
    std::vector<const pe::Resource*> OfType(uint32_t type) const {
        std::vector<const pe::Resource*> out;
        for (const pe::Resource& r : image_->Resources())
            if (r.type == type)
                out.push_back(&r);
        return out;
    }

    // Held by pointer because Image has no default constructor and is made in SetUp, when the
    // parameter is known.
    std::unique_ptr<pe::Image> image_;
};

TEST_P(PeTables, IsADllForItsArchitectureWithAnEntryPointInCode) {
    // An architecture other than "x86_64" is expected to be a 32-bit i386 image.
    const bool is64 = GetParam().arch == "x86_64";
    EXPECT_EQ(image_->Machine(), is64 ? pe::kMachineAmd64 : pe::kMachineI386);
    EXPECT_EQ(image_->Is64(), is64);
    EXPECT_NE(image_->Characteristics() & pe::kCharacteristicDll, 0);
    // The system calls the entry point (the runtime's start-up, which calls
    // DllMain); it has to be code of the image.
    ASSERT_NE(image_->EntryPoint(), 0u);
    const pe::Section* text = image_->SectionOf(image_->EntryPoint());
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->characteristics & kSectionExecutable, 0u) << text->name;
}

TEST_P(PeTables, ExportsExactlyTheHostsFiveFunctions) {
    const std::vector<std::string>& names = image_->ExportNames();
    // The set makes the comparison independent of order but hides duplicates, so the size of the
    // original list is compared as well: six names with one repeated would still make a set of
    // five.
    const std::set<std::string> got(names.begin(), names.end());
    // CanAutoDefer under the host's decoration of `unsigned long CanAutoDefer(void)`;
    // neither its plain name nor this compiler's decoration, and no DllMain.
    const std::set<std::string> expected = {"?CanAutoDefer@@YAKXZ", "LibClassDesc",
                                            "LibDescription", "LibNumberClasses", "LibVersion"};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(names.size(), expected.size()) << "a name exported twice";
}

TEST_P(PeTables, ImportsOnlyTheHostRuntimeAndTheSystem) {
    // DLL names are matched without regard to case on Windows, so "KERNEL32.dll" and
    // "kernel32.dll" have to count as one.
    std::set<std::string> dlls;
    for (const std::string& d : image_->ImportedDlls())
        dlls.insert(Lower(d));
    EXPECT_EQ(dlls.count("vgfhost.dll"), 1u);
    // The C++ runtime is inside the module: nothing but the system and the
    // host runtime has to be installed beside it.
    for (const std::string& d : dlls)
        EXPECT_TRUE(d == "vgfhost.dll" || d == "kernel32.dll" || d == "user32.dll" ||
                    d == "msvcrt.dll" || d.rfind("api-ms-win-", 0) == 0)
            << "imports " << d;
}

TEST_P(PeTables, StringTableHoldsEveryStringOfTheScriptAndNoOther) {
    std::map<unsigned, std::string> inImage;
    for (const pe::Resource* r : OfType(pe::kResourceTypeString)) {
        EXPECT_EQ(r->language, kEnglishUS) << "block " << r->id;
        // Must come before the index is computed: with id 0 the unsigned r->id - 1 would wrap
        // around.
        ASSERT_GE(r->id, 1u);
        // Block 1 holds ids 0 to 15 and block 2 ids 16 to 31, so entry 6 of block 1 becomes string
        // 6. Empty entries are left out, since a block cannot tell an empty text from an absent
        // one.
        const std::vector<std::string> block = pe::DecodeStringBlock(r->data);
        for (unsigned i = 0; i < 16; ++i)
            if (!block[i].empty())
                inImage[(r->id - 1) * 16 + i] = block[i];
    }
    std::map<unsigned, std::string> inScript;
    // Resource ids have 16 bits, so trying the whole range finds the script's strings without a
    // list of their ids.
    for (unsigned id = 0; id <= 0xFFFF; ++id)
        if (const char* text = FindStringResource(id))
            inScript[id] = text;
    // Without this, two empty maps would compare equal and the test would pass on nothing.
    ASSERT_FALSE(inScript.empty());
    EXPECT_EQ(inImage, inScript);
}

TEST_P(PeTables, DialogMatchesTheScriptControlByControl) {
    std::set<unsigned> scriptDialogs;
    for (int id = 0; id <= 0xFFFF; ++id)
        if (FindDialogResource(id) != nullptr)
            scriptDialogs.insert(static_cast<unsigned>(id));
    std::set<unsigned> imageDialogs;
    for (const pe::Resource* r : OfType(pe::kResourceTypeDialog))
        imageDialogs.insert(r->id);
    // The loop below uses the result of FindDialogResource without a null check; equal sets
    // guarantee that it finds each dialog of the image.
    ASSERT_EQ(imageDialogs, scriptDialogs);
    ASSERT_EQ(scriptDialogs.count(118), 1u);

    for (const pe::Resource* r : OfType(pe::kResourceTypeDialog)) {
        SCOPED_TRACE("dialog " + std::to_string(r->id));
        EXPECT_EQ(r->language, kEnglishUS);
        const DialogResource* want = FindDialogResource(static_cast<int>(r->id));
        const pe::Dialog got = pe::DecodeDialog(r->data);
        EXPECT_EQ(got.x, want->x);
        EXPECT_EQ(got.y, want->y);
        EXPECT_EQ(got.width, want->width);
        EXPECT_EQ(got.height, want->height);
        EXPECT_EQ(got.style, want->style);
        EXPECT_EQ(got.exStyle, want->exStyle);
        EXPECT_EQ(got.caption, want->caption);
        EXPECT_EQ(got.fontName, want->fontName);
        EXPECT_EQ(got.fontSize, want->fontSize);
        EXPECT_EQ(got.menu, "");
        EXPECT_EQ(got.windowClass, "");
        // Has to stop the test on a difference, because the loop indexes the script's controls by
        // the image's count.
        ASSERT_EQ(got.controls.size(), static_cast<size_t>(want->controlCount));
        for (size_t i = 0; i < got.controls.size(); ++i) {
            const pe::DialogControl& g = got.controls[i];
            const DialogControlResource& w = want->controls[i];
            SCOPED_TRACE("control " + std::to_string(i) + " \"" + w.text + "\"");
            EXPECT_EQ(g.id, w.id);
            // Window class names are not case-sensitive, so "BUTTON" and "Button" are the same
            // class.
            EXPECT_EQ(Lower(g.windowClass), Lower(w.windowClass));
            EXPECT_EQ(g.text, w.text);
            EXPECT_EQ(g.x, w.x);
            EXPECT_EQ(g.y, w.y);
            EXPECT_EQ(g.width, w.width);
            EXPECT_EQ(g.height, w.height);
            EXPECT_EQ(g.style, w.style);
            EXPECT_EQ(g.exStyle, w.exStyle);
        }
    }
}

TEST_P(PeTables, VersionBlockMatchesTheScript) {
    const std::vector<const pe::Resource*> versions = OfType(pe::kResourceTypeVersion);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0]->id, 1u);
    EXPECT_EQ(versions[0]->language, kEnglishUS);
    const VersionResource* want = FindVersionResource();
    ASSERT_NE(want, nullptr);
    const pe::Version got = pe::DecodeVersion(versions[0]->data);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got.fileVersion[i], want->fileVersion[i]) << "file version part " << i;
        EXPECT_EQ(got.productVersion[i], want->productVersion[i]) << "product version part " << i;
    }
    EXPECT_EQ(got.fileFlagsMask, want->fileFlagsMask);
    EXPECT_EQ(got.fileFlags, want->fileFlags);
    EXPECT_EQ(got.fileOS, want->fileOS);
    EXPECT_EQ(got.fileType, want->fileType);
    EXPECT_EQ(got.fileSubtype, want->fileSubtype);

    // Keyed by name, so the order of the strings in the block does not matter.
    std::map<std::string, std::string> wantStrings;
    for (int i = 0; i < want->stringCount; ++i)
        wantStrings[want->strings[i].key] = want->strings[i].value;
    // Exactly one block is required before begin() is read. Its name is hexadecimal text, so
    // "040904B0" and "040904b0" are equal.
    ASSERT_EQ(got.strings.size(), 1u);
    EXPECT_EQ(Lower(got.strings.begin()->first), Lower(want->stringBlock));
    EXPECT_EQ(got.strings.begin()->second, wantStrings);

    ASSERT_EQ(got.translations.size(), 1u);
    EXPECT_EQ(got.translations[0].first, want->translationLanguage);
    EXPECT_EQ(got.translations[0].second, want->translationCodePage);
}

// gtest accepts letters, digits and underscores in such a name and needs it unique, so two modules
// of one architecture cannot share the list.
std::string ArchName(const ::testing::TestParamInfo<ModuleFile>& info) {
    return info.param.arch;
}

INSTANTIATE_TEST_SUITE_P(Module, PeTables, ::testing::ValuesIn(Modules()), ArchName);

// The reader itself on damaged images: a clear error, never a read outside
// the file.
TEST(PeReader, RefusesDamagedImages) {
    // at(0) throws if no module is listed. A file that cannot be opened gives an empty vector,
    // which the size check below catches.
    const std::vector<uint8_t> good = [] {
        std::ifstream in(Modules().at(0).path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_GT(good.size(), 1024u);
    // Offset 0x3C of the DOS header holds the PE header's offset, lowest byte first. The top byte
    // is cast before the shift, as 0x80 or more shifted by 24 does not fit an int. This variable
    // does not hide the namespace in pe::Image, because a name before :: is looked up among
    // namespaces and types.
    const uint32_t pe = good[0x3C] | (good[0x3D] << 8) | (good[0x3E] << 16) |
                        (static_cast<uint32_t>(good[0x3F]) << 24);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"no MZ", good});
    cases.back().bytes[0] = 'X';
    cases.push_back({"PE header past the end", good});
    // Changing the lowest and highest bytes makes the offset at least 0x7F0000FF, nearly 2 GB, far
    // past the end of the file.
    cases.back().bytes[0x3C] = 0xFF;
    cases.back().bytes[0x3F] = 0x7F;
    cases.push_back({"no PE signature", good});
    cases.back().bytes[pe] = 'X';
    cases.push_back({"truncated in the section table",
                     std::vector<uint8_t>(good.begin(), good.begin() + pe + 200)});
    uint32_t resources = 0;
    // Reads the undamaged bytes first: this shows that the reader accepts them, so the refusals
    // below come from the damage, and it yields the resource section's place in the file.
    const pe::Image whole(good);
    for (const pe::Section& section : whole.Sections())
        if (section.name == ".rsrc")
            resources = section.rawOffset;
    ASSERT_NE(resources, 0u);
    // Forty bytes hold the 16-byte header of the root directory and at most three entries of 8
    // bytes, so the data behind them is cut off.
    cases.push_back({"truncated in the resource section",
                     std::vector<uint8_t>(good.begin(), good.begin() + resources + 40)});
    // Another exception type, such as std::out_of_range, fails the case just as no exception does.
    for (const Case& c : cases)
        EXPECT_THROW(pe::Image(c.bytes), pe::PeError) << c.what;
}

} // namespace
