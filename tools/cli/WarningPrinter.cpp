/*
 * Shows warnings as they arrive, up to a limit for each code, and sums up the rest at the end. Add
 * and AddBlend fill counts_, and AddBlend also keeps the largest magnification. FinishMore and
 * FinishCounts read that state, so they belong after the last warning.
 */
#include "WarningPrinter.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <utility>

namespace vgfexpcli {

WarningPrinter::WarningPrinter(std::ostream& err, std::string place, bool quiet)
    : err_(err), place_(std::move(place)), quiet_(quiet) {}

void WarningPrinter::Add(const std::string& code, const std::string& message) {
    // A quiet printer stops at the first test and counts nothing; otherwise the count keeps rising
    // past the limit.
    if (!quiet_ && ++counts_[code] <= kShownPerCode)
        err_ << "vgfexp: " << place_ << ": warning: " << message << std::endl;
}

void WarningPrinter::AddBlend(const std::string& code, const std::string& message,
                              double magnification) {
    if (code == "blend-magnified")
        worst_ = std::max(worst_, magnification);
    Add(code, message);
}

void WarningPrinter::FinishMore(bool reportAsked) {
    if (quiet_)
        return;
    // Eight warnings of one code give five lines and then "and 3 more".
    for (const auto& [code, n] : counts_)
        if (n > kShownPerCode)
            err_ << "vgfexp: " << place_ << ": warning: and " << n - kShownPerCode << " more "
                 << code << " warnings" << (reportAsked ? "" : " (all in --report-json)")
                 << std::endl;
}

void WarningPrinter::FinishCounts() {
    if (quiet_)
        return;
    for (const auto& [code, n] : counts_) {
        err_ << "vgfexp: " << place_ << ": warning: " << n << " " << code << " vertices";
        if (code == "blend-magnified") {
            char text[64];
            std::snprintf(text, sizeof text, " (the worst magnified %.0f times)", worst_);
            err_ << text;
        }
        err_ << std::endl;
    }
}

} // namespace vgfexpcli
