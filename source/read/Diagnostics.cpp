/*
 * Collects problems with a limit on how many of each code are stored. Fault and Warn both go
 * through Add, which updates the totals and the tally of the code before it decides whether to
 * keep the item, so counts stay exact however many are dropped. Count and Suppressed read the
 * tallies, while Find sees only kept items.
 */
#include "read/Diagnostics.h"

#include <utility>

namespace vgfread {

const char* SeverityName(Severity severity) {
    return severity == Severity::Fault ? "fault" : "warning";
}

Diagnostics::Diagnostics(std::size_t capPerCode) : cap_(capPerCode) {}

void Diagnostics::Add(Severity severity, const char* code, std::uint64_t offset,
                      std::string message) {
    (severity == Severity::Fault ? faults_ : warnings_) += 1;
    // The tally takes its severity from the first use of a code; later ones do not change it.
    Tally& tally = tallies_.try_emplace(code, Tally{severity, 0}).first->second;
    tally.total += 1;
    // With a cap of 10, the eleventh is counted but not stored.
    if (tally.total > cap_)
        return;
    Diagnostic d;
    d.offset = offset;
    d.severity = severity;
    d.code = code;
    d.message = std::move(message);
    items_.push_back(std::move(d));
}

void Diagnostics::Fault(const char* code, std::uint64_t offset, std::string message) {
    Add(Severity::Fault, code, offset, std::move(message));
}

void Diagnostics::Warn(const char* code, std::uint64_t offset, std::string message) {
    Add(Severity::Warning, code, offset, std::move(message));
}

std::vector<SuppressedCount> Diagnostics::Suppressed() const {
    std::vector<SuppressedCount> suppressed;
    for (const auto& [code, tally] : tallies_) {
        if (tally.total > cap_)
            suppressed.push_back(SuppressedCount{code, tally.severity, tally.total - cap_});
    }
    return suppressed;
}

std::size_t Diagnostics::Count(const std::string& code) const {
    const auto it = tallies_.find(code);
    return it == tallies_.end() ? 0 : it->second.total;
}

const Diagnostic* Diagnostics::Find(const std::string& code) const {
    // With a cap of 0 nothing is kept, so this gives null even when Count is above zero.
    for (const Diagnostic& d : items_) {
        if (d.code == code)
            return &d;
    }
    return nullptr;
}

} // namespace vgfread
