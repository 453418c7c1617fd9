// The floor the benchmark measures fenu-src against: the same payload,
// streamed as fenu-src streams it (read where it lies, its pages handed
// back), with no checks at all. The deflate data is inflated through 256
// KiB windows (by zlib or by ISA-L, on this thread
// or on a second one a few windows ahead); each directory costs one mkdir,
// each file one open, its writes and one close. No CRC-32, no names
// checked, nothing but ustar names read. Nothing real should ship like
// this; it shows what the machine and the inflater can do.
//
//   fenu-floor [--isal] [--threads 2] DESTINATION
//   fenu-floor [--isal] --inflate-only    inflate, write nothing: the time
//                                         no extraction can beat
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if FENU_FLOOR_ISAL
#include <igzip_lib.h>
#endif

#include "payload/embedded.h"

namespace {

constexpr size_t kWindow = 256 * 1024;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "fenu-floor: %s\n", what);
  std::exit(1);
}

// The payload as fenu-src reads it: in 64 KiB pieces where it lies in the
// executable, the pages read handed back to the system.
class Input {
 public:
  explicit Input(fenu::files::Stream& stream) : stream_(stream) {}
  std::span<const unsigned char> next() { return stream_.read_in_place(64 * 1024); }

 private:
  fenu::files::Stream& stream_;
};

// The deflate data of the payload's one gzip member in its first piece:
// past its header.
std::span<const unsigned char> deflate_data(std::span<const unsigned char> gzip) {
  if (gzip.size() < 18 || gzip[0] != 0x1f || gzip[1] != 0x8b) die("not gzip");
  const unsigned char flags = gzip[3];
  size_t at = 10;
  if (flags & 0x04) at += 2 + (gzip[at] | gzip[at + 1] << 8);
  for (const int field : {0x08, 0x10}) {
    if (flags & field)
      at = static_cast<size_t>(
               static_cast<const unsigned char*>(std::memchr(&gzip[at], 0, gzip.size() - at)) -
               gzip.data()) +
           1;
  }
  if (flags & 0x02) at += 2;
  return gzip.subspan(at);
}

// Raw inflate into whole windows: returns how much of `out` it filled, less
// only at the end.
class Inflate {
 public:
  virtual ~Inflate() = default;
  virtual size_t fill(std::span<unsigned char> out) = 0;
};

class ZlibInflate final : public Inflate {
 public:
  ZlibInflate(Input& input, std::span<const unsigned char> first) : input_(input) {
    inflateInit2(&zs_, -MAX_WBITS);
    zs_.next_in = const_cast<unsigned char*>(first.data());
    zs_.avail_in = static_cast<uInt>(first.size());
  }
  ~ZlibInflate() override { inflateEnd(&zs_); }
  size_t fill(std::span<unsigned char> out) override {
    zs_.next_out = out.data();
    zs_.avail_out = static_cast<uInt>(out.size());
    while (!ended_ && zs_.avail_out > 0) {
      if (zs_.avail_in == 0) {
        const auto piece = input_.next();
        zs_.next_in = const_cast<unsigned char*>(piece.data());
        zs_.avail_in = static_cast<uInt>(piece.size());
      }
      const int status = inflate(&zs_, Z_NO_FLUSH);
      if (status == Z_STREAM_END)
        ended_ = true;
      else if (status != Z_OK)
        die("inflate failed");
    }
    return out.size() - zs_.avail_out;
  }

 private:
  Input& input_;
  z_stream zs_{};
  bool ended_ = false;
};

#if FENU_FLOOR_ISAL
class IsalInflate final : public Inflate {
 public:
  IsalInflate(Input& input, std::span<const unsigned char> first) : input_(input) {
    isal_inflate_init(&state_);
    state_.next_in = const_cast<unsigned char*>(first.data());
    state_.avail_in = static_cast<uint32_t>(first.size());
  }
  size_t fill(std::span<unsigned char> out) override {
    state_.next_out = out.data();
    state_.avail_out = static_cast<uint32_t>(out.size());
    while (state_.block_state != ISAL_BLOCK_FINISH && state_.avail_out > 0) {
      if (state_.avail_in == 0) {
        const auto piece = input_.next();
        state_.next_in = const_cast<unsigned char*>(piece.data());
        state_.avail_in = static_cast<uint32_t>(piece.size());
      }
      if (isal_inflate(&state_) != ISAL_DECOMP_OK) die("inflate failed");
    }
    return out.size() - state_.avail_out;
  }

 private:
  Input& input_;
  inflate_state state_;
};
#endif

// Windows of inflated bytes, one after another; an empty one at the end.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual std::span<const unsigned char> next() = 0;
};

class OneThread final : public Windows {
 public:
  explicit OneThread(Inflate& inflate) : inflate_(inflate), window_(new unsigned char[kWindow]) {}
  std::span<const unsigned char> next() override {
    return {window_.get(), inflate_.fill({window_.get(), kWindow})};
  }

 private:
  Inflate& inflate_;
  std::unique_ptr<unsigned char[]> window_;
};

