#include "payload/file_set.h"

// Laid in by the assembler's .incbin (payload_embed.S); read in place.
extern "C" const unsigned char fenu_payload_begin[];
extern "C" const unsigned char fenu_payload_end[];

namespace fenu::payload {

const FileSet& embedded() {
  static const File files[] = {
      {"payload.tar.gz",
       {fenu_payload_begin, static_cast<size_t>(fenu_payload_end - fenu_payload_begin)}},
  };
  static const FileSet set(files);
  return set;
}

}  // namespace fenu::payload
