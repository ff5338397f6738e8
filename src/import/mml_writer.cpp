// The MML writer: notes and lengths in the tools' spellings, which the
// compiler reads back as exactly the codes and ticks meant; L chosen per
// line, and the code area's bytes counted as the lines are written.
#include "import/mml_writer.hpp"

#include <algorithm>
#include <cstdint>

#include "import/counted.hpp"
#include "songfile/words.hpp"
#include "source/song_model.hpp"

namespace kvmc::import {

namespace {

constexpr std::int64_t LONGEST = event::LONGEST_LENGTH;  // of one note or rest event
// What a channel's first note plays without an L is the player's choice: its
// first line always writes one.
constexpr std::int64_t NO_DEFAULT_LENGTH = 0;

// What one event takes in the event code beyond its first byte.
constexpr std::size_t operand_bytes(event::Kind kind) {
  switch (event::form_for(kind).follows) {
    case event::Follows::WORD: return 2;
    case event::Follows::BYTE: return 1;
    default: return 0;
  }
}

// From octave `from` to `to`: "<" or ">" for each step, or "o" and the
// number, whichever is shorter ("o" on a tie, the plainer to read).
std::string octave_change(int from, int to) {
  const auto steps = static_cast<std::size_t>(std::abs(to - from));
  std::string absolute = "o" + std::to_string(to);
  if (steps == 0) return {};
  if (steps < absolute.size()) return {std::string(steps, to > from ? '>' : '<')};
  return absolute;
}

// One token of a line: a note or rest piece, which takes a length, or a
// command, which does not.
struct Token {
  std::string head;               // the octave change and the letter, or the whole command
  std::int64_t ticks = -1;        // a note or rest piece: its length; a command: -1
  std::size_t command_bytes = 0;  // a command's bytes of event code
  std::int64_t bar = 1;           // of the file
  std::int64_t tick = 0;          // of the song, where it begins
};

// The least bytes a note or rest of `ticks` can take, whatever the default length.
std::size_t least_bytes(std::int64_t ticks) {
  const std::int64_t full = ticks / LONGEST;
  const std::int64_t rest = ticks % LONGEST;
  const std::size_t full_bytes = 1 + event::encode_length(static_cast<std::int16_t>(LONGEST)).size;
  std::size_t bytes = static_cast<std::size_t>(full) * full_bytes;
  if (rest > 0) {
    bytes += rest <= event::MAX_DEFAULT_LENGTH
                 ? 1
                 : 1 + event::encode_length(static_cast<std::int16_t>(rest)).size;
  }
  return bytes;
}

// A channel's items as tokens, as far as they might fit the code area; the
// least bytes of the rest, when they certainly do not.
struct Tokens {
  std::vector<Token> tokens;
  std::size_t bytes_beyond = 0;  // the items not made tokens, counted at their least
  std::int64_t bar_beyond = 0;   // the bar the first of them begins in
  std::int64_t tick_beyond = 0;  // and its tick
  std::size_t long_notes = 0;
};

Tokens tokens_of(const std::vector<Item>& items, const Arrangement& song) {
  Tokens result;
  std::size_t least = 0;
  // Past twice the area the code surely does not fit: the rest is counted at
  // its least, not spelled out, from the tick where that begins.
  auto beyond = [&](std::size_t bytes, std::int64_t tick) {
    if (result.bar_beyond == 0 && least + bytes <= 2 * CODE_AREA_SIZE) {
      least += bytes;
      return false;
    }
    if (result.bar_beyond == 0) {
      result.bar_beyond = song.bar_at(tick);
      result.tick_beyond = tick;
    }
    result.bytes_beyond += bytes;
    return true;
  };
  int octave = INITIAL_OCTAVE;
  for (const Item& item : items) {
    if (item.kind == Item::Kind::NOTE && item.ticks > LONGEST) ++result.long_notes;
    switch (item.kind) {
      case Item::Kind::TEMPO:
      case Item::Kind::VOLUME:
      case Item::Kind::QUANTIZE: {
        const auto [kind, letter] =
            item.kind == Item::Kind::TEMPO    ? std::pair(event::Kind::TEMPO, "t")
            : item.kind == Item::Kind::VOLUME ? std::pair(event::Kind::VOLUME, "v")
                                              : std::pair(event::Kind::QUANTIZE, "q");
        const std::size_t bytes = 1 + operand_bytes(kind);
        if (beyond(bytes, item.tick)) break;
        result.tokens.push_back(
            {letter + std::to_string(item.value), -1, bytes, song.bar_at(item.tick), item.tick});
        break;
      }
      case Item::Kind::NOTE:
      case Item::Kind::REST: {
        // Longer than one event holds: several back to back (a note sounds again).
        std::string head =
            item.kind == Item::Kind::REST ? "r" : std::string(words::semitone_of_code(item.value));
        for (std::int64_t done = 0; done < item.ticks; done += LONGEST) {
          const std::int64_t ticks = std::min(LONGEST, item.ticks - done);
          if (beyond(least_bytes(ticks), item.tick + done)) {
            result.bytes_beyond += least_bytes(item.ticks - done - ticks);
            break;
          }
          if (item.kind == Item::Kind::NOTE && done == 0) {
            const auto wanted = static_cast<int>(words::octave_of_code(item.value));
            head.insert(0, octave_change(octave, wanted));
            octave = wanted;
          }
          result.tokens.push_back(
              {head, ticks, 0, song.bar_at(item.tick + done), item.tick + done});
          if (item.kind == Item::Kind::NOTE) {
            head = std::string(words::semitone_of_code(item.value));
          }
        }
        break;
      }
    }
  }
  return result;
}

std::size_t piece_bytes(std::int64_t ticks, std::int64_t default_length) {
  if (ticks == default_length) return 1;
  return 1 + event::encode_length(static_cast<std::int16_t>(ticks)).size;
}

// A line of tokens [from, to) with the default length that makes it shortest.
struct Line {
  std::size_t from = 0;
  std::size_t to = 0;
  std::int64_t default_length = INITIAL_DEFAULT_LENGTH;  // the one in force for the line
  std::size_t width = 0;
};

std::string bar_comment(std::int64_t bar) {
  return " ; bar " + std::to_string(bar);
}

// The width of tokens [from, to) under `default_length`, L included when it changes.
std::size_t width_of(const std::vector<Token>& tokens, std::size_t from, std::size_t to,
                     std::int64_t default_length, std::int64_t in_force) {
  std::size_t width = std::string_view("#0 ").size() + bar_comment(tokens[from].bar).size();
  if (default_length != in_force) width += 1 + words::length_spelling(default_length).size() + 1;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from && tokens[i].bar != tokens[i - 1].bar) ++width;  // a space between bars
    width += tokens[i].head.size();
    if (tokens[i].ticks >= 0 && tokens[i].ticks != default_length) {
      width += words::length_spelling(tokens[i].ticks).size();
    }
  }
  return width;
}

