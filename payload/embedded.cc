#include "payload/embedded.h"

// Laid in by the assembler's .incbin (payload_embed.S); read in place.
extern "C" const unsigned char fenu_payload_begin[];
extern "C" const unsigned char fenu_payload_end[];

namespace fenu::payload {
namespace {

// Constants, so that nothing runs at start-up and programs that never call
// embedded() need no payload.
constinit const files::File kFiles[] = {
    {"payload.tar.gz", fenu_payload_begin, fenu_payload_end, /*mapped=*/true}};
constinit const files::FileSet kEmbedded(kFiles);

}  // namespace

const files::FileSet& embedded() { return kEmbedded; }

}  // namespace fenu::payload