// A second thread inflates into a ring of four windows.
class TwoThreads final : public Windows {
 public:
  explicit TwoThreads(Inflate& inflate) : inflate_(inflate) {
    for (auto& w : ring_) w.bytes.reset(new unsigned char[kWindow]);
    thread_ = std::thread([this] { produce(); });
  }
  ~TwoThreads() override { thread_.join(); }
  std::span<const unsigned char> next() override {
    if (ended_) return {};
    std::unique_lock lock(mutex_);
    if (taken_ > 0) {
      emptied_++;  // the window handed out last
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return filled_ > emptied_; });
    const Window& w = ring_[emptied_ % ring_.size()];
    taken_++;
    ended_ = w.size == 0;
    return {w.bytes.get(), w.size};
  }

 private:
  struct Window {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
  };
  void produce() {
    for (uint64_t i = 0;; i++) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return i - emptied_ < ring_.size(); });
      }
      Window& w = ring_[i % ring_.size()];
      w.size = inflate_.fill({w.bytes.get(), kWindow});
      std::lock_guard lock(mutex_);
      filled_ = i + 1;
      changed_.notify_all();
      if (w.size == 0) return;
    }
  }

  Inflate& inflate_;
  std::array<Window, 4> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t filled_ = 0, emptied_ = 0, taken_ = 0;
  bool ended_ = false;
  std::thread thread_;
};

// The tar stream over the windows: headers copied out whole, file data
// written from where it lies.
class Tar {
 public:
  explicit Tar(Windows& windows) : windows_(windows) {}

  bool read(unsigned char* out, size_t n) {
    while (n > 0) {
      if (rest_.empty() && (rest_ = windows_.next()).empty()) return false;
      const size_t step = std::min(n, rest_.size());
      if (out) std::memcpy(out, rest_.data(), step), out += step;
      rest_ = rest_.subspan(step);
      n -= step;
    }
    return true;
  }
  void write_to(int fd, uint64_t n) {
    while (n > 0) {
      if (rest_.empty() && (rest_ = windows_.next()).empty()) die("tar cut short");
      const size_t step = static_cast<size_t>(std::min<uint64_t>(n, rest_.size()));
      for (size_t done = 0; done < step;) {
        const ssize_t w = ::write(fd, rest_.data() + done, step - done);
        if (w <= 0) die("write failed");
        done += static_cast<size_t>(w);
      }
      rest_ = rest_.subspan(step);
      n -= step;
    }
  }

 private:
  Windows& windows_;
  std::span<const unsigned char> rest_;
};

uint64_t octal(const unsigned char* field, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width && field[i] >= '0' && field[i] <= '7'; i++)
    value = value * 8 + (field[i] - '0');
  return value;
}

void extract(Windows& windows, const std::string& destination) {
  mkdir(destination.c_str(), 0755);
  Tar tar(windows);
  unsigned char h[512];
  std::string path;
  while (tar.read(h, 512) && h[0] != 0) {
    const uint64_t size = octal(h + 124, 11);
    const char type = static_cast<char>(h[156]);
    path = destination + "/";
    const auto* name = reinterpret_cast<const char*>(h);
    if (h[345] != 0) path.append(name + 345, strnlen(name + 345, 155)).append("/");
    path.append(name, strnlen(name, 100));
    if (type == '5') {
      mkdir(path.c_str(), 0755);
    } else if (type == '0') {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                          static_cast<mode_t>(octal(h + 100, 7) & 0777));
      if (fd < 0) die("open failed");
      tar.write_to(fd, size);
      close(fd);
      tar.read(nullptr, (512 - size % 512) % 512);
      continue;
    }
    tar.read(nullptr, (size + 511) / 512 * 512);
  }
  // Whatever follows the end marker is inflated too, as fenu-src does.
  while (!windows.next().empty()) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool isal = false, inflate_only = false;
  int threads = 1;
  std::string destination = "fenu-source";
  for (int i = 1; i < argc; i++) {
    const std::string_view arg = argv[i];
    if (arg == "--isal")
      isal = true;
    else if (arg == "--inflate-only")
      inflate_only = true;
    else if (arg == "--threads" && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else
      destination = arg;
  }
  auto stream = fenu::payload::embedded().open("payload.tar.gz");
  if (!stream) die("no payload");
  Input input(*stream);
  const auto data = deflate_data(input.next());
  std::unique_ptr<Inflate> inflate;
#if FENU_FLOOR_ISAL
  if (isal) inflate = std::make_unique<IsalInflate>(input, data);
#endif
  if (isal && !inflate) die("built without ISA-L");
  if (!inflate) inflate = std::make_unique<ZlibInflate>(input, data);
  std::unique_ptr<Windows> windows;
  if (threads == 2)
    windows = std::make_unique<TwoThreads>(*inflate);
  else
    windows = std::make_unique<OneThread>(*inflate);
  if (inflate_only) {
    while (!windows->next().empty()) {
    }
    return 0;
  }
  extract(*windows, destination);
  std::printf("Extracted fenu source to %s\n", destination.c_str());
  return 0;
}
