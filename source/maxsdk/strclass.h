// The host's string class, as far as the module uses it: a growable
// zero-terminated character string that objects fill with their names.
#pragma once

#include <string>

class CStr {
public:
    CStr() = default;
    CStr(const char* s) : s_(s != nullptr ? s : "") {}
    CStr& operator=(const char* s) {
        s_ = s != nullptr ? s : "";
        return *this;
    }
    const char* data() const { return s_.c_str(); }
    operator const char*() const { return s_.c_str(); }
    int Length() const { return static_cast<int>(s_.size()); }
    bool operator==(const char* s) const { return s != nullptr && s_ == s; }
    bool operator!=(const char* s) const { return !(*this == s); }

private:
    std::string s_;
};

typedef CStr TSTR;
