// The language server: one JSON-RPC message in, the messages to send out.
// It holds the open documents and the lifecycle; reading and writing the
// stream is serve's.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/annotated.hpp"
#include "inspect/meter.hpp"
#include "lsp/document.hpp"
#include "lsp/protocol.hpp"
#include "support/text_out.hpp"

namespace kvmc::lsp {

class Server {
 public:
  // The responses and notifications that answer `message`, in order; a
  // document it opens or changes is compiled, and its diagnostics published.
  std::vector<nlohmann::json> handle(const nlohmann::json& message);
  // The same for a message's bytes, which need be neither JSON nor UTF-8.
  std::vector<nlohmann::json> handle_body(std::string_view body);
  // The same, but a document the message opens or changes is compiled only
  // when a request or "exit" comes, or at settle(): the changes that came
  // together are applied in order and compiled once, and only the last
  // version's diagnostics are published.
  std::vector<nlohmann::json> receive(std::string_view body);
  // The diagnostics of each document changed since its compile, compiled now.
  std::vector<nlohmann::json> settle();
  // The answer to a frame that could not be read.
  static nlohmann::json frame_problem(std::string_view problem);
  // Once "exit" has come: the status to end with, 0 when "shutdown" came first.
  std::optional<int> exit_status() const { return exit_status_; }

 private:
  enum class State : std::uint8_t { WAITING, RUNNING, SHUT_DOWN };

  struct Error {
    ErrorCode code;
    std::string message;
  };
  // A request's result, or its error.
  struct Outcome {
    nlohmann::json result;
    std::optional<Error> error;
  };
  // What a document's text went through since its compile.
  enum class Pending : std::uint8_t { NONE, OPENED, CHANGED };
  // A document with its annotated compile, made once per text: the
  // diagnostics, hover and the outline all read it.
  struct Open {
    Document document;
    AnnotatedSource annotated;
    Pending pending = Pending::NONE;
  };

  std::vector<nlohmann::json> handle_message(const nlohmann::json& message, bool bytes_escaped);
  // The message's replies, the documents' publications behind them.
  std::vector<nlohmann::json> settled(std::vector<nlohmann::json> replies);
  // Compiles the document at `at`, which is pending, and appends what it
  // publishes to `replies`; returns whether it stays open.
  static bool compile(std::map<std::string, Open, std::less<>>::iterator at,
                      std::vector<nlohmann::json>& replies);
  Outcome request(std::string_view method, const nlohmann::json& params);
  std::vector<nlohmann::json> notification(std::string_view method, const nlohmann::json& params,
                                           bool bytes_escaped);

  Outcome initialize(const nlohmann::json& params);
  Outcome hover(const nlohmann::json& params);
  Outcome completion(const nlohmann::json& params);
  Outcome code_action(const nlohmann::json& params);
  Outcome document_symbol(const nlohmann::json& params);
  std::vector<nlohmann::json> did_open(const nlohmann::json& params, bool bytes_escaped);
  std::vector<nlohmann::json> did_change(const nlohmann::json& params, bool bytes_escaped);
  std::vector<nlohmann::json> did_close(const nlohmann::json& params);

  // The open document that a request's params name, or the error to answer.
  Open* document_of(const nlohmann::json& params, Outcome& outcome);
  // The same, and the request's position into `position`; a missing or
  // malformed one is the outcome's error.
  Open* document_at(const nlohmann::json& params, Outcome& outcome,
                    std::optional<Position>& position);

  State state_ = State::WAITING;
  std::optional<int> exit_status_;
  bool markdown_ = false;      // the client shows Markdown in hovers
  Meter meter_;                // initializationOptions.meter, "3/4": bars and beats in hovers
  bool hierarchical_ = false;  // the client nests document symbols
  std::map<std::string, Open, std::less<>> documents_;
};

// Serves the messages read from `in`, writing the answers to `out` and
// flushing after each, until "exit" or the end of the input. Every message
// already waiting in `in` is taken before the documents it changed are
// compiled (`in_avail`). Returns the status to exit with: 0 after
// "shutdown" and "exit", otherwise 1.
int serve(std::streambuf& in, TextOut& out);

}  // namespace kvmc::lsp
