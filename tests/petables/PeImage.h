// A small reader of Windows PE images (DLLs and programs, 32 and 64 bits),
// written for the tests from the published file layout: headers, sections,
// the export names and the resource tree, and decoders of the three
// resource kinds the module carries (string table blocks, dialog templates,
// version blocks). Every read is bounds-checked; a malformed image throws
// PeError naming what is wrong.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

class PeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr uint16_t kMachineI386 = 0x014c;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint32_t kResourceTypeString = 6;
constexpr uint32_t kResourceTypeDialog = 5;
constexpr uint32_t kResourceTypeVersion = 16;

// One resource: type, numeric id (named resources are kept by name), language.
struct Resource {
    uint32_t type;
    uint32_t id;
    std::string name; // non-empty for a resource named by a string
    uint32_t language;
    std::vector<uint8_t> data;
};

struct Section {
    std::string name;
    uint32_t virtualAddress, virtualSize, rawOffset, rawSize, characteristics;
};

class Image {
public:
    explicit Image(std::vector<uint8_t> bytes);
    static Image Load(const std::string& path);

    uint16_t Machine() const { return machine_; }
    bool Is64() const { return is64_; }
    uint16_t Characteristics() const { return characteristics_; }
    uint32_t EntryPoint() const { return entryPoint_; }
    const std::vector<Section>& Sections() const { return sections_; }
    // The section that holds `rva`, null when none does.
    const Section* SectionOf(uint32_t rva) const;

    // The names of the export table, in the table's (sorted) order.
    const std::vector<std::string>& ExportNames() const { return exportNames_; }
    // The DLL names of the import table.
    const std::vector<std::string>& ImportedDlls() const { return importedDlls_; }
    const std::vector<Resource>& Resources() const { return resources_; }

private:
    uint32_t Offset(uint32_t rva, uint32_t size) const;
    std::string CString(uint32_t rva) const;
    void ReadExports(uint32_t rva, uint32_t size);
    void ReadImports(uint32_t rva, uint32_t size);
    void ReadResources(uint32_t rva, uint32_t size);

    std::vector<uint8_t> bytes_;
    uint16_t machine_ = 0;
    bool is64_ = false;
    uint16_t characteristics_ = 0;
    uint32_t entryPoint_ = 0;
    std::vector<Section> sections_;
    std::vector<std::string> exportNames_;
    std::vector<std::string> importedDlls_;
    std::vector<Resource> resources_;
};

// The 16 strings of one string table block (block n holds ids 16(n-1) to
// 16(n-1)+15), as UTF-8; an empty text is an absent string.
std::vector<std::string> DecodeStringBlock(const std::vector<uint8_t>& data);

struct DialogControl {
    int id;
    std::string windowClass; // "Button", "Edit", "Static", ... or the class's name
    std::string text;
    int x, y, width, height;
    uint32_t style, exStyle;
};

struct Dialog {
    bool extended;
    uint32_t style, exStyle;
    int x, y, width, height;
    std::string menu, windowClass, caption;
    int fontSize;
    std::string fontName;
    std::vector<DialogControl> controls;
};

Dialog DecodeDialog(const std::vector<uint8_t>& data);

struct Version {
    uint16_t fileVersion[4];
    uint16_t productVersion[4];
    uint32_t fileFlagsMask, fileFlags, fileOS, fileType, fileSubtype;
    // StringFileInfo: block name ("040904b0") -> key -> value.
    std::map<std::string, std::map<std::string, std::string>> strings;
    // VarFileInfo's Translation: pairs of language and code page.
    std::vector<std::pair<uint16_t, uint16_t>> translations;
};

Version DecodeVersion(const std::vector<uint8_t>& data);

} // namespace pe
