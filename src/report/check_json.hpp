// A source checked for a tool: its findings as the check's options show them,
// the verdict, and the JSON object that stands for the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "inspect/annotated.hpp"
#include "inspect/meter.hpp"

namespace kvmc {

inline constexpr std::size_t DEFAULT_MAX_ERRORS = 20;

// What the check's options change.
struct CheckSettings {
  bool warnings_are_errors = false;
  std::vector<std::string> silenced;            // -Wno-CODE: warnings of these names are not shown
  std::vector<std::string> as_errors;           // -Werror=CODE: warnings of these names are errors
  std::size_t max_errors = DEFAULT_MAX_ERRORS;  // compile errors shown per file; 0: all
  Meter meter;                                  // the summary's bars
};

struct CheckedSource {
  AnnotatedSource report;  // its diagnostics as shown
  bool ok = false;         // no error, nor a warning made one
};

// The source annotated, its diagnostics as `settings` show them: silenced
// warnings left out, warnings made errors, and the compile errors past
// max_errors counted in one "N more errors not shown". kvmc's own error, the
// first, always shows.
CheckedSource check_with(std::span<const std::uint8_t> source, const CheckSettings& settings);

// {"file", "ok", "diagnostics", "summary" when it compiled}.
nlohmann::json checked_file_json(const std::string& file, const CheckedSource& checked,
                                 const Meter& meter);

// A JSON document as the tools print it: indented by two, and any bytes of a
// name that are not UTF-8 replaced, never a failure.
std::string json_text(const nlohmann::json& document);

}  // namespace kvmc
