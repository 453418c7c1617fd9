// The C++ runtime pieces the static executable would otherwise link in.
//
// The program never throws: every failure is an error value. Yet allocation
// and std::string report their rare failures by throwing, and that alone
// drags in the whole exception runtime (throw and catch support, and the
// verbose terminate handler with its demangler): about 65 KB of an
// executable meant to be small. These definitions end the process with one
// line instead, as any other failure does; nothing else changes.
//
// Linked into the released programs only: the tests, sanitizers and fuzzers
// keep the ordinary runtime. Should code ever need another of libstdc++'s
// throwing helpers, the link fails with a duplicate definition, so none can
// be missed silently.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

[[noreturn]] void fail(const char* what) {
  const char newline = '\n';
  (void)!write(STDERR_FILENO, what, static_cast<unsigned>(std::strlen(what)));  // short
  (void)!write(STDERR_FILENO, &newline, 1);
  _exit(1);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  fail("out of memory");
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace std {

void __throw_bad_alloc() { fail("out of memory"); }
void __throw_bad_array_new_length() { fail("out of memory"); }
void __throw_length_error(const char* what) { fail(what); }
void __throw_logic_error(const char* what) { fail(what); }
void __throw_out_of_range_fmt(const char* what, ...) { fail(what); }

}  // namespace std
