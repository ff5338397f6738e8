// Block reading, cleaning (a leading byte-order mark, CR and Ctrl-Z) and line
// splitting of the source.
#include "source/reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "source/file_kind.hpp"
#include "support/error.hpp"

namespace kvmc {

namespace {

constexpr std::size_t READ_BLOCK_SIZE = std::size_t{128} * 1024;
// A source that tells its size is read in one block of about that size,
// down to this: a small song takes a few pages from the heap, not a mapping
// of its own for the 128 KiB it never fills.
constexpr std::size_t SMALLEST_BLOCK_SIZE = 4095;

// A buffer left uncleared, so only the pages data is read into are touched:
// what make_unique_for_overwrite gives, which libc++ 14 lacks.
std::unique_ptr<char[]> uncleared_chars(std::size_t size) {  // NOLINT(modernize-avoid-c-arrays)
  return std::unique_ptr<char[]>(new char[size]);            // NOLINT(modernize-avoid-c-arrays)
}

// Whether the `size` bytes at `bytes` begin the mark, or the mark begins them.
bool agrees_with_mark(const char* bytes, std::size_t size) {
  return std::memcmp(bytes, BYTE_ORDER_MARK.data(), std::min(size, BYTE_ORDER_MARK.size())) == 0;
}

std::span<const std::uint8_t> as_bytes(const char* block, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(block), size};
}

}  // namespace

FileSource::FileSource(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fatal(Message::CANT_OPEN_MML);
  // Asked once, for both what the file is and how big it is.
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return;
  identity_ = identity_of(status);
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    size_ = static_cast<std::size_t>(status.st_size);
  }
}

FileSource::~FileSource() {
  close();
}

void FileSource::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<FileIdentity> FileSource::identity() const {
  return fd_ >= 0 ? identity_ : std::nullopt;
}

std::optional<std::size_t> FileSource::size_hint() const {
  return fd_ >= 0 ? size_ : std::nullopt;
}

std::size_t FileSource::read(std::span<char> into) {
  for (;;) {
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) fatal(Message::CANT_READ_MML);  // I/O error, or a directory
  }
}

std::size_t MemorySource::read(std::span<char> into) {
  const std::size_t count = std::min(into.size(), rest_.size());
  if (count > 0) std::memcpy(into.data(), rest_.data(), count);
  rest_ = rest_.subspan(count);
  return count;
}

SourceReader::SourceReader(ByteSource& source) : source_(source) {
  // Room for all of a source that tells its size, and for the read that
  // finds its end; one spare byte past the data always exists for the NUL.
  const std::optional<std::size_t> size = source.size_hint();
  block_size_ =
      size && *size < READ_BLOCK_SIZE ? std::max(*size + 1, SMALLEST_BLOCK_SIZE) : READ_BLOCK_SIZE;
  capacity_ = block_size_ + 1;
  buffer_ = uncleared_chars(capacity_);
}

// Drops every CR and cuts the block at the first Ctrl-Z; returns the new size.
std::size_t SourceReader::clean_block(char* block, std::size_t size) {
  if (const void* stop = std::memchr(block, END_OF_INPUT, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(stop) - block);
    input_ended_ = true;
  }
  auto* cr = static_cast<char*>(std::memchr(block, CARRIAGE_RETURN, size));
  if (cr == nullptr) return size;
  char* out = cr;
  for (const char* in = cr; in != block + size; ++in) {
    if (*in != CARRIAGE_RETURN) *out++ = *in;
  }
  return static_cast<std::size_t>(out - block);
}

// Makes room for a block behind the data: moves the unfinished line to the
// front, and doubles the buffer when that line fills it.
void SourceReader::make_room() {
  const std::size_t pending = data_end_ - line_begin_;
  if (capacity_ - 1 - pending >= block_size_) {
    std::memmove(buffer_.get(), buffer_.get() + line_begin_, pending);
  } else {
    const std::size_t grown = 2 * capacity_;
    auto bigger = uncleared_chars(grown);
    std::memcpy(bigger.get(), buffer_.get() + line_begin_, pending);
    buffer_ = std::move(bigger);
    capacity_ = grown;
  }
  scan_from_ -= line_begin_;
  data_end_ = pending;
  line_begin_ = 0;
}

