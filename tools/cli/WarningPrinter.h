// The terminal's view of a command's warnings, for every command that shows
// them (import warnings, and the blended vertices a model file cannot hold
// well): the first few of each code, then one line for each code. The
// reports (--report-json) hold every warning; this only decides what the
// terminal shows.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

namespace vgfexpcli {

// How many warnings of one code the terminal shows.
inline constexpr int kShownPerCode = 5;

class WarningPrinter {
public:
    // Lines read "vgfexp: PLACE: warning: ..."; a quiet printer shows
    // nothing.
    WarningPrinter(std::ostream& err, std::string place, bool quiet);

    // Counts a warning and shows it while fewer than kShownPerCode of its
    // code have been shown.
    void Add(const std::string& code, const std::string& message);
    // Counts a blend warning ("blend-magnified" with its magnification kept
    // for the closing line, or "blend-not-invertible") and shows it so.
    void AddBlend(const std::string& code, const std::string& message, double magnification);

    // The closing lines of warnings shown one by one: "and N more CODE
    // warnings" for each code beyond those shown, pointing to
    // --report-json when `reportAsked` is false.
    void FinishMore(bool reportAsked);
    // The closing lines of blend warnings: "N CODE vertices" for each code,
    // "(the worst magnified X times)" after the magnified ones.
    void FinishCounts();

private:
    std::ostream& err_;
    std::string place_;
    bool quiet_;
    std::map<std::string, int> counts_; // by code, in code order
    double worst_ = 0.0;
};

} // namespace vgfexpcli
