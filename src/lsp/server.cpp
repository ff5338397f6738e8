// Dispatch by method name, the lifecycle's rules on what is answered when,
// and JSON-RPC's errors for messages that are not what they should be.
// Every member of a message is looked up with its type checked, so no
// message can make the server fail; a request with bad params gets an
// error and a notification with bad params is dropped, as the protocol says.
#include "lsp/server.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <new>
#include <span>
#include <utility>

#include "lsp/actions.hpp"
#include "lsp/completion.hpp"
#include "lsp/diagnostics.hpp"
#include "lsp/framing.hpp"
#include "lsp/hover.hpp"
#include "lsp/symbols.hpp"
#include "lsp/text.hpp"
#include "support/utf8.hpp"
#include "support/version.hpp"

namespace kvmc::lsp {

namespace {

using nlohmann::json;

constexpr int TEXT_DOCUMENT_SYNC_INCREMENTAL = 2;
constexpr std::size_t NAME_SHOWN = 64;  // bytes of an unknown method's name in its error

// The member at `keys`, one object inside the next, or nothing.
const json* member(const json& value, std::initializer_list<const char*> keys) {
  const json* at = &value;
  for (const char* key : keys) {
    if (!at->is_object()) return nullptr;
    const auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

std::optional<std::string> string_at(const json& value, std::initializer_list<const char*> keys) {
  const json* found = member(value, keys);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

json error_response(const json& id, ErrorCode code, std::string message) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"error", {{"code", static_cast<int>(code)}, {"message", std::move(message)}}}};
}

// `what`: "'textDocument/didChange'", or "a message" when none could be read.
json out_of_memory(const json& id, const std::string& what) {
  return error_response(id, ErrorCode::INTERNAL_ERROR, "out of memory while handling " + what);
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

json publish_json(const std::string& uri, json diagnostics) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", std::move(diagnostics)}}}};
}

// The diagnostics of an open document, read off its annotated compile; a
// clean one needs none of its places, and the others only those of the
// lines up to the last they name.
json publish(const std::string& uri, const Document& document, const AnnotatedSource& annotated) {
  std::size_t last_line = 0;
  for (const Diagnostic& diagnostic : annotated.diagnostics) {
    last_line = std::max(last_line, diagnostic.where.line);
  }
  json message =
      publish_json(uri, annotated.diagnostics.empty()
                            ? json::array()
                            : diagnostics_for(annotated, TextPlaces(document.text, last_line)));
  message["params"]["version"] = document.version;
  return message;
}

CompletionItemKind completion_kind(CompletionKind kind) {
  switch (kind) {
    case CompletionKind::LINE_HEAD: return CompletionItemKind::KEYWORD;
    case CompletionKind::NOTE: return CompletionItemKind::VALUE;
    case CompletionKind::COMMAND: return CompletionItemKind::FUNCTION;
    case CompletionKind::MARK: return CompletionItemKind::OPERATOR;
  }
  return CompletionItemKind::FUNCTION;
}

// Whether the client lists `wanted` among its hover formats before plain text.
bool prefers(const json& formats, std::string_view wanted) {
  if (!formats.is_array()) return false;
  for (const json& format : formats) {
    if (format == wanted) return true;
    if (format == "plaintext") return false;
  }
  return false;
}

}  // namespace

json Server::frame_problem(std::string_view problem) {
  return error_response(nullptr, ErrorCode::PARSE_ERROR,
                        "malformed message: " + std::string(problem));
}

std::vector<json> Server::handle(const json& message) {
  return settled(handle_message(message, false));
}

std::vector<json> Server::handle_body(std::string_view body) {
  return settled(receive(body));
}

std::vector<json> Server::receive(std::string_view body) {
  const bool escaped = !is_utf8(body);
  // Valid UTF-8, as nearly every message is, is parsed where it lies.
  const json message = escaped ? json::parse(escape_bytes(body), nullptr, false)
                               : json::parse(body.begin(), body.end(), nullptr, false);
  if (message.is_discarded()) {
    return {error_response(nullptr, ErrorCode::PARSE_ERROR, "the message is not valid JSON")};
  }
  return handle_message(message, escaped);
}

std::vector<json> Server::settled(std::vector<json> replies) {
  std::vector<json> published = settle();
  std::move(published.begin(), published.end(), std::back_inserter(replies));
  return replies;
}

std::vector<json> Server::settle() {
  std::vector<json> replies;
  for (auto at = documents_.begin(); at != documents_.end();) {
    if (at->second.pending == Pending::NONE || compile(at, replies)) {
      ++at;
    } else {
      at = documents_.erase(at);
    }
  }
  return replies;
}

bool Server::compile(std::map<std::string, Open, std::less<>>::iterator at,
                     std::vector<json>& replies) {
  Open& open = at->second;
  const Pending pending = std::exchange(open.pending, Pending::NONE);
  try {
    // Should the compile run out of memory, the document is left with an
    // empty compile, not the last one, which no longer matches its text.
    // The compile of the text before lends the new one its buffers. Only
    // the errors an editor is shown are made whole, and one more, which
    // stands for those not shown.
    open.annotated = annotate_source(bytes_of(open.document.text), std::move(open.annotated),
                                     MAX_PUBLISHED_DIAGNOSTICS + 1);
    replies.push_back(publish(at->first, open.document, open.annotated));
    return true;
  } catch (const std::bad_alloc&) {
    // Told as the message that changed the text; a document that could not
    // be compiled once is not open.
    replies.push_back(out_of_memory(nullptr, pending == Pending::OPENED
                                                 ? "'textDocument/didOpen'"
                                                 : "'textDocument/didChange'"));
    return pending != Pending::OPENED;
  }
}

std::vector<json> Server::handle_message(const json& message, bool bytes_escaped) {
  if (!message.is_object()) {
    return {error_response(nullptr, ErrorCode::INVALID_REQUEST, "a message must be a JSON object")};
  }
  const json* method = member(message, {"method"});
  const json* id = member(message, {"id"});
  const bool good_id = id != nullptr && (id->is_string() || id->is_number_integer());
  const json reply_id = good_id ? *id : json(nullptr);
  if (method == nullptr) {
    // A response: the server sends no requests, so there is nothing to match it with.
    if (id != nullptr && (member(message, {"result"}) || member(message, {"error"}))) return {};
    return {error_response(reply_id, ErrorCode::INVALID_REQUEST, "a message without a method")};
  }
  if (id != nullptr && !good_id) {
    return {error_response(nullptr, ErrorCode::INVALID_REQUEST,
                           "a request's id must be an integer or a string")};
  }
  const bool versioned = string_at(message, {"jsonrpc"}) == "2.0";
  if (!method->is_string() || !versioned) {
    if (id == nullptr) return {};
    return {error_response(reply_id, ErrorCode::INVALID_REQUEST,
                           !versioned ? R"(a request must say "jsonrpc": "2.0")"
                                      : "a request's method must be a string")};
  }
  const auto& name = method->get_ref<const std::string&>();
  const json* given = member(message, {"params"});
  const json no_params;
  const json& params = given != nullptr ? *given : no_params;
  // What a request reads, and what the editor sees before "exit", is the
  // documents as the messages before them left them.
  std::vector<json> replies = id != nullptr || name == "exit" ? settle() : std::vector<json>();
  const auto with = [&replies](json reply) {
    replies.push_back(std::move(reply));
    return std::move(replies);
  };
  try {
    if (id == nullptr) {
      for (json& reply : notification(name, params, bytes_escaped)) {
        replies.push_back(std::move(reply));
      }
      return replies;
    }
    Outcome outcome = request(name, params);
    if (outcome.error) {
      return with(error_response(reply_id, outcome.error->code, std::move(outcome.error->message)));
    }
    return with({{"jsonrpc", "2.0"}, {"id", reply_id}, {"result", std::move(outcome.result)}});
  } catch (const json::exception& error) {
    // Not reached by any message the checks above let through; a safety net all the same.
    if (id == nullptr) return replies;
    return with(error_response(reply_id, ErrorCode::INTERNAL_ERROR, error.what()));
  } catch (const std::bad_alloc&) {
    // What this message needed is freed again: it gets its error (a notification
    // one with no id, having none to answer), and the server goes on.
    return with(out_of_memory(reply_id, "'" + name.substr(0, NAME_SHOWN) + "'"));
  }
}

Server::Outcome Server::request(std::string_view method, const json& params) {
  if (state_ == State::WAITING && method != "initialize") {
    return {nullptr, Error{ErrorCode::SERVER_NOT_INITIALIZED, "the server is not initialized yet"}};
  }
  if (state_ == State::SHUT_DOWN) {
    return {nullptr, Error{ErrorCode::INVALID_REQUEST, "the server is shut down"}};
  }
  if (method == "initialize") {
    if (state_ != State::WAITING) {
      return {nullptr, Error{ErrorCode::INVALID_REQUEST, "initialize came twice"}};
    }
    return initialize(params);
  }
  if (method == "shutdown") {
    state_ = State::SHUT_DOWN;
    return {nullptr, std::nullopt};
  }
  if (method == "textDocument/hover") return hover(params);
  if (method == "textDocument/completion") return completion(params);
  if (method == "textDocument/codeAction") return code_action(params);
  if (method == "textDocument/documentSymbol") return document_symbol(params);
  return {nullptr, Error{ErrorCode::METHOD_NOT_FOUND,
                         "no method '" + std::string(method.substr(0, NAME_SHOWN)) + "'"}};
}

std::vector<json> Server::notification(std::string_view method, const json& params,
                                       bool bytes_escaped) {
  if (method == "exit") {
    exit_status_ = state_ == State::SHUT_DOWN ? 0 : 1;
    return {};
  }
  // Before initialize and after shutdown, notifications are dropped.
  if (state_ != State::RUNNING) return {};
  if (method == "textDocument/didOpen") return did_open(params, bytes_escaped);
  if (method == "textDocument/didChange") return did_change(params, bytes_escaped);
  if (method == "textDocument/didClose") return did_close(params);
  // "initialized", "$/cancelRequest" (every request is answered before the
  // next message is read, so there is never one to cancel) and the rest.
  return {};
}

Server::Outcome Server::initialize(const json& params) {
  state_ = State::RUNNING;
  const json* text_document = member(params, {"capabilities", "textDocument"});
  if (text_document != nullptr) {
    const json* formats = member(*text_document, {"hover", "contentFormat"});
    markdown_ = formats != nullptr && prefers(*formats, "markdown");
    const json* nested =
        member(*text_document, {"documentSymbol", "hierarchicalDocumentSymbolSupport"});
    hierarchical_ = nested != nullptr && *nested == true;
  }
  // A meter the server cannot read leaves 4/4: an editor's setting is no reason to fail.
  if (const auto meter = string_at(params, {"initializationOptions", "meter"})) {
    meter_ = parse_meter(*meter).value_or(Meter{});
  }
  json capabilities = {
      {"positionEncoding", "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", TEXT_DOCUMENT_SYNC_INCREMENTAL}}},
      {"hoverProvider", true},
      {"completionProvider", {{"triggerCharacters", {"#", "@"}}}},
      {"codeActionProvider", {{"codeActionKinds", {QUICK_FIX, FIX_ALL}}}},
      {"documentSymbolProvider", true},
  };
  return {{{"capabilities", capabilities},
           {"serverInfo", {{"name", "kvmtool lsp"}, {"version", version_text()}}}},
          std::nullopt};
}

