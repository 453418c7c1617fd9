# The Windows build's tests, run here under wine: the portable unit tests
# (readers, names, quoting, the Windows name rules, UTF-16), cross-built;
# and system tests driven from Linux that run the executables under wine
# (windows/system_test.sh). Included from tests.cmake.

add_executable(fenu-tests
  extract/case_fold_test.cc
  extract/gzip_reader_test.cc
  extract/name_test.cc
  extract/quote_test.cc
  extract/tar_reader_test.cc
  windows/utf16_test.cc)
target_link_libraries(fenu-tests PRIVATE fenu-testutil GTest::gtest_main)
target_link_options(fenu-tests PRIVATE -static)

# Whether wine runs this build's programs here: 32-bit ones need a kernel
# that runs 32-bit x86 programs, which not every 64-bit one does.
execute_process(COMMAND "${FENU_WINE}" --version RESULT_VARIABLE fenu_wine_status
                OUTPUT_QUIET ERROR_QUIET)
if(NOT EXISTS "${FENU_WINE}")
  set(fenu_no_wine "wine's ${FENU_WINE} is not installed (Debian packages wine64, wine32:i386)")
elseif(NOT fenu_wine_status EQUAL 0)
  set(fenu_no_wine "${FENU_WINE} does not run here: this machine cannot run ${FENU_MACHINE} programs")
endif()

# Extracts a payload file from disk as fenu-src.exe extracts its own.
add_executable(fenu-extract-file testutil/extract_file.cc)
target_link_libraries(fenu-extract-file PRIVATE fenu-extract)
target_link_options(fenu-extract-file PRIVATE -static)

if(fenu_no_wine)
  fenu_add_skipped_test(windows_unit_tests "${fenu_no_wine}")
  fenu_add_skipped_test(windows_system "${fenu_no_wine}")
else()
  gtest_discover_tests(fenu-tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  add_test(NAME windows_system
           COMMAND bash "${PROJECT_SOURCE_DIR}/windows/system_test.sh" "${PROJECT_SOURCE_DIR}"
                   $<TARGET_FILE:fenu-src> $<TARGET_FILE:fenu-extract-file>
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(windows_system PROPERTIES TIMEOUT 900)
endif()
add_test(NAME windows_executable
         COMMAND bash "${PROJECT_SOURCE_DIR}/windows/pe_test.sh" $<TARGET_FILE:fenu-src>
                 "${FENU_MACHINE}" "${CMAKE_OBJDUMP}")
add_test(NAME windows_release_executable
         COMMAND bash "${PROJECT_SOURCE_DIR}/windows/pe_test.sh" "${FENU_RELEASE}" "${FENU_MACHINE}"
                 "${CMAKE_OBJDUMP}")
