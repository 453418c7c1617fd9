// The floor the benchmark measures fenu-src against: the same payload,
// inflated once into memory, then one mkdir per directory and one open, the
// writes and one close per file, with no checks at all. Nothing real should
// ship like this; it shows what the machine can do.
//
//   fenu-floor DESTINATION
//   fenu-floor --inflate-only    inflate through a small buffer, write nothing:
//                                the time no extraction can beat
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "payload/embedded.h"

namespace {

std::string inflate_all(const unsigned char* data, size_t size) {
  // The gzip trailer's last four bytes hold the length (mod 2^32); the
  // benchmark's payloads are single members under 4 GiB.
  uint32_t length;
  std::memcpy(&length, data + size - 4, 4);
  std::string out(length, '\0');
  z_stream zs{};
  inflateInit2(&zs, 16 + MAX_WBITS);
  zs.next_in = const_cast<unsigned char*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = reinterpret_cast<unsigned char*>(out.data());
  zs.avail_out = length;
  inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  return out;
}

uint64_t octal(const char* field, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width && field[i] >= '0' && field[i] <= '7'; i++)
    value = value * 8 + (field[i] - '0');
  return value;
}

// Inflates everything through one 128 KiB buffer and throws it away.
int inflate_only(std::span<const unsigned char> compressed) {
  static unsigned char out[128 << 10];
  z_stream zs{};
  inflateInit2(&zs, 16 + MAX_WBITS);
  zs.next_in = const_cast<unsigned char*>(compressed.data());
  zs.avail_in = static_cast<uInt>(compressed.size());
  int status;
  do {
    zs.next_out = out;
    zs.avail_out = sizeof out;
    status = inflate(&zs, Z_NO_FLUSH);
  } while (status == Z_OK);
  inflateEnd(&zs);
  return status == Z_STREAM_END ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string destination = argc > 1 ? argv[1] : "fenu-source";
  auto stream = fenu::payload::embedded().open("payload.tar.gz");
  const auto compressed = stream->read_in_place(SIZE_MAX);
  if (destination == "--inflate-only") return inflate_only(compressed);
  const std::string tar = inflate_all(compressed.data(), compressed.size());

  mkdir(destination.c_str(), 0755);
  std::string path;
  for (size_t at = 0; at + 512 <= tar.size();) {
    const char* h = tar.data() + at;
    if (h[0] == 0) break;
    const uint64_t size = octal(h + 124, 11);
    const char type = h[156];
    at += 512;
    if (type == '5' || type == '0') {
      path = destination + "/";
      if (h[345] != 0) path.append(h + 345, strnlen(h + 345, 155)).append("/");
      path.append(h, strnlen(h, 100));
      if (type == '5') {
        mkdir(path.c_str(), 0755);
      } else {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, octal(h + 100, 7) & 0777);
        for (size_t done = 0; done < size;) done += write(fd, tar.data() + at + done, size - done);
        close(fd);
      }
    }
    at += (size + 511) / 512 * 512;
  }
  std::printf("Extracted fenu source to %s\n", destination.c_str());
  return 0;
}
