# libFuzzer targets, each beside the code it exercises, built with clang and
# libc++ (for std::expected): `cmake --workflow --preset fuzz` builds them
# and runs each for FENU_FUZZ_SECONDS as the test "fuzz".
# Debian's libFuzzer runtime is built against libstdc++, whatever the targets
# use; named by path, since -stdlib=libc++ turns -lstdc++ into -lc++.
find_library(FENU_LIBSTDCXX NAMES libstdc++.so.6 REQUIRED)
foreach(target tar_reader extract name gzip_reader)
  add_executable(fuzz-${target} extract/${target}_fuzz.cc)
  target_link_libraries(fuzz-${target} PRIVATE fenu-testutil ${FENU_LIBSTDCXX})
  target_link_options(fuzz-${target} PRIVATE -fsanitize=fuzzer)
  fenu_embed_payload(fuzz-${target} "${FENU_PAYLOAD_FILE}")
endforeach()
# The gzip reader's target sets the two inflaters against each other.
target_link_libraries(fuzz-gzip_reader PRIVATE fenu-inflater-zlib)
# The signature check, beside its code in release/, where the build has it
# (release/signing.cmake); its inputs are signed files, checked against the
# files kept in release/fuzz/.
if(TARGET fenu-authenticode)
  add_executable(fuzz-check_signed release/check_signed_fuzz.cc)
  target_link_libraries(fuzz-check_signed PRIVATE fenu-authenticode fenu-testutil ${FENU_LIBSTDCXX})
  target_link_options(fuzz-check_signed PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(fuzz-check_signed PRIVATE "FENU_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
endif()

set(FENU_FUZZ_SECONDS 60 CACHE STRING "How long the test \"fuzz\" runs each fuzz target")
set(fenu_fuzz_corpus "${PROJECT_SOURCE_DIR}/../shared/corpus")
if(NOT EXISTS "${fenu_fuzz_corpus}/MANIFEST.json")
  set(fenu_fuzz_corpus "")  # seeded from extract/fuzz/ alone
endif()
enable_testing()
add_test(NAME fuzz
         COMMAND "${PROJECT_SOURCE_DIR}/extract/fuzz/run.sh" "${PROJECT_BINARY_DIR}"
                 "${FENU_FUZZ_SECONDS}" "${fenu_fuzz_corpus}" "${PROJECT_BINARY_DIR}/artifacts")
math(EXPR fenu_fuzz_timeout "3 * ${FENU_FUZZ_SECONDS} + 300")
set_tests_properties(fuzz PROPERTIES TIMEOUT ${fenu_fuzz_timeout})
