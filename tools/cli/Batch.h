// vgfexp convert: files and folders into a folder of models and animations,
// the inputs in parallel (one process each, as the module keeps state of its
// own), a progress bar on a terminal, a summary table and one report.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vgfexpcli {

struct ExportSettings;
struct ImportCliOptions;

struct BatchOptions {
    std::vector<std::string> inputs;
    std::string outputDir;
    std::string jobsText; // --jobs as given
    // Internal: convert this one input in this process, naming its files
    // after `stem`.
    bool one = false;
    std::string stem;
};

CLI::App* AddConvertCommand(CLI::App& app, BatchOptions& options, ImportCliOptions& importOptions);

int RunConvert(const BatchOptions& options, const ImportCliOptions& importOptions,
               const ExportSettings& settings, std::ostream& out, std::ostream& err);

} // namespace vgfexpcli
