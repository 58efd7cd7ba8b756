// The import report as a JSON value, and JSON reports written as text.
//
// Names are bytes that need not be UTF-8, and nlohmann::json refuses to
// write such strings (and to read their escapes back). A report is therefore
// kept as a value with the names as they are, and written with DumpReport,
// which writes every byte that is not UTF-8 as the escape scenefile/NameText.h
// describes. Programs that add to the import's report take ReportValue,
// not the text of ReportJson.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "import/Import.h"

namespace vgfimport {

// What ReportJson writes, as a value.
nlohmann::ordered_json ReportValue(const std::string& file, const ImportResult& result);

// j.dump(indent), but strings and member names that are not UTF-8 written
// with byte escapes rather than refused.
std::string DumpReport(const nlohmann::ordered_json& j, int indent = 2);

// Reads a report DumpReport wrote, the byte escapes back into bytes; throws
// as nlohmann::json::parse does.
nlohmann::ordered_json ParseReport(const std::string& text);

} // namespace vgfimport
