# libFuzzer targets, each beside the code it exercises. Build with clang and
# libc++ (for std::expected), for example:
#   CXX=clang++-16 CXXFLAGS=-stdlib=libc++ cmake -S . -B BUILD-fuzz -G Ninja -DFENU_FUZZ=ON -DFENU_TESTS=OFF
# Debian's libFuzzer runtime is built against libstdc++, whatever the targets
# use; named by path, since -stdlib=libc++ turns -lstdc++ into -lc++.
find_library(FENU_LIBSTDCXX NAMES libstdc++.so.6 REQUIRED)
foreach(target tar_reader extract name)
  add_executable(fuzz-${target} extract/${target}_fuzz.cc)
  target_link_libraries(fuzz-${target} PRIVATE fenu-testutil ${FENU_LIBSTDCXX})
  target_link_options(fuzz-${target} PRIVATE -fsanitize=fuzzer)
  fenu_embed_payload(fuzz-${target} "${FENU_PAYLOAD_FILE}")
endforeach()
