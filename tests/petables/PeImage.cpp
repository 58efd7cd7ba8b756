/*
 * Parses a Windows PE image held in memory and decodes three kinds of resource data: string
 * blocks, dialog templates and version blocks. The Image constructor reads the headers, then the
 * section table, and only then exports, imports and resources, since those hold addresses that
 * Offset can turn into file positions only through the section list. Fixed-width fields are read
 * through Cursor, which throws PeError instead of reading past its range. The Decode functions
 * stand apart from Image: they take the bytes of a single resource, with positions counted from
 * its start.
 */
#include "PeImage.h"

#include <fstream>
#include <iterator>

namespace pe {

namespace {

// Little-endian reads within a byte range, throwing past its end.
class Cursor {
public:
    // Positions count from the start of the vector, not of the range, so callers seek to `off +
    // 12` rather than 12. The vector and the `what` text are not copied and must outlive the
    // cursor.
    Cursor(const std::vector<uint8_t>& bytes, size_t begin, size_t end, const char* what)
        : bytes_(bytes), pos_(begin), end_(end), what_(what) {
        if (begin > end || end > bytes.size())
            Fail("range outside the data");
    }

    size_t Pos() const { return pos_; }
    size_t End() const { return end_; }
    void Seek(size_t pos) {
        if (pos > end_)
            Fail("seek past the end");
        pos_ = pos;
    }
    // Moves on to the next multiple of `to` counted from `base`, or stays if already there. From
    // 70 with `to` 4 the remainder is 2, so it goes to 72. Padding that would pass the end throws
    // in Seek.
    void Align(size_t to, size_t base) {
        const size_t rem = (pos_ - base) % to;
        if (rem != 0)
            Seek(pos_ + (to - rem));
    }
    uint8_t U8() { return Take(1)[0]; }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    // Bytes are widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
    // would not fit after `<< 24`.
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }

    // A zero-terminated UTF-16 string, as UTF-8.
    std::string WideZ() {
        // The terminator is consumed but not stored. If the range ends before one is found, U16
        // throws.
        std::u16string units;
        for (uint16_t c = U16(); c != 0; c = U16())
            units.push_back(static_cast<char16_t>(c));
        return Utf8(units);
    }
    // `count` UTF-16 units, as UTF-8.
    std::string Wide(size_t count) {
        std::u16string units;
        for (size_t i = 0; i < count; ++i)
            units.push_back(static_cast<char16_t>(U16()));
        return Utf8(units);
    }

