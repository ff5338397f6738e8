// The editor's code actions: the fixes of the diagnostics over a range, each
// a quick fix, and one action that makes every preferred fix of a document.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/annotated.hpp"
#include "lsp/text.hpp"

namespace kvmc::lsp {

inline constexpr std::string_view QUICK_FIX = "quickfix";
inline constexpr std::string_view FIX_ALL = "source.fixAll";

// The CodeAction objects for `range` of the document at `uri`, whose text is
// `text` and compile `annotated`: each fix of a published diagnostic whose
// range meets `range` (overlapping or touching it) as a quick fix naming that
// diagnostic, then one FIX_ALL action that makes every preferred fix of the
// document (never a guess) when it has any. `only`: the kinds the client asks
// for, or none; without it FIX_ALL comes only behind quick fixes, so a range
// with nothing to mend gets no action.
nlohmann::json code_actions(const AnnotatedSource& annotated, std::string_view text,
                            std::string_view uri, Range range,
                            const std::optional<std::vector<std::string>>& only);

}  // namespace kvmc::lsp
