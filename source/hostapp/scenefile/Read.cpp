// Reading a scene file: JSON syntax, then the structure of the format.
//
// The text is read in one forward pass with simdjson's On-Demand parser,
// straight into the SceneDesc: no document tree is built, so memory stays a
// small multiple of the file's size. Where a value is is kept as a chain of
// path segments on the stack; the JSON pointer, the line and the column of
// a fault are worked out from the text only when there is a fault.
//
// A fault found on the way is not reported at once: the text is first
// checked in full by nlohmann's parser (its syntax errors and their places
// come first, with that parser's own words), then for repeated members and
// nesting depth, and only then is the fault itself reported. A file with
// several faults therefore gets the same first message as when the whole
// text was parsed before anything was read.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "scenefile/JsonText.h"
#include "scenefile/NameText.h"
#include "scenefile/Rules.h"
#include "scenefile/SceneFile.h"

namespace scenefile {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// Objects and arrays nested deeper than any scene file needs are refused.
constexpr int kMaxDepth = 64;

// The largest list of entries kept from array to array, in bytes.
constexpr std::size_t kKeptList = std::size_t{16} << 20;

// Where a value is: a member of the value `up` names, or an entry of it.
struct Path {
    const Path* up = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool isKey = true;

    Path operator/(std::string_view k) const { return Path{this, k, 0, true}; }
    Path operator/(std::size_t i) const { return Path{this, {}, i, false}; }
    // The root segment has no parent; it adds nothing to the pointer.
    bool IsRoot() const { return up == nullptr; }
};

std::string PointerOf(const Path& at) {
    std::vector<const Path*> chain;
    for (const Path* p = &at; !p->IsRoot(); p = p->up)
        chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out += '/';
        if (!(*it)->isKey) {
            out += std::to_string((*it)->index);
            continue;
        }
        for (char c : (*it)->key) {
            if (c == '~')
                out += "~0";
            else if (c == '/')
                out += "~1";
            else
                out += c;
        }
    }
    return out;
}

// A fault found while reading, reported by ReportFault.
struct Fault {
    enum class Kind {
        Format, // the format's rules: message as it is
        Count,  // an array of the wrong length: message + "an array of <length>"
        Number, // a number the parser could not hold
        Json,   // the parser refused the text
    };
    Kind kind;
    std::string pointer;
    std::string message;
    bool atName = false;
};

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

template <class Names> std::string JoinNames(const Names& names) {
    std::string out;
    for (std::string_view n : names) {
        if (!out.empty())
            out += ", ";
        out += n;
    }
    return out;
}

std::string_view Trimmed(std::string_view token) {
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                              token.back() == '\r'))
        token.remove_suffix(1);
    return token;
}

// Whether a number token is an integer as a JSON library that keeps 64-bit
// integers sees it: no fraction or exponent, and within the range of a
// signed (negative) or unsigned 64-bit integer.
bool IsIntegerToken(std::string_view t) {
    if (t.find_first_of(".eE") != std::string_view::npos)
        return false;
    const bool negative = !t.empty() && t[0] == '-';
    std::string_view digits = negative ? t.substr(1) : t;
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    if (digits.size() != limit.size())
        return digits.size() < limit.size();
    return digits <= limit;
}

// The field index bits of an object's members, in the order the names are
// listed for it.
using Present = std::uint32_t;

// The large arrays of a mesh (numbers, indices, smoothing groups, Physique
// vertices) are read from their text in one tight loop, not value by value
// through the parser: the parser only finds where such an array ends. The
// loop takes the plain forms that files have (JSON's number grammar, the
// expected shapes, values in range); at anything else it gives up, and the
// whole text is read again value by value (Rescan), where every fault gets
// its usual message. So a text reads to the same description either way.
struct Rescan {};

// Whether the arrays are read from their text in this thread's present read.
thread_local bool tScanArrays = true;

// Room for a text and the parser's padding after it. A text of more than a
// few pages is held in memory of its own, mapped for it and, up to 64 MB,
// marked for huge pages where the system has them, as its pages are written once, from
// start to end: the copy of a 20 MB text in small pages costs more in page
// faults than the copy itself. Only whole huge pages inside the text are
// marked; the rest of the text and the padding take small pages, so the
// memory held is the text's own size. The pages of such a text that a read
// has left behind can be given back (ReleaseBefore).
class TextBuffer {
public:
    explicit TextBuffer(std::size_t capacity) { Allocate(capacity); }
    ~TextBuffer() { Free(); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    TextBuffer(TextBuffer&& o) noexcept { Swap(o); }
    TextBuffer& operator=(TextBuffer&& o) noexcept {
        Swap(o);
        return *this;
    }

    char* Data() { return data_; }
    std::size_t Capacity() const { return capacity_; }
    // Whether pages were given back: the text is no longer whole.
    bool Released() const { return released_ > data_; }

    // Gives back the whole pages before `at`, a place in the text: they read
    // as zeros from then on. Only mapped memory is given back.
    void ReleaseBefore(const char* at) {
#ifdef __linux__
        if (!mapped_ || at <= data_ || at > data_ + capacity_)
            return;
        char* end = data_ + static_cast<std::size_t>(at - data_) / kSmallPage * kSmallPage;
        if (end <= released_)
            return;
        if (madvise(released_, static_cast<std::size_t>(end - released_), MADV_DONTNEED) == 0)
            released_ = end;
#else
        (void)at;
#endif
    }

    // At least `capacity` bytes, the first `keep` of them kept.
    void Grow(std::size_t capacity, std::size_t keep) {
        TextBuffer larger(capacity);
        std::memcpy(larger.data_, data_, keep);
        Swap(larger);
    }

private:
    void Swap(TextBuffer& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(capacity_, o.capacity_);
        std::swap(mapped_, o.mapped_);
        std::swap(mappedSize_, o.mappedSize_);
        std::swap(released_, o.released_);
    }

#ifdef __linux__
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static constexpr std::size_t kSmallPage = std::size_t{4} << 10;
    // A smaller text takes memory of the heap.
    static constexpr std::size_t kMapped = 64 * kSmallPage;
    // A larger text takes small pages: the huge pages of a text of 200 MB,
    // in a process that holds a few times that, were measured to cost more
    // than the faults they spare.
    static constexpr std::size_t kHugeText = std::size_t{64} << 20;
#endif

    void Allocate(std::size_t capacity) {
        capacity_ = capacity;
#ifdef __linux__
        if (capacity >= kMapped) {
            // The mapping starts on a huge page's boundary: a huge page's
            // worth more is asked for and the slack on either side returned.
            const std::size_t size = (capacity + kSmallPage - 1) / kSmallPage * kSmallPage;
            const std::size_t asked = size + kHugePage;
            void* p =
                mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
                char* base = static_cast<char*>(p);
                const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
                char* start = base + ((kHugePage - at % kHugePage) % kHugePage);
                if (start > base)
                    munmap(base, static_cast<std::size_t>(start - base));
                char* end = start + size;
                if (end < base + asked)
                    munmap(end, static_cast<std::size_t>(base + asked - end));
                const std::size_t whole = capacity / kHugePage * kHugePage;
                if (whole > 0 && capacity <= kHugeText)
                    madvise(start, whole, MADV_HUGEPAGE); // a hint: failing changes nothing
                data_ = start;
                released_ = start;
                mapped_ = true;
                mappedSize_ = size;
                return;
            }
        }
#endif
        data_ = new char[capacity];
    }

    void Free() {
#ifdef __linux__
        if (mapped_) {
            munmap(data_, mappedSize_);
            return;
        }
#endif
        delete[] data_;
    }

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
    std::size_t mappedSize_ = 0;
    char* released_ = nullptr; // the pages before it are given back
};

// The text whose pages a read gives back behind it, if any.
thread_local TextBuffer* tReleasing = nullptr;

