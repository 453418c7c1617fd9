// Where the pack step's bytes go: a gzip file, or memory in tests.
#pragma once

#include <span>
#include <string>

#include "error.h"

namespace fenu::payload {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Result<> write(std::span<const unsigned char> bytes) = 0;
};

class StringSink : public ByteSink {
 public:
  Result<> write(std::span<const unsigned char> bytes) override {
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  std::string data;
};

}  // namespace fenu::payload
