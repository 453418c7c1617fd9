// The decisions' inputs read a line at a time, and where a line is, for
// messages that name the file and the line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fenu::decide {

class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // The next line, without its newline; none past the last. A text that
  // ends in a newline has no empty line after it.
  std::optional<std::string_view> next() {
    if (start_ >= text_.size()) return std::nullopt;
    size_t end = text_.find('\n', start_);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view line = text_.substr(start_, end - start_);
    start_ = end + 1;
    number_++;
    return line;
  }
  // The number of the line next() gave last, from 1 (0 before the first).
  size_t number() const { return number_; }

 private:
  std::string_view text_;
  size_t start_ = 0;
  size_t number_ = 0;
};

// "WHERE, line N".
inline std::string line_of(std::string_view where, size_t number) {
  return std::string(where) + ", line " + std::to_string(number);
}

}  // namespace fenu::decide
