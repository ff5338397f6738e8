// The writer: hands header, title and tables to a byte sink front to back,
// inserting fill, and checks every write.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "songfile/format.hpp"
#include "songfile/layout.hpp"
#include "source/song_model.hpp"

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

// Fills `header` from the directories and writes the whole song file.
void write_song(SongHeader& header, std::string_view title, const SongDirectories& directories,
                const SongModel& model, ByteSink& sink);

void write_table(SongWriter& writer, const std::optional<TableDirectory>& directory,
                 const RecordList<Definition>& list);
void write_score_table(SongWriter& writer, const std::optional<TableDirectory>& directory,
                       const RecordList<Score>& list);

}  // namespace kvmc
