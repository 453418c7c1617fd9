/* Stands in for the functions of ISA-L's compressor that its inflate refers
 * to: the Adler-32 of zlib streams and the reset of a gzip or zlib header's
 * fields, for modes this program never asks for (it inflates raw deflate
 * only: inflater_isal.cc). Linked, the compressor's object file would bring
 * about 47 KB of the compressor, which raw deflate never reaches.
 *
 * They are weak: where another version of ISA-L's inflate needs more of
 * that file, the linker takes the file from the library, and its own
 * definitions of these replace them. If one of them were called, the
 * process ends rather than go on with a wrong check. */
#include <igzip_lib.h>
#include <stdint.h>
#include <stdlib.h>

/* As igzip/igzip_checksums.h and, since 2.31, igzip_lib.h declare them. */
uint32_t isal_adler32_bam1(uint32_t adler32, const unsigned char* start, uint64_t length);
void isal_zlib_header_init(struct isal_zlib_header* header);

__attribute__((weak)) uint32_t isal_adler32_bam1(uint32_t adler32, const unsigned char* start,
                                                 uint64_t length) {
  (void)adler32;
  (void)start;
  (void)length;
  abort();
}

__attribute__((weak)) void isal_gzip_header_init(struct isal_gzip_header* header) {
  (void)header;
  abort();
}

__attribute__((weak)) void isal_zlib_header_init(struct isal_zlib_header* header) {
  (void)header;
  abort();
}