    static std::string Utf8(const std::u16string& units) {
        std::string out;
        for (size_t i = 0; i < units.size(); ++i) {
            uint32_t c = units[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] < 0xE000) {
                // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. The extra step of i keeps the second half from being
                // encoded again.
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
                ++i;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                // Example: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    [[noreturn]] void Fail(const std::string& message) const {
        throw PeError(std::string(what_) + ": " + message + " (at byte " + std::to_string(pos_) +
                      ")");
    }

private:
    // Every read passes through here. pos_ never exceeds end_, so the subtraction cannot wrap,
    // whereas `pos_ + n` could.
    const uint8_t* Take(size_t n) {
        if (n > end_ - pos_)
            Fail("truncated");
        const uint8_t* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }

    const std::vector<uint8_t>& bytes_;
    size_t pos_, end_;
    const char* what_;
};

// A dialog template's menu, class or control class field: none, an ordinal
// or a string.
std::string SzOrOrdinal(Cursor& c, bool* isOrdinal = nullptr, uint16_t* ordinal = nullptr) {
    // The first unit decides the form: 0 is an empty field, 0xFFFF announces an ordinal in the
    // next unit, and anything else is already the first character of a string, which is why the
    // cursor goes back before WideZ.
    const size_t start = c.Pos();
    const uint16_t first = c.U16();
    if (first == 0x0000)
        return "";
    if (first == 0xFFFF) {
        const uint16_t value = c.U16();
        if (isOrdinal != nullptr)
            *isOrdinal = true;
        if (ordinal != nullptr)
            *ordinal = value;
        return "#" + std::to_string(value);
    }
    c.Seek(start);
    return c.WideZ();
}

// Gives controls a readable class whether the template names it or uses an atom. An atom outside
// the list keeps its number form, so 0x0086 becomes "#134".
std::string ControlClass(Cursor& c) {
    bool isOrdinal = false;
    uint16_t ordinal = 0;
    std::string name = SzOrOrdinal(c, &isOrdinal, &ordinal);
    if (!isOrdinal)
        return name;
    // The predefined window classes' atoms.
    switch (ordinal) {
    case 0x0080:
        return "Button";
    case 0x0081:
        return "Edit";
    case 0x0082:
        return "Static";
    case 0x0083:
        return "ListBox";
    case 0x0084:
        return "ScrollBar";
    case 0x0085:
        return "ComboBox";
    default:
        return name;
    }
}

} // namespace

Image Image::Load(const std::string& path) {
    // Binary mode keeps Windows from translating line ends, which would shift every offset.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw PeError(path + ": cannot open");
    return Image(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

Image::Image(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    Cursor dos(bytes_, 0, bytes_.size(), "DOS header");
    if (dos.U16() != 0x5A4D)
        dos.Fail("no MZ signature");
    // The four bytes at 0x3C hold the file position of the PE signature; the DOS part in front of
    // it varies in length.
    dos.Seek(0x3C);
    const uint32_t peOffset = dos.U32();

    Cursor c(bytes_, 0, bytes_.size(), "PE header");
    c.Seek(peOffset);
    if (c.U32() != 0x00004550)
        c.Fail("no PE signature");
    machine_ = c.U16();
    const uint16_t sectionCount = c.U16();
    c.U32(); // time stamp
    c.U32(); // symbol table
    c.U32(); // symbol count
    const uint16_t optionalSize = c.U16();
    characteristics_ = c.U16();

    const size_t optional = c.Pos();
    const uint16_t magic = c.U16();
    if (magic != 0x10B && magic != 0x20B)
        c.Fail("unknown optional header magic");
    is64_ = magic == 0x20B;
    c.Seek(optional + 16);
    entryPoint_ = c.U32();
    // The data directories follow the Windows fields, whose size differs.
    c.Seek(optional + (is64_ ? 108 : 92));
    const uint32_t directoryCount = c.U32();
    std::vector<std::pair<uint32_t, uint32_t>> directories;
    // At most 16 entries are kept, whatever count the header gives.
    for (uint32_t i = 0; i < directoryCount && i < 16; ++i) {
        // Read into a variable first because the order in which function arguments are evaluated
        // is not fixed; two reads in one call could swap address and size.
        const uint32_t rva = c.U32();
        directories.emplace_back(rva, c.U32());
    }

    // The section table starts where the file header says the optional header ends, which need not
    // be where the directory loop stopped.
    c.Seek(optional + optionalSize);
    for (uint16_t i = 0; i < sectionCount; ++i) {
        Section s;
        // A name of eight characters has no terminator, so all eight bytes are read and the zero
        // padding is dropped.
        for (int k = 0; k < 8; ++k) {
            const char ch = static_cast<char>(c.U8());
            if (ch != '\0')
                s.name += ch;
        }
        s.virtualSize = c.U32();
        s.virtualAddress = c.U32();
        s.rawSize = c.U32();
        s.rawOffset = c.U32();
        c.Seek(c.Pos() + 12); // relocations, line numbers and their counts
        s.characteristics = c.U32();
        sections_.push_back(s);
    }

    // A directory the header does not list counts as address 0, which the checks below treat as
    // absent.
    auto directory = [&](size_t i) {
        return i < directories.size() ? directories[i] : std::make_pair(0u, 0u);
    };
    if (directory(0).first != 0)
        ReadExports(directory(0).first, directory(0).second);
    if (directory(1).first != 0)
        ReadImports(directory(1).first, directory(1).second);
    if (directory(2).first != 0)
        ReadResources(directory(2).first, directory(2).second);
}

const Section* Image::SectionOf(uint32_t rva) const {
    for (const Section& s : sections_) {
        // Some images leave the virtual size at 0; the raw size then stands in. Subtracting the
        // section's address before comparing avoids a sum that could wrap.
        const uint32_t size = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < size)
            return &s;
    }
    return nullptr;
}

// Turns an address into a file position and checks that `size` bytes from there are stored in the
// file. With a section at 0x1000, raw offset 0x400 and raw size 0x200, address 0x1010 gives 0x410.
// Addresses past the raw size exist only in memory and throw.
uint32_t Image::Offset(uint32_t rva, uint32_t size) const {
    const Section* s = SectionOf(rva);
    if (s == nullptr)
        throw PeError("address 0x" + std::to_string(rva) + " lies in no section");
    const uint32_t within = rva - s->virtualAddress;
    if (size > s->rawSize || within > s->rawSize - size)
        throw PeError("data at address " + std::to_string(rva) + " runs past its section");
    // 64 bits wide, so a large raw offset cannot wrap round and pass the check against the file
    // size.
    const uint64_t at = static_cast<uint64_t>(s->rawOffset) + within;
    if (at + size > bytes_.size())
        throw PeError("section " + s->name + " runs past the end of the file");
    return static_cast<uint32_t>(at);
}

std::string Image::CString(uint32_t rva) const {
    const uint32_t at = Offset(rva, 1);
    std::string out;
    for (size_t i = at; i < bytes_.size() && bytes_[i] != 0; ++i)
        out += static_cast<char>(bytes_[i]);
    return out;
}

void Image::ReadExports(uint32_t rva, uint32_t size) {
    // The directory is 40 bytes long. Skipping 24 of them leads to the name count, followed by the
    // function table and name table addresses.
    Cursor c(bytes_, Offset(rva, 40), Offset(rva, 40) + 40, "export directory");
    (void)size;
    c.Seek(c.Pos() + 24);
    const uint32_t nameCount = c.U32();
    c.U32(); // address table
    const uint32_t namesRva = c.U32();
    // The limit also keeps `nameCount * 4` within 32 bits: 65536 names need 262144 bytes.
    if (nameCount > 65536)
        c.Fail("implausible number of names");
    const uint32_t names = Offset(namesRva, nameCount * 4);
    Cursor n(bytes_, names, names + nameCount * 4, "export names");
    for (uint32_t i = 0; i < nameCount; ++i)
        exportNames_.push_back(CString(n.U32()));
}

void Image::ReadImports(uint32_t rva, uint32_t size) {
    (void)size;
    // The table has no count: 20-byte entries follow each other until one has name address 0.
    // Without that entry the walk ends with Offset throwing at the section's end.
    for (uint32_t at = rva;; at += 20) {
        const uint32_t off = Offset(at, 20);
        Cursor c(bytes_, off, off + 20, "import directory");
        c.Seek(off + 12);
        const uint32_t nameRva = c.U32();
        if (nameRva == 0)
            break;
        importedDlls_.push_back(CString(nameRva));
    }
}

void Image::ReadResources(uint32_t rva, uint32_t size) {
    const uint32_t base = Offset(rva, size);
    const size_t end = base + size;
    // Three levels: type, name or id, language.
    struct Entry {
        uint32_t id;
        std::string name;
        uint32_t target;
        bool directory;
    };
    // Reads one directory, given its offset from the start of the resource data. The 12 skipped
    // bytes lead to the two counts; named entries and those with ids share a single array.
    auto entries = [&](uint32_t dirOffset) {
        Cursor c(bytes_, base, end, "resource directory");
        c.Seek(base + dirOffset + 12);
        const uint16_t named = c.U16();
        const uint16_t ids = c.U16();
        std::vector<Entry> out;
        for (int i = 0; i < named + ids; ++i) {
            const uint32_t nameField = c.U32();
            const uint32_t target = c.U32();
            // The top bit is a flag and the rest an offset: target 0x80000030 is a subdirectory at
            // 0x30, while 0x30 alone is a data entry. In the name field the same bit marks an
            // offset to a length-prefixed string.
            Entry e{nameField, "", target & 0x7FFFFFFFu, (target & 0x80000000u) != 0};
            if ((nameField & 0x80000000u) != 0) {
                Cursor s(bytes_, base, end, "resource name");
                s.Seek(base + (nameField & 0x7FFFFFFFu));
                e.name = s.Wide(s.U16());
                e.id = 0;
            }
            out.push_back(e);
        }
        return out;
    };
    // The depth is fixed at three and a wrong kind of entry throws, so directories that point back
    // at each other cannot cause endless descent.
    for (const Entry& type : entries(0)) {
        if (!type.directory)
            throw PeError("resource type entry is not a directory");
        for (const Entry& item : entries(type.target)) {
            if (!item.directory)
                throw PeError("resource name entry is not a directory");
            for (const Entry& lang : entries(item.target)) {
                if (lang.directory)
                    throw PeError("resource language entry is a directory");
                Cursor d(bytes_, base, end, "resource data entry");
                d.Seek(base + lang.target);
                const uint32_t dataRva = d.U32();
                const uint32_t dataSize = d.U32();
                // Unlike the offsets above, which count from the resource base, a data entry holds
                // an image address and has to go through Offset.
                const uint32_t at = Offset(dataRva, dataSize);
                Resource r{
                    type.id, item.id, item.name, lang.id,
                    std::vector<uint8_t>(bytes_.begin() + at, bytes_.begin() + at + dataSize)};
                resources_.push_back(std::move(r));
            }
        }
    }
}

std::vector<std::string> DecodeStringBlock(const std::vector<uint8_t>& data) {
    Cursor c(data, 0, data.size(), "string table block");
    std::vector<std::string> strings;
    // A block always has 16 slots. An unused slot has length 0 and yields an empty string, so the
    // index in the result remains the slot number.
    for (int i = 0; i < 16; ++i)
        strings.push_back(c.Wide(c.U16()));
    return strings;
}

Dialog DecodeDialog(const std::vector<uint8_t>& data) {
    Cursor c(data, 0, data.size(), "dialog template");
    Dialog d{};
    const uint16_t version = c.U16();
    const uint16_t signature = c.U16();
    // An extended template opens with version 1 and signature 0xFFFF. In the older form those four
    // bytes are the style, so the other branch goes back to 0 and reads them again; it also has
    // style before extended style.
    d.extended = version == 1 && signature == 0xFFFF;
    uint16_t count = 0;
    if (d.extended) {
        c.U32(); // help id
        d.exStyle = c.U32();
        d.style = c.U32();
    } else {
        c.Seek(0);
        d.style = c.U32();
        d.exStyle = c.U32();
    }
    count = c.U16();
    d.x = c.I16();
    d.y = c.I16();
    d.width = c.I16();
    d.height = c.I16();
    d.menu = SzOrOrdinal(c);
    d.windowClass = SzOrOrdinal(c);
    d.caption = c.WideZ();
    constexpr uint32_t kSetFont = 0x40, kShellFont = 0x48;
    // The font fields exist only when the style asks for them. Reading them regardless would take
    // the first control's bytes for a font.
    if ((d.style & kSetFont) != 0 || (d.style & kShellFont) == kShellFont) {
        d.fontSize = c.U16();
        if (d.extended) {
            c.U16(); // weight
            c.U8();  // italic
            c.U8();  // character set
        }
        d.fontName = c.WideZ();
    }
    for (uint16_t i = 0; i < count; ++i) {
        // Controls start on four-byte boundaries counted from the template's start, which is
        // position 0 here. The strings and extra data before them can end anywhere.
        c.Align(4, 0);
        DialogControl k{};
        if (d.extended) {
            c.U32(); // help id
            k.exStyle = c.U32();
            k.style = c.U32();
        } else {
            k.style = c.U32();
            k.exStyle = c.U32();
        }
        k.x = c.I16();
        k.y = c.I16();
        k.width = c.I16();
        k.height = c.I16();
        // The id is 32 bits wide in extended templates and 16 in the older ones. Both are read as
        // signed, so 0xFFFFFFFF and 0xFFFF alike give -1.
        k.id = d.extended ? static_cast<int>(static_cast<int32_t>(c.U32())) : c.I16();
        k.windowClass = ControlClass(c);
        k.text = SzOrOrdinal(c);
        // Creation data is skipped by its byte count; otherwise the next control would be read
        // from the middle of it.
        const uint16_t extra = c.U16();
        c.Seek(c.Pos() + extra);
        d.controls.push_back(k);
    }
    return d;
}

namespace {

// One node of a version block: length, value length, type, key, value,
// children, each aligned to four bytes from the block's start.
struct VersionNode {
    std::string key;
    // Positions in the whole block, not in the node, so DecodeVersion can open a Cursor on the
    // same bytes.
    size_t valueBegin, valueEnd; // the value's bytes
    bool text;
    std::vector<VersionNode> children;
};

// Reads the node at `begin` and, by recursion, its children. Each child is limited to its parent's
// end, so a wrong length cannot reach into a neighbouring node.
VersionNode ReadVersionNode(const std::vector<uint8_t>& data, size_t begin, size_t limit) {
    Cursor c(data, begin, limit, "version block");
    const uint16_t length = c.U16();
    // Six bytes are the three leading 16-bit fields. The minimum also guarantees that the child
    // loop below moves forward.
    if (length < 6 || begin + length > limit)
        c.Fail("bad node length");
    const size_t end = begin + length;
    Cursor n(data, begin, end, "version block");
    n.Seek(begin + 2);
    const uint16_t valueLength = n.U16();
    const uint16_t type = n.U16();
    VersionNode node;
    node.key = n.WideZ();
    node.text = type == 1;
    n.Align(4, 0);
    node.valueBegin = n.Pos();
    // A text value's length counts UTF-16 units, a binary one's bytes.
    const size_t valueBytes = node.text ? 2u * valueLength : valueLength;
    // A text length of 5 means 10 bytes, a binary length of 5 means 5.
    node.valueEnd = node.valueBegin + valueBytes;
    if (node.valueEnd > end)
        n.Fail("value runs past its node");
    n.Seek(node.valueEnd);
    while (true) {
        if (n.Pos() >= end)
            break;
        n.Align(4, 0);
        if (n.Pos() >= end)
            break;
        VersionNode child = ReadVersionNode(data, n.Pos(), end);
        // The returned child does not carry its length, so the length is read once more to step
        // over it. The loop then aligns again, as a length need not include the padding behind the
        // node.
        Cursor skip(data, n.Pos(), end, "version block");
        const uint16_t childLength = skip.U16();
        n.Seek(n.Pos() + childLength);
        node.children.push_back(std::move(child));
    }
    return node;
}

} // namespace

Version DecodeVersion(const std::vector<uint8_t>& data) {
    const VersionNode root = ReadVersionNode(data, 0, data.size());
    if (root.key != "VS_VERSION_INFO")
        throw PeError("version block: root key is '" + root.key + "'");
    // The root's value is the fixed binary part; the cursor is confined to it, so a value that is
    // too short throws instead of running on into the children.
    Cursor f(data, root.valueBegin, root.valueEnd, "fixed file info");
    if (f.U32() != 0xFEEF04BDu)
        f.Fail("no fixed file info signature");
    f.U32(); // structure version
    Version v{};
    const uint32_t fileMs = f.U32(), fileLs = f.U32(), prodMs = f.U32(), prodLs = f.U32();
    const uint32_t words[4] = {fileMs, fileLs, prodMs, prodLs};
    // Each 32-bit word holds two version parts, high half first. fileMs 0x00020001 and fileLs
    // 0x00030004 give 2, 1, 3, 4; the product version comes from words 2 and 3 in the same way.
    for (int i = 0; i < 2; ++i) {
        v.fileVersion[2 * i] = static_cast<uint16_t>(words[i] >> 16);
        v.fileVersion[2 * i + 1] = static_cast<uint16_t>(words[i] & 0xFFFF);
        v.productVersion[2 * i] = static_cast<uint16_t>(words[2 + i] >> 16);
        v.productVersion[2 * i + 1] = static_cast<uint16_t>(words[2 + i] & 0xFFFF);
    }
    v.fileFlagsMask = f.U32();
    v.fileFlags = f.U32();
    v.fileOS = f.U32();
    v.fileType = f.U32();
    v.fileSubtype = f.U32();
    for (const VersionNode& info : root.children) {
        if (info.key == "StringFileInfo") {
            for (const VersionNode& table : info.children)
                for (const VersionNode& entry : table.children) {
                    // Read by length rather than up to a terminator, so zeros counted in the
                    // length end up in the string and are stripped below.
                    Cursor s(data, entry.valueBegin, entry.valueEnd, "version string");
                    std::string value = s.Wide((entry.valueEnd - entry.valueBegin) / 2);
                    while (!value.empty() && value.back() == '\0')
                        value.pop_back();
                    v.strings[table.key][entry.key] = value;
                }
        } else if (info.key == "VarFileInfo") {
            for (const VersionNode& var : info.children) {
                if (var.key != "Translation")
                    continue;
                Cursor t(data, var.valueBegin, var.valueEnd, "translation");
                // Takes whole pairs of language and code page; fewer than four bytes left over are
                // ignored. The language is read first so that the order of the two reads is
                // certain.
                while (t.End() - t.Pos() >= 4) {
                    const uint16_t language = t.U16();
                    v.translations.emplace_back(language, t.U16());
                }
            }
        }
    }
    return v;
}

} // namespace pe