// The source's first block, without the byte-order mark if the source begins
// with one. While the bytes read so far may still be the mark's beginning, or
// the opening of a file that is no source, it reads on, so a source handed out
// a byte at a time is told apart just the same. A song file named as the
// source (the two names swapped), or a MIDI or WAV file, is refused as
// unreadable: read as MML it would compile to an empty song.
std::size_t SourceReader::read_first_block(char* block, std::size_t room) {
  std::size_t got = 0;
  for (;;) {
    const bool maybe_mark = got < BYTE_ORDER_MARK.size() && agrees_with_mark(block, got);
    if (!maybe_mark && !may_open_non_source(as_bytes(block, got))) break;
    const std::size_t more = source_.read({block + got, room - got});
    if (more == 0) break;  // the input ended: a mark cut short is text
    got += more;
  }
  if (refused_as_source(kind_by_opening(as_bytes(block, got)))) {
    fatal(Message::CANT_READ_MML);
  }
  if (got < BYTE_ORDER_MARK.size() || !agrees_with_mark(block, got)) return got;
  got -= BYTE_ORDER_MARK.size();
  std::memmove(block, block + BYTE_ORDER_MARK.size(), got);
  // Nothing behind the mark yet is not the end of the input.
  return got > 0 ? got : source_.read({block, room});
}

// Reads the next block behind the data.
void SourceReader::refill() {
  if (capacity_ - 1 - data_end_ < block_size_) make_room();
  char* block = buffer_.get() + data_end_;
  const std::size_t room = capacity_ - 1 - data_end_;
  const std::size_t got =
      first_block_ ? read_first_block(block, room) : source_.read({block, room});
  first_block_ = false;
  if (got == 0) {
    input_ended_ = true;
    return;
  }
  data_end_ += clean_block(block, got);
}

bool SourceReader::read_source_line(SourceLine& line) {
  if (byte_saved_) {
    buffer_[nul_at_] = saved_byte_;
    byte_saved_ = false;
  }
  std::size_t line_end = 0;  // one past the line's last byte (its newline, if any)
  for (;;) {
    const char* from = buffer_.get() + scan_from_;
    if (const void* newline = std::memchr(from, '\n', data_end_ - scan_from_)) {
      line_end = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.get()) + 1;
      break;
    }
    scan_from_ = data_end_;
    if (input_ended_) {
      if (line_begin_ == data_end_) return false;
      line_end = data_end_;
      break;
    }
    refill();
  }
  if (line_end < data_end_) {
    nul_at_ = line_end;
    saved_byte_ = buffer_[line_end];
    byte_saved_ = true;
  }
  buffer_[line_end] = '\0';
  line.text_start = buffer_.get() + line_begin_;
  line.text_end = buffer_.get() + line_end + 1;
  line.cursor = line.text_start;
  line.number = ++line_number_;
  line_begin_ = scan_from_ = line_end;
  return true;
}

std::string_view source_proper(std::string_view text) {
  text = text.substr(0, text.find(END_OF_INPUT));
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  return text;
}

// Line n ends where line n + 1 begins: the start behind the last line is kept.
TypedLines::TypedLines(std::string_view text, std::size_t last_line) : text_(text) {
  const std::string_view proper = source_proper(text);
  mark_ = static_cast<std::size_t>(proper.data() - text.data());
  end_ = mark_ + proper.size();
  // Counted first, so a long text's index is made once, not doubled as it grows.
  const auto lines = static_cast<std::size_t>(
      std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end_), '\n'));
  starts_.reserve(std::min(lines, last_line) + 1);
  starts_.push_back(0);
  for (std::size_t at = text.find('\n'); at < end_ && starts_.size() <= last_line;
       at = text.find('\n', at + 1)) {
    starts_.push_back(at + 1);
  }
}

std::size_t TypedLines::line_begin(std::size_t line) const {
  if (line <= 1) return mark_;
  return line <= starts_.size() ? std::max(starts_[line - 1], mark_) : end_;
}

std::size_t TypedLines::line_end(std::size_t line) const {
  if (line == 0) return mark_;
  return line < starts_.size() ? starts_[line] - 1 : end_;
}

std::size_t TypedLines::offset_of(SourcePosition where) const {
  if (where.line == 0) return 0;
  const std::size_t stop = line_end(where.line);
  std::size_t at = line_begin(where.line);
  // Columns count the bytes the reader kept: every CR is skipped.
  for (std::size_t column = 1; at < stop; ++at) {
    if (text_[at] == CARRIAGE_RETURN) continue;
    if (column == where.column) break;
    ++column;
  }
  return at;
}

SourcePosition TypedLines::position_of(std::size_t offset) const {
  offset = std::min(offset, end_);
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts_.begin());
  const std::size_t begin = line_begin(line);
  if (offset < begin) return {line, 1};  // inside the byte-order mark
  const auto dropped = static_cast<std::size_t>(
      std::count(text_.begin() + static_cast<std::ptrdiff_t>(begin),
                 text_.begin() + static_cast<std::ptrdiff_t>(offset), CARRIAGE_RETURN));
  return {line, offset - begin - dropped + 1};
}

std::string TypedLines::text_of(std::size_t line) const {
  std::string text;
  if (line == 0 || line > starts_.size()) return text;
  for (std::size_t at = line_begin(line), stop = line_end(line); at < stop; ++at) {
    if (text_[at] != CARRIAGE_RETURN) text += text_[at];
  }
  return text;
}

}  // namespace kvmc
