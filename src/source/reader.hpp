// Reads the MML source as lines: from a file or from memory, in large blocks,
// with a byte-order mark in front dropped, carriage returns dropped and the
// first Ctrl-Z ending the input. The same line model over bytes as typed, for
// the tools that map the compiler's places back to what an editor holds.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/source_line.hpp"
#include "support/file_identity.hpp"

namespace kvmc {

// What the reader drops: every carriage return; everything from a Ctrl-Z on;
// UTF-8's byte-order mark when the source begins with it (text anywhere else).
inline constexpr char CARRIAGE_RETURN = '\r';
inline constexpr char END_OF_INPUT = 0x1A;
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Where source bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills the front of `into`; returns how many bytes, 0 at the end of the
  // input. A read error ends the compilation with "Can't read MML file\n".
  virtual std::size_t read(std::span<char> into) = 0;
  // How many bytes there are to read, when the source can tell; only a hint,
  // by which the reader sizes its buffer (a small source takes a small one).
  virtual std::optional<std::size_t> size_hint() const { return std::nullopt; }
};

// The source file, opened for reading on construction.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& path);  // "Can't open MML file\n" on failure
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::size_t read(std::span<char> into) override;
  std::optional<std::size_t> size_hint() const override;  // a regular file's size, when open
  void close();  // its result is of no interest: the source was only read
  // The open file's identity; nothing once closed, or if the system cannot tell.
  std::optional<FileIdentity> identity() const;

 private:
  int fd_ = -1;
  std::optional<FileIdentity> identity_;  // as the file was opened
  std::optional<std::size_t> size_;
};

// Source bytes already in memory (tests, fuzzers, tools).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : rest_(bytes) {}
  explicit MemorySource(std::string_view text)
      : rest_(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) {}
  std::size_t read(std::span<char> into) override;
  std::optional<std::size_t> size_hint() const override { return rest_.size(); }

 private:
  std::span<const std::uint8_t> rest_;
};

// Cuts the source into physical lines of any length. Only the current line is
// held, plus at most one block read ahead, so memory does not grow with the source.
// The bytes EF BB BF (UTF-8's byte-order mark) are dropped when they are the
// source's very first bytes: line 1 and its columns begin behind them. Anywhere
// else they are ordinary text.
class SourceReader {
 public:
  explicit SourceReader(ByteSource& source);

  // Makes `line` the next line (cursor at its start) and returns true, or
  // returns false at the end of the input. A last line without a newline is
  // a line like any other. The line's text stays valid until the next call.
  bool read_source_line(SourceLine& line);

 private:
  void refill();
  std::size_t read_first_block(char* block, std::size_t room);
  void make_room();
  std::size_t clean_block(char* block, std::size_t size);

  ByteSource& source_;
  // Left uncleared (a std::vector would zero it): only pages that data is
  // read into are ever touched.
  std::unique_ptr<char[]> buffer_;  // NOLINT(modernize-avoid-c-arrays)
  std::size_t block_size_ = 0;      // what one read asks for at least
  std::size_t capacity_ = 0;        // the buffer's size, one spare byte for the NUL included
  std::size_t line_begin_ = 0;      // first byte not yet handed out as a line
  std::size_t data_end_ = 0;        // end of the cleaned bytes read so far
  std::size_t scan_from_ = 0;       // where the search for the next newline resumes
  bool input_ended_ = false;        // end of file or Ctrl-Z seen
  bool first_block_ = true;         // nothing read yet: a byte-order mark may stand in front
  // The current line is closed by a NUL written over the first byte behind
  // it; that byte is put back before the next line is looked for.
  std::size_t nul_at_ = 0;
  char saved_byte_ = 0;
  bool byte_saved_ = false;
  std::size_t line_number_ = 0;
};

// The part of a source's bytes as typed that the reader reads: behind a
// byte-order mark in front, up to the first Ctrl-Z.
std::string_view source_proper(std::string_view text);

// `each(line)` for each line of the source proper as the reader cuts it, in
// order, without its newline and with its carriage returns (and an empty
// line behind a last newline), held in nothing: a pass over the bytes.
template <class Each>
void for_each_typed_line(std::string_view text, const Each& each) {
  std::string_view rest = source_proper(text);
  for (std::size_t newline = rest.find('\n'); newline != std::string_view::npos;
       newline = rest.find('\n')) {
    each(rest.substr(0, newline));
    rest.remove_prefix(newline + 1);
  }
  each(rest);
}

// The reader's lines over a source's bytes as typed, carriage returns
// included: where each line's bytes lie, where the source proper begins
// (behind a byte-order mark) and ends (at the first Ctrl-Z), and the
// compiler's line and byte column of any byte. The text must outlive it.
// With `last_line`, only the lines up to it are indexed, and only places on
// them may be asked for.
class TypedLines {
 public:
  explicit TypedLines(std::string_view text, std::size_t last_line = SIZE_MAX);

  std::size_t mark() const { return mark_; }  // bytes of the byte-order mark in front: 0 or 3
  std::size_t end() const { return end_; }    // the first Ctrl-Z, or the text's end
  // Line `line` (from 1): its first byte (line 1 behind the mark), and one
  // past its last (at its newline, or at the end); CRs inside are counted.
  std::size_t line_begin(std::size_t line) const;
  std::size_t line_end(std::size_t line) const;
  // The byte offset of the compiler's `where`; a column past the line's end
  // stops at its end, a line past the last at the end.
  std::size_t offset_of(SourcePosition where) const;
  // The compiler's place of the byte at `offset` (a carriage return: the
  // byte behind it; a byte past the end: the end).
  SourcePosition position_of(std::size_t offset) const;
  // The line as the compiler reads it: carriage returns dropped, without its newline.
  std::string text_of(std::size_t line) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;  // line n + 1 begins at starts_[n]
  std::size_t mark_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kvmc