Line best_line(const std::vector<Token>& tokens, std::size_t from, std::size_t to,
               std::int64_t in_force) {
  const std::int64_t kept = in_force == NO_DEFAULT_LENGTH ? INITIAL_DEFAULT_LENGTH : in_force;
  Line best{from, to, kept, width_of(tokens, from, to, kept, in_force)};
  for (std::size_t i = from; i < to; ++i) {
    const std::int64_t ticks = tokens[i].ticks;
    if (ticks <= 0 || ticks > event::MAX_DEFAULT_LENGTH || ticks == best.default_length) continue;
    const std::size_t width = width_of(tokens, from, to, ticks, in_force);
    if (width < best.width) best = {from, to, ticks, width};
  }
  return best;
}

// Lines of whole bars while they fit, a bar too long for one line cut where it must.
std::vector<Line> lines_of(const std::vector<Token>& tokens) {
  std::vector<Line> lines;
  std::int64_t in_force = NO_DEFAULT_LENGTH;
  std::size_t from = 0;
  while (from < tokens.size()) {
    Line fitting = best_line(tokens, from, from + 1, in_force);
    std::optional<Line> at_bar;
    for (std::size_t to = from + 1; to <= tokens.size(); ++to) {
      const Line line = best_line(tokens, from, to, in_force);
      if (line.width > LINE_WIDTH) break;
      fitting = line;
      if (to == tokens.size() || tokens[to].bar != tokens[to - 1].bar) at_bar = line;
    }
    // A bar line is the better place to end, unless the line would stay short.
    const bool at_bar_line =
        at_bar && fitting.to < tokens.size() && 2 * at_bar->width >= LINE_WIDTH;
    const Line chosen = at_bar_line ? *at_bar : fitting;
    lines.push_back(chosen);
    in_force = chosen.default_length;
    from = chosen.to;
  }
  return lines;
}

