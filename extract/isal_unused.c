/* Stands in for the two functions of ISA-L's compressor that its inflate
 * refers to (extract/isal.cmake links the library without that object
 * file): the Adler-32 of zlib streams and the reset of a gzip header's
 * fields, for modes this program never asks for. It inflates raw deflate
 * only (inflater_isal.cc), so neither is ever called; if one were, the
 * process ends rather than go on with a wrong check. */
#include <igzip_lib.h>
#include <stdint.h>
#include <stdlib.h>

/* As igzip/igzip_checksums.h declares it. */
uint32_t isal_adler32_bam1(uint32_t adler32, const unsigned char* start, uint64_t length);

uint32_t isal_adler32_bam1(uint32_t adler32, const unsigned char* start, uint64_t length) {
  (void)adler32;
  (void)start;
  (void)length;
  abort();
}

void isal_gzip_header_init(struct isal_gzip_header* header) {
  (void)header;
  abort();
}
