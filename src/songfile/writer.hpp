// The writer: encodes a laid-out song file into a byte sink front to back,
// inserting fill, and checks every write.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "songfile/layout.hpp"

namespace kvmc {

// Where the song file's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes were not all taken. An empty write always succeeds.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// Collects the song file in memory.
class MemorySink final : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Writes blocks and fill through a sink and counts what it wrote. A block or
// fill byte the sink does not take ends the run with "@@@File write error\n".
class SongWriter {
 public:
  explicit SongWriter(ByteSink& sink) : sink_(sink) {}

  void write_block(std::span<const std::uint8_t> block);
  // Fill bytes up to the next multiple of `alignment` (2 or 16).
  void pad_output(std::uint32_t alignment);
  std::uint32_t output_position() const { return output_position_; }

 private:
  ByteSink& sink_;
  std::uint32_t output_position_ = 0;  // bytes handed to the sink: the file's length so far
};

// Writes the whole song file: header, title, fill, then the W, A, P and S tables.
void write_song(const SongLayout& layout, ByteSink& sink);

}  // namespace kvmc