Server::Open* Server::document_of(const json& params, Outcome& outcome) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  if (!uri) {
    outcome.error = Error{ErrorCode::INVALID_PARAMS, "params.textDocument.uri must be a string"};
    return nullptr;
  }
  const auto found = documents_.find(*uri);
  if (found == documents_.end()) {
    outcome.error = Error{ErrorCode::INVALID_PARAMS, "the document is not open: " + *uri};
    return nullptr;
  }
  return &found->second;
}

Server::Open* Server::document_at(const json& params, Outcome& outcome,
                                  std::optional<Position>& position) {
  Open* open = document_of(params, outcome);
  if (open == nullptr) return nullptr;
  const json* at = member(params, {"position"});
  position = at != nullptr ? position_of(*at) : std::nullopt;
  if (position) return open;
  outcome.error = Error{ErrorCode::INVALID_PARAMS, "params.position must be a position"};
  return nullptr;
}

Server::Outcome Server::hover(const json& params) {
  Outcome outcome{nullptr, std::nullopt};
  std::optional<Position> position;
  Open* open = document_at(params, outcome, position);
  if (open == nullptr) return outcome;
  // The editor's line n holds no more than the compiler's lines up to n + 1
  // (the editor breaks lines at more bytes): only those are indexed.
  const TextPlaces places(open->document.text, position->line + 1);
  const auto found = hover_at(open->annotated, places.source(), places.source_position(*position),
                              markdown_, meter_);
  if (!found) return outcome;
  outcome.result = {
      {"contents", {{"kind", markdown_ ? "markdown" : "plaintext"}, {"value", found->text}}},
      {"range", range_json(places.range_of(found->where, found->length))}};
  return outcome;
}

