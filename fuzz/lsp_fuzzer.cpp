// Fuzzes the language server. The bytes are read three ways: as the stream
// of framed messages behind an initialize and the opening of a song, as the
// body of one message, and as the text of a document that is then changed,
// hovered over and completed everywhere, fixed and outlined. No input may crash or hang it, and
// every reply must be a JSON-RPC message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "lsp/framing.hpp"
#include "lsp/server.hpp"

namespace {

using nlohmann::json;

constexpr const char* URI = "file:///fuzz.mml";

void check_replies(const std::vector<json>& replies) {
  for (const json& reply : replies) {
    if (!reply.is_object() || reply.value("jsonrpc", "") != "2.0") {
      std::fprintf(stderr, "not a JSON-RPC message: %s\n",
                   reply.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
      std::abort();
    }
    (void)reply.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

std::string framed_message(const json& message) {
  return kvmc::lsp::framed(message.dump());
}

json initialize() {
  return {{"jsonrpc", "2.0"},
          {"id", 1},
          {"method", "initialize"},
          {"params",
           {{"capabilities",
             {{"textDocument",
               {{"hover", {{"contentFormat", {"markdown"}}}},
                {"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}}}}}}}}};
}

json open(const std::string& text) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", URI}, {"version", 1}, {"text", text}}}}}};
}

json at(std::uint64_t line, std::uint64_t character) {
  return {{"line", line}, {"character", character}};
}

json hover(std::uint64_t line, std::uint64_t character) {
  return {{"jsonrpc", "2.0"},
          {"id", 2},
          {"method", "textDocument/hover"},
          {"params", {{"textDocument", {{"uri", URI}}}, {"position", at(line, character)}}}};
}

json completion(std::uint64_t line, std::uint64_t character) {
  json request = hover(line, character);
  request["method"] = "textDocument/completion";
  return request;
}

json code_action(std::uint64_t line, std::uint64_t from, std::uint64_t to, json only) {
  json params = {{"textDocument", {{"uri", URI}}},
                 {"range", {{"start", at(line, from)}, {"end", at(line, to)}}},
                 {"context", {{"diagnostics", json::array()}}}};
  if (!only.is_null()) params["context"]["only"] = std::move(only);
  return {{"jsonrpc", "2.0"},
          {"id", 4},
          {"method", "textDocument/codeAction"},
          {"params", std::move(params)}};
}

// The bytes as the stream after a valid start.
void as_stream(const std::string& bytes) {
  const std::string input = framed_message(initialize()) +
                            framed_message(open("#0 t120 o5 l8 c d e4.\n#1 o3 r2 g\n@A1\n")) +
                            bytes;
  std::istringstream in(input);
  kvmc::StringOut out;
  const int status = kvmc::lsp::serve(*in.rdbuf(), out);
  if (status != 0 && status != 1) std::abort();
}

// `text` as a JSON string with its bytes as they are, as an editor may send
// a document that is not UTF-8.
std::string raw_json_string(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      quoted += "\\u00";
      quoted += "0123456789abcdef"[byte >> 4];
      quoted += "0123456789abcdef"[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The bytes as one message's body, and as a document's text.
void as_message_and_text(const std::string& bytes) {
  kvmc::lsp::Server server;
  check_replies(server.handle(initialize()));
  check_replies(server.handle_body(bytes));
  check_replies(server.handle_body(
      R"({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": )"
      R"({"uri": "file:///fuzz.mml", "version": 1, "text": )" +
      raw_json_string(bytes) + "}}}"));
  const auto byte = [&](std::size_t i) -> std::uint64_t {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
  };
  check_replies(server.handle(
      {{"jsonrpc", "2.0"},
       {"method", "textDocument/didChange"},
       {"params",
        {{"textDocument", {{"uri", URI}, {"version", 3}}},
         {"contentChanges",
          {{{"range", {{"start", at(byte(0) % 8, byte(1))}, {"end", at(byte(2) % 8, byte(3))}}},
            {"text", "#0 c\n"}}}}}}}));
  // Hover and completion at the first columns of the first lines, and at
  // columns the bytes name; the code actions of each of those lines.
  for (std::uint64_t line = 0; line < 6; ++line) {
    for (std::uint64_t character : {0u, 1u, 2u, 3u, 4u, 6u, 9u}) {
      check_replies(server.handle(hover(line, character)));
      check_replies(server.handle(completion(line, character)));
    }
    check_replies(server.handle(hover(line, byte(4 + line))));
    check_replies(server.handle(completion(line, byte(4 + line))));
    check_replies(server.handle(code_action(line, 0, byte(4 + line), nullptr)));
  }
  check_replies(server.handle(code_action(0, 0, 0, {"source"})));
  check_replies(server.handle({{"jsonrpc", "2.0"},
                               {"id", 3},
                               {"method", "textDocument/documentSymbol"},
                               {"params", {{"textDocument", {{"uri", URI}}}}}}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  as_stream(bytes);
  as_message_and_text(bytes);
  return 0;
}
