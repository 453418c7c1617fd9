// The one error type of the program: a value that carries a single message.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace fenu {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace fenu