std::size_t line_bytes(const std::vector<Token>& tokens, const Line& line, std::int64_t in_force) {
  std::size_t bytes =
      line.default_length != in_force ? 1 + operand_bytes(event::Kind::DEFAULT_LENGTH) : 0;
  for (std::size_t i = line.from; i < line.to; ++i) {
    bytes += tokens[i].ticks >= 0 ? piece_bytes(tokens[i].ticks, line.default_length)
                                  : tokens[i].command_bytes;
  }
  return bytes;
}

std::string line_text(std::size_t channel, const std::vector<Token>& tokens, const Line& line,
                      std::int64_t in_force) {
  std::string text = "#" + std::to_string(channel) + " ";
  if (line.default_length != in_force) {
    text += "l" + std::string(words::length_spelling(line.default_length)) + " ";
  }
  for (std::size_t i = line.from; i < line.to; ++i) {
    if (i > line.from && tokens[i].bar != tokens[i - 1].bar) text += ' ';
    text += tokens[i].head;
    if (tokens[i].ticks >= 0 && tokens[i].ticks != line.default_length) {
      text += words::length_spelling(tokens[i].ticks);
    }
  }
  return text + bar_comment(tokens[line.from].bar) + "\n";
}

// A file name or option text inside a comment: no control byte may end the line.
std::string comment_safe(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return safe;
}

struct ChannelText {
  std::string text;
  std::size_t bytes = 0;             // end marker included
  std::optional<Overflow> overflow;  // where the code passes the area
};

ChannelText write_channel(std::size_t channel, const Tokens& tokens) {
  ChannelText written;
  std::int64_t in_force = NO_DEFAULT_LENGTH;
  std::size_t bytes = 1;  // the end marker
  for (const Line& line : lines_of(tokens.tokens)) {
    const std::size_t before = bytes;
    bytes += line_bytes(tokens.tokens, line, in_force);
    if (bytes > CODE_AREA_SIZE && !written.overflow) {
      // The token where it passes, counted again token by token.
      std::size_t so_far =
          before +
          (line.default_length != in_force ? 1 + operand_bytes(event::Kind::DEFAULT_LENGTH) : 0);
      const Token* passing = &tokens.tokens[line.from];
      for (std::size_t i = line.from; i < line.to; ++i) {
        const Token& token = tokens.tokens[i];
        so_far +=
            token.ticks >= 0 ? piece_bytes(token.ticks, line.default_length) : token.command_bytes;
        if (so_far > CODE_AREA_SIZE) {
          passing = &token;
          break;
        }
      }
      written.overflow = Overflow{channel, passing->bar, passing->tick, 0};
    }
    written.text += line_text(channel, tokens.tokens, line, in_force);
    in_force = line.default_length;
  }
  written.bytes = bytes + tokens.bytes_beyond;
  if (!written.overflow && written.bytes > CODE_AREA_SIZE)
    written.overflow = Overflow{channel, tokens.bar_beyond, tokens.tick_beyond, 0};
  if (written.overflow) written.overflow->bytes = written.bytes;
  return written;
}

}  // namespace

Written write_mml(const Arrangement& arrangement, const ImportOptions& options) {
  Written written;
  std::string body;
  std::size_t long_notes = 0;
  for (std::size_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (!arrangement.present[channel]) continue;
    const Tokens tokens = tokens_of(arrangement.channels[channel], arrangement);
    long_notes += tokens.long_notes;
    const ChannelText text = write_channel(channel, tokens);
    written.code_bytes[channel] = text.bytes;
    // The channel that passes first in time, the lowest on a tie.
    if (text.overflow && (!written.overflow || text.overflow->tick < written.overflow->tick))
      written.overflow = text.overflow;
    body += text.text;
  }
  if (long_notes > 0) {
    const std::string longest = std::to_string(LONGEST);
    const auto count = static_cast<std::int64_t>(long_notes);
    written.warnings.push_back(words::counted(count, "note is", "notes are") +
                               " longer than one event holds (" + longest + " ticks) and " +
                               (words::is_singular(count) ? "sounds" : "sound") + " again every " +
                               longest + " ticks");
  }
  if (written.overflow) return written;
  written.mml =
      std::string(IMPORTED_MARK) + comment_safe(options.source_name) + "'\n" +
      "; options: " + (options.options_text.empty() ? "none" : comment_safe(options.options_text)) +
      "\n" + body;
  return written;
}

bool written_by_import(std::span<const std::uint8_t> text) {
  return text.size() >= IMPORTED_MARK.size() &&
         std::equal(IMPORTED_MARK.begin(), IMPORTED_MARK.end(), text.begin());
}

}  // namespace kvmc::import