Server::Outcome Server::completion(const json& params) {
  Outcome outcome{nullptr, std::nullopt};
  std::optional<Position> position;
  Open* open = document_at(params, outcome, position);
  if (open == nullptr) return outcome;
  const TextPlaces places(open->document.text, position->line + 1);
  outcome.result = json::array();
  // Behind a Ctrl-Z nothing is read, and the compiler's places end at it.
  if (places.editor().offset_of(*position) > places.source().end()) return outcome;
  const SourcePosition where = places.source_position(*position);
  for (const CompletionItem& item : completion_items(open->annotated, places.source(), where)) {
    json entry(json::value_t::object);
    entry.emplace("label", item.label);
    entry.emplace("kind", static_cast<int>(completion_kind(item.kind)));
    entry.emplace("detail", item.detail);
    entry.emplace("documentation", item.documentation);
    entry.emplace("textEdit", json{{"range", range_json(places.range_of(item.from, item.length))},
                                   {"newText", item.label}});
    outcome.result.push_back(std::move(entry));
  }
  return outcome;
}

Server::Outcome Server::code_action(const json& params) {
  Outcome outcome{nullptr, std::nullopt};
  Open* open = document_of(params, outcome);
  if (open == nullptr) return outcome;
  const json* start = member(params, {"range", "start"});
  const json* end = member(params, {"range", "end"});
  const auto from = start != nullptr ? position_of(*start) : std::nullopt;
  const auto to = end != nullptr ? position_of(*end) : std::nullopt;
  if (!from || !to)
    return {nullptr, Error{ErrorCode::INVALID_PARAMS, "params.range must be a range"}};
  // Kinds the client does not name as strings are none it asks for.
  std::optional<std::vector<std::string>> only;
  if (const json* kinds = member(params, {"context", "only"});
      kinds != nullptr && kinds->is_array()) {
    only.emplace();
    for (const json& kind : *kinds) {
      if (kind.is_string()) only->push_back(kind.get<std::string>());
    }
  }
  outcome.result = code_actions(open->annotated, open->document.text,
                                *string_at(params, {"textDocument", "uri"}), {*from, *to}, only);
  return outcome;
}

