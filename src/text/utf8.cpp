#include "text/utf8.h"

#include <glib.h>
#include <simdjson.h>

#include <memory>

namespace folio::text {

Utf8Error::Utf8Error(std::size_t offset, const std::string& reason)
    : std::runtime_error("invalid UTF-8 at byte " + std::to_string(offset) + ": " + reason),
      offset_(offset) {}

namespace {

// Returns the length of the valid sequence at `pos`, or 0 with `reason` set.
std::size_t sequence_length(std::string_view s, std::size_t pos, const char*& reason) noexcept {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  char32_t min;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    reason = (b0 & 0xC0) == 0x80 ? "unexpected continuation byte" : "invalid lead byte";
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (pos + i >= s.size()) {
      reason = "truncated sequence";
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      reason = "truncated sequence";
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min) {
    reason = "overlong form";
    return 0;
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    reason = "surrogate code point";
    return 0;
  }
  if (cp > 0x10FFFF) {
    reason = "code point above U+10FFFF";
    return 0;
  }
  return len;
}

}  // namespace

// The program's one check of UTF-8 is simdjson's validator, which takes a
// text many bytes at a time: on config.ini of 100,000 books (7 MB) it makes
// the parse about 5 ms faster than the walk below (bench/config_parse.sh),
// and it is no slower on the short texts of a book. The walk, one sequence
// at a time, only says where and why a text that failed it is bad.
void check_utf8(std::string_view bytes) {
  if (simdjson::validate_utf8(bytes.data(), bytes.size())) return;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const char* reason = nullptr;
    const std::size_t len = sequence_length(bytes, pos, reason);
    if (len == 0) throw Utf8Error(pos, reason);
    pos += len;
  }
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::string readable_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  // Not a check but a repair, for the eyes only: GLib's. (Its validator is
  // made for C strings and refuses NUL, which UTF-8 allows: it is no check
  // of ours.)
  const std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
  return valid ? std::string(valid.get()) : std::string();
}

std::string one_line_escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  const auto hex_escape = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[pos]);
    const char* reason = nullptr;
    const std::size_t len = sequence_length(bytes, pos, reason);
    if (len == 0) {
      hex_escape(b);
      ++pos;
      continue;
    }
    if (len == 1) {
      switch (b) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (b < 0x20 || b == 0x7F) {
            hex_escape(b);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++pos;
      continue;
    }
    std::size_t next = pos;
    const char32_t cp = next_code_point(bytes, next);
    if (cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x85 ? "\\u0085" : cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(bytes.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = 1;
  char32_t cp = b0;
  if (b0 >= 0xF0) {
    len = 4, cp = b0 & 0x07;
  } else if (b0 >= 0xE0) {
    len = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xC0) {
    len = 2, cp = b0 & 0x1F;
  }
  for (std::size_t i = 1; i < len && pos + i < s.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  }
  pos += len;
  return cp;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

bool is_white_space(char32_t cp) noexcept {
  switch (cp) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x001C: case 0x001D: case 0x001E: case 0x001F:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view strip(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t lead = end - 1;
    while (lead > begin && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    std::size_t pos = lead;
    if (!is_white_space(next_code_point(s, pos))) break;
    end = lead;
  }
  return s.substr(begin, end - begin);
}

std::size_t code_point_count(std::string_view s) noexcept {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view first_code_points(std::string_view s, std::size_t n) noexcept {
  std::size_t pos = 0;
  while (n > 0 && pos < s.size()) {
    next_code_point(s, pos);
    --n;
  }
  return s.substr(0, std::min(pos, s.size()));
}

}  // namespace folio::text