class Scan {
public:
    explicit Scan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    void Ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    // The character `c` after any white space.
    bool Eat(char c) {
        Ws();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool AtEnd() {
        Ws();
        return p_ == end_;
    }
    // After an entry: true with `more` at a comma, true without at `close`.
    bool Next(char close, bool& more) {
        Ws();
        if (p_ < end_ && *p_ == ',') {
            ++p_;
            more = true;
            return true;
        }
        if (p_ < end_ && *p_ == close) {
            ++p_;
            more = false;
            return true;
        }
        return false;
    }
    // An array's entries: each() reads one and returns whether it could.
    template <class Each> bool List(Each&& each) {
        if (!Eat('['))
            return false;
        if (Eat(']'))
            return true;
        for (bool more = true; more;) {
            if (!each() || !Next(']', more))
                return false;
        }
        return true;
    }
    // A number as the reader keeps it: finite and within a 32-bit float's
    // range. The usual number is read by Usual; any other by the parser's
    // own number reader, the one that reads a number value, which also
    // checks the number's grammar and that it ends where a number must.
    bool Number(double& out) {
        Ws();
        if (p_ == end_)
            return false;
        if (!Usual(out)) {
            if (!(*p_ == '-' || IsDigit(*p_)))
                return false;
            if (simdjson::builtin::numberparsing::parse_double(
                    reinterpret_cast<const std::uint8_t*>(p_))
                    .get(out))
                return false;
            while (p_ < end_ && (IsDigit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E' ||
                                 *p_ == '-' || *p_ == '+'))
                ++p_;
        }
        return std::isfinite(out) && std::fabs(out) <= FLT_MAX;
    }

    // A number of 19 digits at most and no exponent, its fraction read eight
    // digits at a time. The digits and the power of ten go to the parser's
    // own assembly of a double, as its number reader gives them, so that the
    // value is the same. False, with nothing read, for any other text (which
    // the parser's number reader then takes or refuses).
    bool Usual(double& out) {
        namespace numbers = simdjson::builtin::numberparsing;
        const char* q = p_;
        const bool negative = *q == '-';
        q += negative ? 1 : 0;
        const char* const digits = q;
        std::uint64_t i = 0;
        if (*q == '0') {
            ++q;
        } else {
            while (IsDigit(*q))
                i = 10 * i + static_cast<std::uint64_t>(*q++ - '0');
        }
        if (q == digits || IsDigit(*q))
            return false;
        std::ptrdiff_t count = q - digits;
        std::int64_t exponent = 0;
        if (*q == '.') {
            const char* const fraction = ++q;
            // More than 19 digits are left to the parser's reader; the
            // count stops the loop before the mantissa could overflow.
            while (count + (q - fraction) <= 11 && EightDigits(q)) {
                i = i * 100000000 + EightDigitsValue(q);
                q += 8;
            }
            while (IsDigit(*q))
                i = 10 * i + static_cast<std::uint64_t>(*q++ - '0');
            if (q == fraction)
                return false;
            exponent = -(q - fraction);
            count += q - fraction;
        }
        if (count > 19 || *q == 'e' || *q == 'E' ||
            simdjson::builtin::jsoncharutils::is_not_structural_or_whitespace(
                static_cast<std::uint8_t>(*q)))
            return false;
        double d = 0.0;
        if (!numbers::compute_float_64(exponent, i, negative, d))
            return false;
        out = d;
        p_ = q;
        return true;
    }
    // An integer of plain digits from `low` to `high`.
    bool Unsigned(std::uint32_t low, std::uint32_t high, std::uint32_t& out) {
        Ws();
        const char* start = p_;
        std::uint64_t v = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && p_ - start < 11) {
            v = v * 10 + static_cast<std::uint64_t>(*p_ - '0');
            ++p_;
        }
        const std::ptrdiff_t n = p_ - start;
        if (n == 0 || n > 10 || (n > 1 && *start == '0') || v < low || v > high)
            return false;
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'))
            return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }
    // A string's bytes (see NameText.h).
    bool String(std::string& out) {
        Ws();
        if (p_ == end_ || *p_ != '"')
            return false;
        const char* start = ++p_;
        bool plain = true;
        while (p_ < end_ && *p_ != '"') {
            if (*p_ == '\\') {
                plain = false;
                ++p_;
            } else if (static_cast<unsigned char>(*p_) < 0x20) {
                return false;
            }
            ++p_;
        }
        if (p_ >= end_)
            return false;
        const std::string_view raw(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        if (plain) {
            out.assign(raw.data(), raw.size());
            return true;
        }
        return DecodeJsonString(raw, out);
    }
    // The literal `word` (null, or a member name with its quotes).
    bool Word(std::string_view word) {
        Ws();
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }
    bool AtNull() {
        Ws();
        return end_ - p_ >= 4 && std::string_view(p_, 4) == "null";
    }

    const char* Position() const { return p_; }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Whether the eight bytes at `q` (inside the text or its padding) are
    // all digits, and their value.
    static std::uint64_t Eight(const char* q) {
        std::uint64_t v = 0;
        std::memcpy(&v, q, sizeof v);
        return v;
    }
    static bool EightDigits(const char* q) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        (void)q;
        return false; // the value below is that of a little-endian load
#endif
        const std::uint64_t v = Eight(q);
        return (((v & 0xF0F0F0F0F0F0F0F0ull) |
                 (((v + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ==
                0x3333333333333333ull);
    }
    static std::uint64_t EightDigitsValue(const char* q) {
        // The first byte is the most significant digit (a little-endian load).
        std::uint64_t v = Eight(q) - 0x3030303030303030ull;
        v = (v * 10) + (v >> 8);
        v = (((v & 0x000000FF000000FFull) * 0x000F424000000064ull) +
             (((v >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
            32;
        return v & 0xFFFFFFFFull;
    }

    bool Digits() {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ > start;
    }

    const char* p_;
    const char* end_;
};

class Reader {
public:
    // The influences of a vertex are gathered in `influences` (kept from
    // vertex to vertex) and then moved into a list of their exact number.
    using Influences = std::vector<std::pair<NodeRef, double>>;

    // Fails at the value `at` names, or at the name of the member it names.
    [[noreturn]] static void Fail(const Path& at, const std::string& message, bool atName = false) {
        throw Fault{Fault::Kind::Format, PointerOf(at), message, atName};
    }

    [[noreturn]] static void JsonFail(const Path& at, error_code e) {
        if (e == simdjson::MEMALLOC)
            throw std::bad_alloc();
        throw Fault{Fault::Kind::Json, PointerOf(at), simdjson::error_message(e)};
    }

    [[noreturn]] static void CountFail(const Path& at, const std::string& prefix) {
        throw Fault{Fault::Kind::Count, PointerOf(at), prefix};
    }

    static od::json_type Type(od::value& v, const Path& at) {
        od::json_type t;
        if (const error_code e = v.type().get(t))
            JsonFail(at, e);
        return t;
    }

    static std::string_view Token(od::value& v) { return Trimmed(v.raw_json_token()); }

    static const char* TypeName(od::json_type t, std::string_view token) {
        switch (t) {
        case od::json_type::object:
            return "an object";
        case od::json_type::array:
            return "an array";
        case od::json_type::string:
            return "a string";
        case od::json_type::boolean:
            return "a boolean";
        case od::json_type::null:
            return "null";
        case od::json_type::number:
            return IsIntegerToken(token) ? "an integer" : "a number";
        }
        return "a value";
    }

    static const char* TypeName(od::value& v, const Path& at) {
        const od::json_type t = Type(v, at);
        return TypeName(t, t == od::json_type::number ? Token(v) : std::string_view());
    }

    // ----- Objects

    // Calls each(index, value, path) for every member of the object, in the
    // text's order; `index` is the member's place in `allowed`. An unknown or
    // repeated member is a fault. Returns which members were there.
    template <class Each>
    static Present Fields(od::object& object, const Path& at,
                          std::initializer_list<std::string_view> allowed, const char* what,
                          Each&& each) {
        Present present = 0;
        for (auto item : object) {
            od::field field;
            if (const error_code e = std::move(item).get(field))
                JsonFail(at, e);
            std::string decoded;
            const std::string_view key = KeyView(field, at, decoded);
            int index = 0;
            for (std::string_view name : allowed) {
                if (key == name)
                    break;
                ++index;
            }
            if (index == static_cast<int>(allowed.size()))
                Fail(at / key, detail::UnknownMember(key, what, JoinNames(allowed)), true);
            const Present bit = Present{1} << index;
            if (present & bit)
                throw Fault{Fault::Kind::Format, PointerOf(at),
                            "member \"" + std::string(key) + "\" appears more than once", true};
            present |= bit;
            const std::string_view name = *(allowed.begin() + index);
            each(index, field.value(), at / name);
        }
        return present;
    }

    template <class Each>
    static Present Fields(od::value& v, const Path& at,
                          std::initializer_list<std::string_view> allowed, const char* what,
                          Each&& each) {
        od::object object = Object(v, at, what);
        return Fields(object, at, allowed, what, std::forward<Each>(each));
    }

    static od::object Object(od::value& v, const Path& at, const char* what) {
        od::object object;
        const od::json_type t = Type(v, at);
        if (t != od::json_type::object)
            Fail(at, std::string("expected ") + what + " (an object), found " +
                         TypeName(t, t == od::json_type::number ? Token(v) : std::string_view()));
        if (const error_code e = v.get_object().get(object))
            JsonFail(at, e);
        return object;
    }

    // The key as a view of the text where it is plain printable ASCII (as
    // every member name of the format is), else decoded into `decoded`.
    static std::string_view KeyView(od::field& field, const Path& at, std::string& decoded) {
        const char* start = field.key().raw();
        const char* end = start;
        while (*end != '"' && *end != '\\' && static_cast<unsigned char>(*end) >= 0x20 &&
               static_cast<unsigned char>(*end) < 0x7F)
            ++end;
        if (*end == '"')
            return std::string_view(start, static_cast<std::size_t>(end - start));
        decoded = KeyText(field, at);
        return decoded;
    }

    static std::string KeyText(od::field& field, const Path& at) {
        // The raw key runs from just after its opening quote to the closing one.
        const char* start = field.key().raw();
        const char* end = start;
        while (*end != '"') {
            if (*end == '\\')
                ++end;
            ++end;
        }
        std::string out;
        if (!DecodeJsonString(std::string_view(start, static_cast<std::size_t>(end - start)), out))
            JsonFail(at, simdjson::STRING_ERROR);
        return out;
    }

    static bool Has(Present present, int index) { return (present >> index) & 1u; }

    static void Need(Present present, int index, const Path& at, const char* key,
                     const char* what) {
        if (!Has(present, index))
            Fail(at, detail::NeedsMember(what, key));
    }

    // ----- Arrays

    static od::array Array(od::value& v, const Path& at, const char* what) {
        od::array array;
        const od::json_type t = Type(v, at);
        if (t != od::json_type::array)
            Fail(at, std::string("expected ") + what + " (an array), found " +
                         TypeName(t, t == od::json_type::number ? Token(v) : std::string_view()));
        if (const error_code e = v.get_array().get(array))
            JsonFail(at, e);
        return array;
    }

    // Calls each(value, path) for every entry; returns the number of entries.
    template <class Each> static std::size_t Items(od::array& array, const Path& at, Each&& each) {
        std::size_t i = 0;
        for (auto item : array) {
            od::value v;
            const Path p = at / i;
            if (const error_code e = std::move(item).get(v))
                JsonFail(p, e);
            each(v, p);
            ++i;
        }
        return i;
    }

    // The entries of an array, each read by read(value, path), into `out`,
    // which is empty. They are gathered in a list of this thread kept from
    // array to array, so that `out` is made once, of their exact number,
    // without counting them first or growing it step by step.
    template <class T> static std::vector<T>& Gathered() {
        static_assert(std::is_trivially_copyable<T>::value, "the entries are copied");
        thread_local std::vector<T> gathered;
        gathered.clear();
        return gathered;
    }

    // The gathered entries into `out`; a list grown for a very large array
    // gives its memory back.
    template <class T> static void Keep(std::vector<T>& gathered, std::vector<T>& out) {
        out.assign(gathered.begin(), gathered.end());
        if (gathered.capacity() * sizeof(T) > kKeptList)
            std::vector<T>().swap(gathered);
    }

    template <class T, class Read>
    static void List(od::array& array, const Path& at, std::vector<T>& out, Read&& read) {
        std::vector<T>& gathered = Gathered<T>();
        Items(array, at, [&](od::value& v, const Path& p) { gathered.push_back(read(v, p)); });
        Keep(gathered, out);
    }

    // ----- Arrays read from their text (see Scan)

    static Scan ScanOf(od::array& array) {
        std::string_view raw;
        if (array.raw_json().get(raw))
            throw Rescan{};
        return Scan(raw);
    }

    // The whole array read by scan.List(each), or a new read.
    template <class Each> static void ScanAll(od::array& array, Each&& each) {
        Scan scan = ScanOf(array);
        if (!scan.List([&] { return each(scan); }) || !scan.AtEnd())
            throw Rescan{};
        // The read goes on after the array, never back before it.
        if (tReleasing != nullptr)
            tReleasing->ReleaseBefore(scan.Position());
    }

    template <class T, class Each>
    static void ScanList(od::array& array, std::vector<T>& out, Each&& each) {
        std::vector<T>& gathered = Gathered<T>();
        ScanAll(array, [&](Scan& scan) {
            T item{};
            if (!each(scan, item))
                return false;
            gathered.push_back(item);
            return true;
        });
        Keep(gathered, out);
    }

    // [a, b, c], each read by one(scan, slot).
    template <class T, class One> static bool ScanTriple(Scan& s, T& out, One&& one) {
        return s.Eat('[') && one(s, out[0]) && s.Eat(',') && one(s, out[1]) && s.Eat(',') &&
               one(s, out[2]) && s.Eat(']');
    }

    static bool ScanVertex(Scan& s, Vec3& v) {
        return ScanTriple(s, v, [](Scan& sc, double& d) { return sc.Number(d); });
    }

    static bool ScanTriangle(Scan& s, std::array<std::uint32_t, 3>& t) {
        return ScanTriple(
            s, t, [](Scan& sc, std::uint32_t& i) { return sc.Unsigned(0, 0xFFFFFFFFu, i); });
    }

    // [u, v] or [u, v, w].
    static bool ScanTexVertex(Scan& s, Vec3& v) {
        if (!(s.Eat('[') && s.Number(v[0]) && s.Eat(',') && s.Number(v[1])))
            return false;
        if (s.Eat(']'))
            return true;
        return s.Eat(',') && s.Number(v[2]) && s.Eat(']');
    }

    // One vertex of a Physique modifier, into `pv`, which is new.
    static bool ScanPhysiqueVertex(Scan& s, Influences& influences, PhysiqueVertexDesc& pv) {
        if (s.AtNull())
            return s.Word("null");
        if (!s.Eat('{'))
            return false;
        if (s.Word("\"rigid\"")) {
            pv.kind = PhysiqueVertexDesc::Kind::Rigid;
            if (!s.Eat(':'))
                return false;
            if (s.AtNull()) {
                if (!s.Word("null"))
                    return false;
            } else {
                NodeRef ref;
                if (!s.String(ref.text))
                    return false;
                pv.rigid = std::move(ref);
            }
            return s.Eat('}');
        }
        if (!s.Word("\"blended\"") || !s.Eat(':'))
            return false;
        pv.kind = PhysiqueVertexDesc::Kind::Blended;
        influences.clear();
        const bool read = s.List([&] {
            NodeRef ref;
            double w = 0.0;
            if (!(s.Eat('[') && s.String(ref.text) && s.Eat(',') && s.Number(w) && s.Eat(']')) ||
                w < 0.0)
                return false;
            influences.emplace_back(std::move(ref), w);
            return true;
        });
        if (!read || !s.Eat('}'))
            return false;
        pv.blended.assign(std::make_move_iterator(influences.begin()),
                          std::make_move_iterator(influences.end()));
        return true;
    }

    // An array of exactly N entries, each read by each(value, path, i).
    // expected() gives the start of the message for an array of another
    // length or a value of another type; it is called only then.
    template <std::size_t N, class Expected, class Each>
    static void Fixed(od::value& v, const Path& at, Expected&& expected, Each&& each) {
        od::array array;
        if (const error_code e = v.get_array().get(array)) {
            if (e != simdjson::INCORRECT_TYPE)
                JsonFail(at, e);
            Fail(at, expected() + ", found " + TypeName(v, at));
        }
        std::size_t i = 0;
        for (auto item : array) {
            if (i == N)
                CountFail(at, expected() + ", found ");
            od::value entry;
            const Path p = at / i;
            if (const error_code e = std::move(item).get(entry))
                JsonFail(p, e);
            each(entry, p, i);
            ++i;
        }
        if (i != N)
            CountFail(at, expected() + ", found ");
    }

    // ----- Scalars

    static double Number(od::value& v, const Path& at) {
        double d = 0.0;
        if (const error_code e = v.get_double().get(d)) {
            if (e == simdjson::NUMBER_ERROR)
                throw Fault{Fault::Kind::Number, PointerOf(at), ""};
            if (e != simdjson::INCORRECT_TYPE)
                JsonFail(at, e);
            Fail(at, detail::ExpectedNumber(TypeName(v, at)));
        }
        if (!detail::FitsFloat(d))
            Fail(at, detail::kNumberTooLarge);
        return d;
    }

    static std::int64_t Integer(od::value& v, const Path& at, std::int64_t low, std::int64_t high,
                                const char* what = "an integer") {
        std::int64_t i = 0;
        const error_code e = v.get_int64().get(i);
        if (!e && i >= low && i <= high)
            return i;
        const std::string range = " from " + std::to_string(low) + " to " + std::to_string(high);
        const od::json_type t = Type(v, at);
        const std::string_view token = t == od::json_type::number ? Token(v) : std::string_view();
        if (t != od::json_type::number || !IsIntegerToken(token))
            Fail(at, std::string("expected ") + what + range + ", found " + TypeName(t, token));
        // An integer token the parser would not give as a signed 64-bit one
        // is beyond that range.
        if (e && e != simdjson::NUMBER_OUT_OF_RANGE && e != simdjson::INCORRECT_TYPE)
            JsonFail(at, e);
        Fail(at, detail::OutOfRange(token, what, low, high));
    }

    static int Time(od::value& v, const Path& at) {
        return static_cast<int>(Integer(v, at, std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max(), "a time"));
    }

    static std::uint32_t Index(od::value& v, const Path& at) {
        return static_cast<std::uint32_t>(Integer(v, at, 0, 0xFFFFFFFFLL, "an index"));
    }

    static bool Bool(od::value& v, const Path& at) {
        bool b = false;
        if (const error_code e = v.get_bool().get(b)) {
            if (e != simdjson::INCORRECT_TYPE)
                JsonFail(at, e);
            Fail(at, std::string("expected true or false, found ") + TypeName(v, at));
        }
        return b;
    }

    // The string's bytes (see NameText.h for the escapes of bytes that are
    // not UTF-8).
    static std::string StringText(od::value& v, const Path& at) {
        const std::string_view token = v.raw_json_token();
        // The token starts at the opening quote; the string ends at the
        // first quote that is not escaped.
        std::size_t end = 1;
        while (end < token.size() && token[end] != '"')
            end += token[end] == '\\' ? 2 : 1;
        std::string out;
        if (end >= token.size() || !DecodeJsonString(token.substr(1, end - 1), out))
            JsonFail(at, simdjson::STRING_ERROR);
        return out;
    }

    static std::string String(od::value& v, const Path& at) {
        const od::json_type t = Type(v, at);
        if (t != od::json_type::string)
            Fail(at, std::string("expected a string, found ") +
                         TypeName(t, t == od::json_type::number ? Token(v) : std::string_view()));
        return StringText(v, at);
    }

    static bool IsNull(od::value& v, const Path& at) { return Type(v, at) == od::json_type::null; }

    template <std::size_t N>
    static std::array<double, N> Numbers(od::value& v, const Path& at, const char* what) {
        std::array<double, N> out{};
        Fixed<N>(
            v, at,
            [&] {
                return std::string("expected ") + what + " (an array of " + std::to_string(N) +
                       " numbers)";
            },
            [&](od::value& e, const Path& p, std::size_t i) { out[i] = Number(e, p); });
        return out;
    }

    static std::array<std::uint32_t, 3> Triangle(od::value& v, const Path& at, const char* what) {
        std::array<std::uint32_t, 3> out{};
        Fixed<3>(
            v, at, [&] { return std::string("expected ") + what + " (an array of 3 indices)"; },
            [&](od::value& e, const Path& p, std::size_t i) { out[i] = Index(e, p); });
        return out;
    }

    // ----- The format

    // One part of a class id: an integer, or a string of hexadecimal digits
    // with "0x" in front.
    static std::uint32_t ClassPart(od::value& v, const Path& at) {
        const od::json_type t = Type(v, at);
        if (t == od::json_type::string) {
            const std::string s = StringText(v, at);
            const bool hex = s.size() > 2 && s.size() <= 10 && s[0] == '0' &&
                             (s[1] == 'x' || s[1] == 'X') &&
                             s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
            if (!hex)
                Fail(at, "expected an integer or a hexadecimal string such as \"0x9156\", found " +
                             Quoted(s));
            return static_cast<std::uint32_t>(std::stoul(s.substr(2), nullptr, 16));
        }
        const std::string_view token = t == od::json_type::number ? Token(v) : std::string_view();
        if (t != od::json_type::number || !IsIntegerToken(token))
            Fail(at, std::string("expected an integer or a hexadecimal string such as "
                                 "\"0x9156\", found ") +
                         TypeName(t, token));
        return static_cast<std::uint32_t>(Integer(v, at, 0, 0xFFFFFFFFLL));
    }

    static ClassIdDesc ClassId(od::value& v, const Path& at) {
        ClassIdDesc id;
        Fixed<2>(
            v, at, [] { return std::string("expected a class id (an array of 2 parts)"); },
            [&](od::value& e, const Path& p, std::size_t i) {
                (i == 0 ? id.a : id.b) = ClassPart(e, p);
            });
        return id;
    }

    static RotationDesc ReadRotation(od::value& v, const Path& at) {
        std::array<double, 4> quat{};
        Vec3 euler{};
        Vec3 axis{};
        double degrees = 0.0;
        const Present present =
            Fields(v, at, {"quat", "axis", "degrees", "euler"}, "a rotation",
                   [&](int index, od::value& e, const Path& p) {
                       switch (index) {
                       case 0:
                           quat = Numbers<4>(e, p, "a quaternion [x, y, z, w]");
                           break;
                       case 1:
                           axis = Numbers<3>(e, p, "an axis [x, y, z]");
                           break;
                       case 2:
                           degrees = Number(e, p);
                           break;
                       default:
                           euler = Numbers<3>(e, p, "Euler angles [x, y, z] in degrees");
                           break;
                       }
                   });
        const int forms = (Has(present, 0) ? 1 : 0) + (Has(present, 3) ? 1 : 0) +
                          (Has(present, 1) || Has(present, 2) ? 1 : 0);
        if (forms != 1)
            Fail(at, "a rotation is given by exactly one of \"quat\", \"euler\", or \"axis\" "
                     "with \"degrees\"");
        if (Has(present, 0)) {
            const auto& q = quat;
            if (detail::IsZeroQuat(q))
                Fail(at / "quat", detail::kZeroQuat);
            return RotationDesc::Quat(q[0], q[1], q[2], q[3]);
        }
        if (Has(present, 3))
            return RotationDesc::Euler(euler[0], euler[1], euler[2]);
        Need(present, 1, at, "axis", "an axis-angle rotation");
        Need(present, 2, at, "degrees", "an axis-angle rotation");
        if (detail::IsZeroAxis(axis[0], axis[1], axis[2]))
            Fail(at / "axis", detail::kZeroAxis);
        return RotationDesc::AxisAngle(axis[0], axis[1], axis[2], degrees);
    }

    // A scale factor of zero makes a transform that cannot be inverted: a
    // node's own transform and its object offset must not have one. A key
    // may (an animation that shrinks a part to nothing).
    static Vec3 ReadScale(od::value& v, const Path& at, bool zeroAllowed) {
        const Vec3 s = Numbers<3>(v, at, "a scale [x, y, z]");
        for (std::size_t i = 0; i < 3 && !zeroAllowed; ++i) {
            if (s[i] == 0.0)
                Fail(at / i, detail::kZeroScale);
        }
        return s;
    }

    // One member of a transform (index 0 position, 1 rotation, 2 scale, 3
    // matrix) into `t`.
    static void ReadTransformPart(TransformDesc& t, int index, od::value& v, const Path& p,
                                  bool zeroScaleAllowed) {
        switch (index) {
        case 0:
            t.position = Numbers<3>(v, p, "a position [x, y, z]");
            break;
        case 1:
            t.rotation = ReadRotation(v, p);
            break;
        case 2:
            t.scale = ReadScale(v, p, zeroScaleAllowed);
            break;
        default: {
            std::array<Vec3, 4> rows{};
            Fixed<4>(
                v, p,
                [] { return std::string("expected a matrix (an array of 4 rows of 3 numbers)"); },
                [&](od::value& e, const Path& rp, std::size_t r) {
                    rows[r] = Numbers<3>(e, rp, "a matrix row");
                });
            if (detail::IsSingular(rows))
                Fail(p, detail::kSingular);
            t.matrix = rows;
            break;
        }
        }
    }

    static TransformDesc ReadTransform(od::value& v, const Path& at, const char* what) {
        TransformDesc t;
        const Present present = Fields(v, at, {"position", "rotation", "scale", "matrix"}, what,
                                       [&](int index, od::value& e, const Path& p) {
                                           ReadTransformPart(t, index, e, p, false);
                                       });
        if (Has(present, 3) && present != Present{1} << 3)
            Fail(at, std::string(what) +
                         " gives either \"matrix\" or \"position\", \"rotation\" and "
                         "\"scale\", not both");
        return t;
    }

    static MeshDesc ReadMesh(od::value& v, const Path& at) {
        MeshDesc m;
        bool smoothing = false;
        const Present present =
            Fields(v, at, {"vertices", "faces", "smoothing", "texVertices", "texFaces"}, "a mesh",
                   [&](int index, od::value& e, const Path& p) {
                       switch (index) {
                       case 0: {
                           od::array list = Array(e, p, "the vertices");
                           if (tScanArrays) {
                               ScanList(list, m.vertices, ScanVertex);
                               break;
                           }
                           List(list, p, m.vertices, [](od::value& item, const Path& ip) {
                               return Numbers<3>(item, ip, "a vertex [x, y, z]");
                           });
                           break;
                       }
                       case 1: {
                           od::array list = Array(e, p, "the faces");
                           if (tScanArrays) {
                               ScanList(list, m.faces, ScanTriangle);
                               break;
                           }
                           List(list, p, m.faces, [](od::value& item, const Path& ip) {
                               return Triangle(item, ip, "a face");
                           });
                           break;
                       }
                       case 2: {
                           smoothing = true;
                           od::array list = Array(e, p, "the smoothing groups");
                           // One entry per face, as there is one texture face
                           // per face: when the faces come first their number
                           // is the room to make.
                           m.smoothing.reserve(m.faces.size());
                           if (tScanArrays) {
                               ScanAll(list, [&](Scan& s) {
                                   std::uint32_t mask = 0;
                                   if (!s.List([&] {
                                           std::uint32_t n = 0;
                                           if (!s.Unsigned(1, 32, n))
                                               return false;
                                           mask |= 1u << (n - 1);
                                           return true;
                                       }))
                                       return false;
                                   m.smoothing.push_back(mask);
                                   return true;
                               });
                               break;
                           }
                           Items(list, p, [&](od::value& item, const Path& ip) {
                               od::array groups = Array(item, ip, "the smoothing groups of a face");
                               std::uint32_t mask = 0;
                               Items(groups, ip, [&](od::value& g, const Path& gp) {
                                   const auto n = Integer(g, gp, 1, 32, "a smoothing group");
                                   mask |= 1u << (n - 1);
                               });
                               m.smoothing.push_back(mask);
                           });
                           break;
                       }
                       case 3: {
                           od::array list = Array(e, p, "the texture vertices");
                           if (tScanArrays) {
                               ScanList(list, m.texVertices, ScanTexVertex);
                               break;
                           }
                           List(list, p, m.texVertices, ReadTexVertex);
                           break;
                       }
                       default: {
                           od::array list = Array(e, p, "the texture faces");
                           m.texFaces.reserve(m.faces.size());
                           if (tScanArrays) {
                               ScanAll(list, [&](Scan& s) {
                                   std::array<std::uint32_t, 3> t{};
                                   if (!ScanTriangle(s, t))
                                       return false;
                                   m.texFaces.push_back(t);
                                   return true;
                               });
                               break;
                           }
                           Items(list, p, [&](od::value& item, const Path& ip) {
                               m.texFaces.push_back(Triangle(item, ip, "a texture face"));
                           });
                           break;
                       }
                       }
                   });
        Need(present, 0, at, "vertices", "a mesh");
        Need(present, 1, at, "faces", "a mesh");
        if (smoothing && m.smoothing.size() != m.faces.size())
            Fail(at / "smoothing", detail::SmoothingCount(m.smoothing.size(), m.faces.size()));
        return m;
    }

    // [u, v] or [u, v, w].
    static Vec3 ReadTexVertex(od::value& v, const Path& at) {
        const auto expected = [] {
            return std::string("expected a texture vertex [u, v] or [u, v, w] (an array of 3 "
                               "numbers)");
        };
        od::array array;
        if (const error_code e = v.get_array().get(array)) {
            if (e != simdjson::INCORRECT_TYPE)
                JsonFail(at, e);
            Fail(at, expected() + ", found " + TypeName(v, at));
        }
        Vec3 out{};
        std::size_t i = 0;
        for (auto item : array) {
            if (i == 3)
                CountFail(at, expected() + ", found ");
            od::value entry;
            const Path p = at / i;
            if (const error_code e = std::move(item).get(entry))
                JsonFail(p, e);
            out[i++] = Number(entry, p);
        }
        if (i < 2)
            CountFail(at, expected() + ", found ");
        return out;
    }

    static NodeRef ReadRef(od::value& v, const Path& at) {
        const od::json_type t = Type(v, at);
        if (t != od::json_type::string)
            Fail(at, std::string("expected a node reference (an id or a name), found ") +
                         TypeName(t, t == od::json_type::number ? Token(v) : std::string_view()));
        return NodeRef{StringText(v, at), -1};
    }

    // Into `pv`, which is new.
    static void ReadPhysiqueVertex(od::value& v, const Path& at, Influences& influences,
                                   PhysiqueVertexDesc& pv) {
        if (IsNull(v, at))
            return;
        const Present present =
            Fields(v, at, {"rigid", "blended"}, "a Physique vertex",
                   [&](int index, od::value& e, const Path& p) {
                       if (index == 0) {
                           pv.kind = PhysiqueVertexDesc::Kind::Rigid;
                           if (!IsNull(e, p))
                               pv.rigid = ReadRef(e, p);
                           return;
                       }
                       pv.kind = PhysiqueVertexDesc::Kind::Blended;
                       od::array list = Array(e, p, "the blended influences");
                       influences.clear();
                       Items(list, p, [&](od::value& pair, const Path& ip) {
                           NodeRef ref;
                           double w = 0.0;
                           Fixed<2>(
                               pair, ip,
                               [] { return std::string("expected an influence [node, weight]"); },
                               [&](od::value& x, const Path& xp, std::size_t i) {
                                   if (i == 0)
                                       ref = ReadRef(x, xp);
                                   else
                                       w = Number(x, xp);
                               });
                           if (detail::IsNegativeWeight(w))
                               Fail(ip / 1, detail::kNegativeWeight);
                           influences.emplace_back(std::move(ref), w);
                       });
                       pv.blended.assign(std::make_move_iterator(influences.begin()),
                                         std::make_move_iterator(influences.end()));
                   });
        if (present != 1u && present != 2u)
            Fail(at, "a Physique vertex is null, {\"rigid\": node} or {\"blended\": [[node, "
                     "weight], ...]}");
        if (pv.kind == PhysiqueVertexDesc::Kind::Rigid)
            pv.blended.clear();
    }

    // The string member "type" of an object, read before its other members
    // (which it decides); empty when there is none.
    static std::optional<std::string> TypeMember(od::object& object, const Path& at) {
        od::value v;
        const error_code e = object.find_field_unordered("type").get(v);
        std::optional<std::string> type;
        if (e == simdjson::SUCCESS)
            type = String(v, at / "type");
        else if (e != simdjson::NO_SUCH_FIELD)
            JsonFail(at, e);
        bool more = false;
        if (const error_code r = object.reset().get(more))
            JsonFail(at, r);
        return type;
    }

    // The members an object of some type may have, as bits of the indices
    // of their names in `all`.
    template <class Names>
    static Present Allowed(std::initializer_list<std::string_view> all, const Names& typed) {
        Present mask = 0;
        for (const char* t : typed) {
            int index = 0;
            for (std::string_view a : all) {
                if (a == t)
                    mask |= Present{1} << index;
                ++index;
            }
        }
        return mask;
    }

    // A member of `all` that an object of this type must not have.
    template <class Names>
    static void CheckTyped(int index, const Path& p, Present allowed, const Names& typed,
                           const char* what) {
        if (Has(allowed, index))
            return;
        Fail(p, detail::UnknownMember(p.key, what, JoinNames(typed)), true);
    }

    // `vertices` is the number of the mesh's vertices read before the
    // modifier (the number of vertices a Physique modifier has), or 0.
    static ModifierDesc ReadModifier(od::value& v, const Path& at, std::size_t vertices) {
        od::object object = Object(v, at, "a modifier");
        const std::optional<std::string> type = TypeMember(object, at);
        ModifierDesc m;
        const std::initializer_list<std::string_view> all = {"type", "class", "vertices"};
        const auto check = [&] {
            Fields(object, at, all, "a modifier", [](int, od::value&, const Path&) {});
        };
        if (!type) {
            check();
            Fail(at, "a modifier needs the member \"type\"");
        }
        if (*type == "physique") {
            m.kind = ModifierDesc::Kind::Physique;
            const std::initializer_list<const char*> typed = {"type", "vertices"};
            const Present allowed = Allowed(all, typed);
            const Present present =
                Fields(object, at, all, "a modifier", [&](int index, od::value& e, const Path& p) {
                    CheckTyped(index, p, allowed, typed, "a Physique modifier");
                    if (index != 2)
                        return;
                    od::array list = Array(e, p, "the Physique vertices");
                    Influences influences;
                    m.vertices.reserve(vertices);
                    if (tScanArrays) {
                        ScanAll(list, [&](Scan& s) {
                            return ScanPhysiqueVertex(s, influences, m.vertices.emplace_back());
                        });
                        return;
                    }
                    Items(list, p, [&](od::value& item, const Path& ip) {
                        ReadPhysiqueVertex(item, ip, influences, m.vertices.emplace_back());
                    });
                });
            Need(present, 2, at, "vertices", "a Physique modifier");
        } else if (*type == "other") {
            m.kind = ModifierDesc::Kind::Other;
            const std::initializer_list<const char*> typed = {"type", "class"};
            const Present allowed = Allowed(all, typed);
            const Present present =
                Fields(object, at, all, "a modifier", [&](int index, od::value& e, const Path& p) {
                    CheckTyped(index, p, allowed, typed, "a modifier of type \"other\"");
                    if (index == 1)
                        m.classId = ClassId(e, p);
                });
            Need(present, 1, at, "class", "a modifier of type \"other\"");
        } else {
            check();
            Fail(at / "type",
                 "unknown modifier type " + Quoted(*type) + "; expected \"physique\" or \"other\"");
        }
        return m;
    }

    static std::uint32_t ReadSuperclass(od::value& v, const Path& at) {
        if (Type(v, at) == od::json_type::string) {
            std::string_view token = Token(v);
            std::string s;
            if (token.size() >= 2)
                DecodeJsonString(token.substr(1, token.size() - 2), s);
            if (s == "geometry")
                return GEOMOBJECT_CLASS_ID;
            if (s == "helper")
                return HELPER_CLASS_ID;
            if (s.rfind("0x", 0) != 0 && s.rfind("0X", 0) != 0)
                Fail(at, "unknown superclass " + Quoted(s) +
                             "; expected \"geometry\", \"helper\" or a number");
        }
        return ClassPart(v, at);
    }

    static PropParams ReadParams(od::value& v, const Path& at) {
        PropParams p;
        bool PropParams::*const flags[] = {
            &PropParams::centermarker, &PropParams::axistripod,         &PropParams::cross,
            &PropParams::box,          &PropParams::constantscreensize, &PropParams::drawontop};
        Fields(v, at,
               {"size", "centermarker", "axistripod", "cross", "box", "constantscreensize",
                "drawontop"},
               "the prop helper parameters", [&](int index, od::value& e, const Path& ep) {
                   if (index == 0) {
                       p.size = Number(e, ep);
                       if (detail::IsPropSizeOutOfRange(p.size))
                           Fail(ep, detail::kPropSizeRange);
                       return;
                   }
                   p.*(flags[index - 1]) = Bool(e, ep);
               });
        return p;
    }

    static ObjectDesc ReadObject(od::value& v, const Path& at) {
        ObjectDesc o;
        if (IsNull(v, at))
            return o;
        od::object object = Object(v, at, "an object");
        const std::optional<std::string> type = TypeMember(object, at);
        const std::initializer_list<std::string_view> all = {"type", "class",  "superclass",
                                                             "mesh", "params", "modifiers"};
        if (!type) {
            Fields(object, at, all, "an object", [](int, od::value&, const Path&) {});
            Fail(at, "an object needs the member \"type\"");
        }
        const auto check = [&] {
            Fields(object, at, all, "an object", [](int, od::value&, const Path&) {});
        };
        std::vector<const char*> typed;
        const char* typedWhat = nullptr;
        if (*type == "mesh") {
            o.kind = ObjectDesc::Kind::Mesh;
            typed = {"type", "mesh", "modifiers"};
            typedWhat = "a mesh object";
        } else if (*type == "convertible") {
            o.kind = ObjectDesc::Kind::Convertible;
            typed = {"type", "class", "mesh", "modifiers"};
            typedWhat = "a convertible object";
        } else if (*type == "unconvertible") {
            o.kind = ObjectDesc::Kind::Unconvertible;
            typed = {"type", "class", "modifiers"};
            typedWhat = "an unconvertible object";
        } else if (*type == "prop") {
            o.kind = ObjectDesc::Kind::Prop;
            typed = {"type", "params", "modifiers"};
            typedWhat = "a prop helper";
        } else if (*type == "other") {
            o.kind = ObjectDesc::Kind::Other;
            typed = {"type", "class", "superclass", "modifiers"};
            typedWhat = "an object of type \"other\"";
        } else {
            check();
            Fail(at / "type", "unknown object type " + Quoted(*type) +
                                  "; expected \"mesh\", \"convertible\", \"unconvertible\", "
                                  "\"prop\" or \"other\"");
        }
        const Present allowed = Allowed(all, typed);
        const Present present =
            Fields(object, at, all, "an object", [&](int index, od::value& e, const Path& p) {
                CheckTyped(index, p, allowed, typed, typedWhat);
                switch (index) {
                case 0:
                    return; // read first
                case 1:
                    o.classId = ClassId(e, p);
                    return;
                case 2:
                    o.superclass = ReadSuperclass(e, p);
                    return;
                case 3:
                    o.mesh = ReadMesh(e, p);
                    return;
                case 4:
                    o.params = ReadParams(e, p);
                    return;
                default: {
                    od::array list = Array(e, p, "the modifiers");
                    std::vector<ModifierDesc> mods;
                    Items(list, p, [&](od::value& item, const Path& ip) {
                        mods.push_back(ReadModifier(item, ip, o.mesh.vertices.size()));
                    });
                    o.modifiers = std::move(mods);
                    return;
                }
                }
            });
        if (o.kind == ObjectDesc::Kind::Mesh || o.kind == ObjectDesc::Kind::Convertible)
            Need(present, 3, at, "mesh", typedWhat);
        if (o.kind == ObjectDesc::Kind::Other) {
            Need(present, 1, at, "class", typedWhat);
            Need(present, 2, at, "superclass", typedWhat);
        }
        return o;
    }

    static ControllerDesc ReadController(od::value& v, const Path& at) {
        ControllerDesc c;
        const od::json_type t = Type(v, at);
        if (t == od::json_type::string) {
            const std::string s = StringText(v, at);
            if (s == "biped-body")
                c.kind = ControllerDesc::Kind::BipedBody;
            else if (s == "biped-slave")
                c.kind = ControllerDesc::Kind::BipedSlave;
            else if (s == "footprint")
                c.kind = ControllerDesc::Kind::Footprint;
            else
                Fail(at, "unknown controller " + Quoted(s) +
                             "; expected \"biped-body\", \"biped-slave\", \"footprint\" or a "
                             "class id");
            return c;
        }
        if (t != od::json_type::array)
            Fail(at, std::string("expected a controller name or a class id, found ") +
                         TypeName(t, t == od::json_type::number ? Token(v) : std::string_view()));
        c.kind = ControllerDesc::Kind::Other;
        c.classId = ClassId(v, at);
        return c;
    }

    static KeyDesc ReadKey(od::value& v, const Path& at) {
        KeyDesc key;
        const Present present = Fields(v, at, {"time", "position", "rotation", "scale"}, "a key",
                                       [&](int index, od::value& e, const Path& p) {
                                           if (index == 0)
                                               key.time = Time(e, p);
                                           else
                                               ReadTransformPart(key.trs, index - 1, e, p, true);
                                       });
        Need(present, 0, at, "time", "a key");
        return key;
    }

    static NodeDesc ReadNode(od::value& v, const Path& at) {
        NodeDesc n;
        bool NodeDesc::*const flags[] = {&NodeDesc::selected, &NodeDesc::frozen,
                                         &NodeDesc::dependent, &NodeDesc::hidden};
        const Present present = Fields(
            v, at,
            {"id", "name", "parent", "space", "transform", "keys", "objectOffset", "selected",
             "frozen", "dependent", "hidden", "wireColor", "controller", "object"},
            "a node", [&](int index, od::value& e, const Path& p) {
                switch (index) {
                case 0:
                    n.id = String(e, p);
                    if (n.id.empty())
                        Fail(p, "an id must not be empty");
                    return;
                case 1:
                    n.name = String(e, p);
                    return;
                case 2:
                    if (!IsNull(e, p))
                        n.parent = ReadRef(e, p);
                    return;
                case 3: {
                    const std::string space = String(e, p);
                    if (space == "world")
                        n.space = scene::Space::World;
                    else if (space != "local")
                        Fail(p, "unknown space " + Quoted(space) +
                                    "; expected \"local\" or \"world\"");
                    return;
                }
                case 4:
                    n.transform = ReadTransform(e, p, "a transform");
                    return;
                case 5: {
                    od::array keys = Array(e, p, "the keys");
                    List(keys, p, n.keys, ReadKey);
                    return;
                }
                case 6:
                    n.objectOffset = ReadTransform(e, p, "an object offset");
                    return;
                case 7:
                case 8:
                case 9:
                case 10:
                    n.*(flags[index - 7]) = Bool(e, p);
                    return;
                case 11: {
                    std::array<int, 3> rgb{};
                    Fixed<3>(
                        e, p, [] { return std::string("expected a colour [red, green, blue]"); },
                        [&](od::value& c, const Path& cp, std::size_t i) {
                            rgb[i] = static_cast<int>(Integer(c, cp, 0, 255, "a colour component"));
                        });
                    n.wireColor = rgb;
                    return;
                }
                case 12:
                    n.controller = ReadController(e, p);
                    return;
                default:
                    n.object = ReadObject(e, p);
                    return;
                }
            });
        Need(present, 1, at, "name", "a node");
        if (Has(present, 5) && n.transform && n.transform->matrix)
            Fail(at / "transform" / "matrix", detail::kKeysWithMatrix);
        return n;
    }

    static SceneDesc ReadScene(od::object& root) {
        const Path at;
        SceneDesc desc;
        bool haveVersion = false;
        const Present present = Fields(
            root, at, {"$schema", "version", "animRange", "nodes"}, "a scene file",
            [&](int index, od::value& e, const Path& p) {
                switch (index) {
                case 0:
                    String(e, p);
                    return;
                case 1: {
                    std::int64_t version = 0;
                    const od::json_type t = Type(e, p);
                    const std::string_view token =
                        t == od::json_type::number ? Token(e) : std::string_view();
                    const bool integer = t == od::json_type::number && IsIntegerToken(token) &&
                                         !e.get_int64().get(version);
                    if (!integer || version != kFormatVersion)
                        Fail(p, "this program reads version " + std::to_string(kFormatVersion) +
                                    " of the scene format, the file has " +
                                    (t == od::json_type::number || t == od::json_type::boolean ||
                                             t == od::json_type::null
                                         ? std::string(Token(e))
                                         : std::string(TypeName(t, token))));
                    haveVersion = true;
                    return;
                }
                case 2: {
                    const Present range = Fields(e, p, {"start", "end"}, "the animation range",
                                                 [&](int i, od::value& r, const Path& rp) {
                                                     (i == 0 ? desc.rangeStart : desc.rangeEnd) =
                                                         Time(r, rp);
                                                 });
                    Need(range, 0, p, "start", "the animation range");
                    Need(range, 1, p, "end", "the animation range");
                    return;
                }
                default: {
                    od::array nodes = Array(e, p, "the nodes");
                    Items(nodes, p, [&](od::value& item, const Path& ip) {
                        desc.nodes.push_back(ReadNode(item, ip));
                    });
                    return;
                }
                }
            });
        (void)haveVersion;
        Need(present, 1, at, "version", "a scene file");
        Need(present, 3, at, "nodes", "a scene file");
        return desc;
    }
};

// The part of a parse error's text after nlohmann's own prefix and place.
std::string SyntaxDetail(const std::string& what) {
    const std::size_t place = what.find("column ");
    if (place != std::string::npos) {
        const std::size_t colon = what.find(": ", place);
        if (colon != std::string::npos)
            return what.substr(colon + 2);
    }
    const std::size_t bracket = what.find("] ");
    return bracket != std::string::npos ? what.substr(bracket + 2) : what;
}

// The first problem nlohmann's parser finds in the text, without building
// anything.
struct JsonProblem {
    std::size_t offset = 0; // of the character at which parsing stopped
    std::size_t length = 0; // of the token there
    std::string detail;
    bool overflow = false; // a number too large for a double, in valid syntax
};

class NullSax {
public:
    std::optional<JsonProblem> problem;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(std::vector<std::uint8_t>&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) {
        problem = JsonProblem{position > 0 ? position - 1 : 0, token.size(), SyntaxDetail(e.what()),
                              e.id == 406};
        return false;
    }
};

// What a check of the whole text finds: its first syntax error, if any, and
// the first number too large for a double. `checked` is the text as it was
// checked, of the same length: the escapes of bytes that are not UTF-8 (lone
// low surrogates, which nlohmann's parser refuses) are other escapes of the
// same length, and the numbers too large are zeros.
struct TextCheck {
    std::optional<JsonProblem> syntax;
    std::optional<JsonProblem> overflow;
    std::string checked;
};

TextCheck CheckText(const std::string& text) {
    TextCheck check;
    check.checked = HasByteEscapes(text) ? NeutralizeByteEscapes(text) : text;
    // nlohmann's parser stops at a number too large; a few are skipped over
    // to find what comes after them (a hostile text may have millions).
    for (int overflows = 0;; ++overflows) {
        NullSax sax;
        nlohmann::json::sax_parse(check.checked, &sax);
        if (!sax.problem)
            return check;
        if (!sax.problem->overflow) {
            check.syntax = sax.problem;
            return check;
        }
        if (!check.overflow)
            check.overflow = sax.problem;
        const std::size_t end = sax.problem->offset + 1;
        if (overflows == 16 || sax.problem->length == 0 || sax.problem->length > end) {
            check.syntax = sax.problem; // reported where it is
            return check;
        }
        const std::size_t start = end - sax.problem->length;
        check.checked.replace(start, sax.problem->length, sax.problem->length, ' ');
        check.checked[start] = '0';
    }
}

[[noreturn]] void ReportFault(const Fault& fault, const std::string& text,
                              const std::string& fileName) {
    const auto at = [&](std::size_t offset) { return detail::LineColumn(text, offset); };
    const TextCheck check = CheckText(text);
    if (check.syntax) {
        const auto lc = at(check.syntax->offset);
        throw SceneFileError(fileName, lc.first, lc.second, "", check.syntax->detail, true);
    }
    if (const auto problem = detail::FindTextProblem(check.checked, kMaxDepth)) {
        const auto lc = at(problem->offset);
        throw SceneFileError(fileName, lc.first, lc.second, problem->pointer, problem->message);
    }
    if (fault.kind == Fault::Kind::Json && check.overflow) {
        // The parser stopped where a number no double holds begins.
        const auto lc = at(check.overflow->offset + 1 - check.overflow->length);
        throw SceneFileError(fileName, lc.first, lc.second, "", check.overflow->detail, true);
    }
    const std::size_t offset = detail::LocatePointer(text, fault.pointer, fault.atName);
    const auto lc = at(offset);
    std::string message = fault.message;
    switch (fault.kind) {
    case Fault::Kind::Format:
        break;
    case Fault::Kind::Count:
        message += "an array of " + std::to_string(detail::CountEntries(text, offset));
        break;
    case Fault::Kind::Number:
        message = detail::kNumberTooLarge;
        break;
    case Fault::Kind::Json:
        message = "the value cannot be read: " + message;
        break;
    }
    throw SceneFileError(fileName, lc.first, lc.second, fault.pointer, message);
}

// The parser of this thread: its buffers, sized for the largest text read
// so far, are kept for the next read up to a text of kKeptCapacity bytes.
constexpr std::size_t kKeptCapacity = std::size_t{64} << 20;

od::parser& ThreadParser() {
    thread_local od::parser parser;
    return parser;
}

// Reads the text, which has at least simdjson::SIMDJSON_PADDING bytes of
// room after its end.
// One read of the text into a description.
SceneDesc ReadDocument(const char* data, std::size_t size, std::size_t capacity) {
    od::parser& parser = ThreadParser();
    // A parser grown for a large text gives its memory back after the
    // read; below that size its buffers serve the next read of this
    // thread without touching fresh pages.
    struct Release {
        od::parser& parser;
        ~Release() {
            if (parser.capacity() > kKeptCapacity)
                parser = od::parser();
        }
    } release{parser};
    od::document doc;
    const Path root;
    if (const error_code e = parser.iterate(data, size, capacity).get(doc))
        Reader::JsonFail(root, e);
    od::json_type t;
    if (const error_code e = doc.type().get(t))
        Reader::JsonFail(root, e);
    if (t != od::json_type::object) {
        std::string_view token;
        if (doc.raw_json_token().get(token))
            token = {};
        Reader::Fail(root, std::string("expected a scene file (an object), found ") +
                               Reader::TypeName(t, Trimmed(token)));
    }
    od::object object;
    if (const error_code e = doc.get_object().get(object))
        Reader::JsonFail(root, e);
    SceneDesc desc = Reader::ReadScene(object);
    // After the whole object the parser stands at the end of the text,
    // unless something follows.
    const char* rest = nullptr;
    if (!doc.current_location().get(rest))
        Reader::JsonFail(root, simdjson::TRAILING_CONTENT);
    return desc;
}

// Reads the text, which has at least simdjson::SIMDJSON_PADDING bytes of
// room after its end: the large arrays from their text, and when that gives
// up, all of it again value by value. A fault found on the first way is the
// one the second would find, as the first takes nothing the second refuses.
SceneDesc ReadPadded(std::string_view text, const char* data, std::size_t size,
                     std::size_t capacity, const std::string& fileName) {
    try {
        try {
            return ReadDocument(data, size, capacity);
        } catch (const Rescan&) {
        }
        struct ValueByValue {
            ValueByValue() { tScanArrays = false; }
            ~ValueByValue() { tScanArrays = true; }
        } valueByValue;
        return ReadDocument(data, size, capacity);
    } catch (const Fault& fault) {
        ReportFault(fault, std::string(text), fileName);
    }
}

// Reads the text, held in `capacity` bytes from its start.
SceneDesc ParseText(std::string_view text, std::size_t capacity, const std::string& fileName) {
    // A UTF-8 byte order mark is allowed and skipped.
    const std::size_t skip = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    SceneDesc desc;
    if (capacity >= text.size() + simdjson::SIMDJSON_PADDING) {
        desc = ReadPadded(text, text.data() + skip, text.size() - skip, capacity - skip, fileName);
    } else {
        const std::size_t size = text.size() - skip;
        TextBuffer padded(size + simdjson::SIMDJSON_PADDING);
        std::memcpy(padded.Data(), text.data() + skip, size);
        std::memset(padded.Data() + size, 0, simdjson::SIMDJSON_PADDING);
        desc = ReadPadded(text, padded.Data(), size, padded.Capacity(), fileName);
    }
    CheckScene(desc, fileName, [&](const std::string& pointer) {
        const std::string whole(text);
        return detail::LineColumn(whole, detail::LocatePointer(whole, pointer));
    });
    return desc;
}

// A file's text in a buffer with room for the parser's padding.
struct FileText {
    TextBuffer buffer{0};
    std::size_t size = 0;
};

FileText ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        throw SceneFileError(path, 0, 0, "",
                             std::string("cannot open the scene file: ") +
                                 (err != 0 ? std::strerror(err) : "unknown error"));
    }
    // Read straight into a buffer with room for the parser's padding, so
    // the text is held once, and not filled with zeros before it is read.
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    FileText file;
    file.buffer =
        TextBuffer((end > 0 ? static_cast<std::size_t>(end) : 0) + simdjson::SIMDJSON_PADDING);
    std::size_t& size = file.size;
    if (end > 0) {
        in.read(file.buffer.Data(), end);
        size = static_cast<std::size_t>(in.gcount());
    }
    // Whatever a file that grows while it is read adds at the end.
    char more[4096];
    while (in.read(more, sizeof more) || in.gcount() > 0) {
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        if (size + n + simdjson::SIMDJSON_PADDING > file.buffer.Capacity())
            file.buffer.Grow(
                std::max(2 * file.buffer.Capacity(), size + n + simdjson::SIMDJSON_PADDING), size);
        std::memcpy(file.buffer.Data() + size, more, n);
        size += n;
    }
    if (in.bad())
        throw SceneFileError(path, 0, 0, "", "cannot read the scene file");
    // The parser reads into the padding; it is zeros, so that nothing it
    // does depends on bytes the file did not give.
    std::memset(file.buffer.Data() + size, 0, simdjson::SIMDJSON_PADDING);
    return file;
}

} // namespace

SceneFileError::SceneFileError(std::string file, int line, int column, std::string pointer,
                               std::string message, bool syntax)
    : std::runtime_error([&] {
          std::string w = file;
          if (line > 0)
              w += ":" + std::to_string(line) + ":" + std::to_string(column);
          w += ": ";
          if (syntax)
              w += "syntax error: ";
          else if (line > 0 || !pointer.empty())
              w += "error at " + (pointer.empty() ? std::string("/") : pointer) + ": ";
          return w + message;
      }()),
      file_(std::move(file)), line_(line), column_(column), pointer_(std::move(pointer)),
      message_(std::move(message)), syntax_(syntax) {}

SceneDesc ParseSceneText(const std::string& text, const std::string& fileName) {
    // The bytes past a string's end are not its own to read: the text is
    // copied into padding of the parser's kind.
    return ParseText(text, text.size(), fileName);
}

SceneDesc LoadSceneFile(const std::string& path) {
    FileText file = ReadFileText(path);
    const std::size_t skip =
        std::string_view(file.buffer.Data(), file.size).compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // The first read gives the text's pages back behind it, so that the
    // text and the description it becomes are not held in full together.
    // A text that does not read the plain way is read again from the file,
    // whole, the usual way, which finds what is wrong and where.
    std::optional<SceneDesc> desc;
    {
        struct Releasing {
            explicit Releasing(TextBuffer& text) { tReleasing = &text; }
            ~Releasing() { tReleasing = nullptr; }
        } releasing(file.buffer);
        try {
            desc = ReadDocument(file.buffer.Data() + skip, file.size - skip,
                                file.buffer.Capacity() - skip);
        } catch (const Rescan&) {
        } catch (const Fault&) {
        }
    }
    if (!desc) {
        if (file.buffer.Released())
            file = ReadFileText(path);
        return ParseText(std::string_view(file.buffer.Data(), file.size), file.buffer.Capacity(),
                         path);
    }
    CheckScene(*desc, path, [&](const std::string& pointer) {
        // The place of a fault is found in the whole text.
        if (file.buffer.Released()) {
            try {
                file = ReadFileText(path);
            } catch (const SceneFileError&) {
                return std::pair<int, int>(0, 0);
            }
        }
        const std::string whole(file.buffer.Data(), file.size);
        return detail::LineColumn(whole, detail::LocatePointer(whole, pointer));
    });
    return std::move(*desc);
}

} // namespace scenefile