Server::Outcome Server::document_symbol(const json& params) {
  Outcome outcome{nullptr, std::nullopt};
  Open* open = document_of(params, outcome);
  if (open == nullptr) return outcome;
  const TextPlaces places(open->document.text);
  outcome.result = document_symbols(open->annotated, places, hierarchical_,
                                    *string_at(params, {"textDocument", "uri"}));
  return outcome;
}

std::vector<json> Server::did_open(const json& params, bool bytes_escaped) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  auto text = string_at(params, {"textDocument", "text"});
  if (!uri || !text) return {};
  if (bytes_escaped) restore_bytes(*text);
  const json* version = member(params, {"textDocument", "version"});
  Document document{std::move(*text), version != nullptr && version->is_number_integer()
                                          ? version->get<std::int64_t>()
                                          : 0};
  documents_.insert_or_assign(*uri, Open{std::move(document), {}, Pending::OPENED});
  return {};
}

std::vector<json> Server::did_change(const json& params, bool bytes_escaped) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  const json* changes = member(params, {"contentChanges"});
  if (!uri || changes == nullptr) return {};
  const auto found = documents_.find(*uri);
  auto edits = edits_of(*changes);
  if (found == documents_.end() || !edits) return {};
  if (bytes_escaped) {
    for (TextEdit& edit : *edits) restore_bytes(edit.text);
  }
  Open& open = found->second;
  apply_edits(open.document.text, *edits);
  const json* version = member(params, {"textDocument", "version"});
  if (version != nullptr && version->is_number_integer()) {
    open.document.version = version->get<std::int64_t>();
  }
  if (open.pending == Pending::NONE) open.pending = Pending::CHANGED;
  return {};
}

std::vector<json> Server::did_close(const json& params) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  if (!uri || documents_.erase(*uri) == 0) return {};
  return {publish_json(*uri, json::array())};  // the editor clears what it showed
}

int serve(std::streambuf& in, TextOut& out) {
  MessageReader reader(in);
  Server server;
  for (;;) {
    std::vector<json> replies;
    bool ended = false;
    try {
      const Frame frame = reader.next();
      ended = frame.kind == Frame::Kind::END;
      if (frame.kind == Frame::Kind::MESSAGE) replies = server.receive(frame.body);
      if (frame.kind == Frame::Kind::PROBLEM) replies = {Server::frame_problem(frame.problem)};
    } catch (const std::bad_alloc&) {
      // Too big to be read or parsed at all: an error that names no message.
      replies = {out_of_memory(nullptr, "a message")};
    }
    // The documents are compiled once no more messages wait: a burst of
    // changes costs one compile.
    if (ended || !reader.waiting()) {
      std::vector<json> published = server.settle();
      std::move(published.begin(), published.end(), std::back_inserter(replies));
    }
    // Strings from the client may hold what is not UTF-8: replaced, never a failure.
    for (const json& reply : replies) {
      out << framed(reply.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    if (!out.flush()) return 1;  // the client has gone: its end of the pipe is closed
    if (ended) return 1;         // the input ended without "exit"
    if (const auto status = server.exit_status()) return *status;
  }
}

}  // namespace kvmc::lsp
