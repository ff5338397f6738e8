// A source checked for a tool: warnings made errors when asked, the verdict,
// and the JSON object that stands for the file.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "inspect/check.hpp"

namespace kvmc {

struct CheckedSource {
  CheckReport report;
  bool ok = false;  // no error, and no warning when warnings are errors
};

CheckedSource check_with(std::span<const std::uint8_t> source, bool warnings_are_errors);

// {"file", "ok", "diagnostics", "summary" when it compiled}.
nlohmann::json checked_file_json(const std::string& file, const CheckedSource& checked);

// A JSON document as the tools print it: indented by two, and any bytes of a
// name that are not UTF-8 replaced, never a failure.
std::string json_text(const nlohmann::json& document);

}  // namespace kvmc
