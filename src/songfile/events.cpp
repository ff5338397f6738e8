// Reading channel code event by event. An event's size shows in its first
// byte, and for a length form in the first length byte; every read is
// bounded by the code's end.
#include "songfile/events.hpp"

#include <algorithm>

#include "support/bytes.hpp"

namespace kvmc {

namespace {

using event::Follows;

// The bytes that follow the first at `at`, as far as the bytes there tell:
// a length form cut off before its first byte counts one.
std::size_t tail_size(const event::Form& form, std::span<const std::uint8_t> code, std::size_t at) {
  switch (form.follows) {
    case Follows::LENGTH_IF_ODD:
      if ((code[at] & event::WITH_LENGTH_BIT) == 0) return 0;
      if (at + 1 == code.size()) return 1;
      return code[at + 1] < event::LONG_LENGTH_FLAG ? 1 : 2;
    case Follows::WORD: return 2;
    case Follows::BYTE: return 1;
    case Follows::NOTHING:
    case Follows::OPERAND_IN_FIRST: break;
  }
  return 0;
}

}  // namespace

Event decode_event(std::span<const std::uint8_t> code, std::size_t at) {
  const event::Form& form = event::form_of(code[at]);
  Event decoded;
  decoded.kind = form.kind;
  decoded.first = code[at];
  // A channel's code lies inside a song file, whose size is counted in 16-bit
  // paragraphs: its offsets are far below 4 GiB.
  decoded.offset = static_cast<std::uint32_t>(at);
  const std::size_t wanted = 1 + tail_size(form, code, at);
  decoded.size = static_cast<std::uint8_t>(std::min(wanted, code.size() - at));  // at most 3
  decoded.cut_off = decoded.size < wanted;
  if (form.follows == Follows::LENGTH_IF_ODD) decoded.code = decoded.first >> 1;
  if (decoded.cut_off) return decoded;

  const std::uint8_t* tail = code.data() + at + 1;
  switch (form.follows) {
    case Follows::LENGTH_IF_ODD:
      if (decoded.size == 2) {
        decoded.length = tail[0];
      } else if (decoded.size == 3) {
        decoded.length =
            static_cast<std::uint16_t>((tail[0] - event::LONG_LENGTH_FLAG) << 8 | tail[1]);
      }
      break;
    case Follows::WORD: decoded.operand = to_int16(get_u16(tail)); break;
    case Follows::BYTE: decoded.operand = tail[0]; break;
    case Follows::OPERAND_IN_FIRST:
      decoded.operand = static_cast<std::int16_t>(decoded.first - form.first);
      break;
    case Follows::NOTHING: break;
  }
  return decoded;
}

std::size_t count_events(std::span<const std::uint8_t> code) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < code.size(); ++count) {
    at += std::min(1 + tail_size(event::form_of(code[at]), code, at), code.size() - at);
  }
  return count;
}

std::vector<Event> decode_events(std::span<const std::uint8_t> code) {
  std::vector<Event> events;
  for (std::size_t at = 0; at < code.size(); at += events.back().size) {
    events.push_back(decode_event(code, at));
  }
  return events;
}

}  // namespace kvmc
