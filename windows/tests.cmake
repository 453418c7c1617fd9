# The Windows build's tests, run here under wine: the portable unit tests
# (readers, names, quoting, the Windows name rules, UTF-16), cross-built;
# and system tests driven from Linux that run the executables under wine
# (windows/system_test.sh). Included from tests.cmake.

add_executable(fenu-tests
  extract/case_fold_test.cc
  extract/deflate_header_test.cc
  extract/gzip_reader_test.cc
  extract/name_test.cc
  extract/quote_test.cc
  extract/tar_reader_test.cc
  text/unicode_test.cc
  text/utf16_test.cc
  windows/destination_test.cc
  windows/errors_test.cc
  windows/output_test.cc)
target_link_libraries(fenu-tests PRIVATE fenu-testutil GTest::gtest_main)
target_link_options(fenu-tests PRIVATE -static)

# Whether wine runs this build's programs here, found by running it: wine's
# 32-bit loader is a 32-bit x86 program, which the kernel of a 64-bit
# machine may refuse (without IA-32 emulation, or in a virtual machine that
# has none).
execute_process(COMMAND "${FENU_WINE}" --version RESULT_VARIABLE fenu_wine_status
                OUTPUT_QUIET ERROR_VARIABLE fenu_wine_error ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${FENU_WINE}")
  set(fenu_no_wine "wine's ${FENU_WINE} is not installed (Debian packages wine64, wine32:i386: "
                   "toolchains/install.sh)")
elseif(NOT fenu_wine_status EQUAL 0)
  file(READ "${FENU_WINE}" fenu_wine_class LIMIT 5 HEX)
  if(fenu_wine_class STREQUAL "7f454c4601")
    set(fenu_no_wine "running ${FENU_WINE} --version failed: this machine's kernel does not "
                     "run 32-bit x86 programs, and wine's loader for ${FENU_MACHINE} is one")
  else()
    set(fenu_no_wine "running ${FENU_WINE} --version failed (${fenu_wine_status}): ${fenu_wine_error}")
  endif()
endif()
string(JOIN "" fenu_no_wine ${fenu_no_wine})

# Extracts a payload file from disk as fenu-src.exe extracts its own.
add_executable(fenu-extract-file testutil/extract_file.cc)
target_link_libraries(fenu-extract-file PRIVATE fenu-extract fenu-payload)
target_link_options(fenu-extract-file PRIVATE -static)

if(fenu_no_wine)
  fenu_add_skipped_test(windows_unit_tests "${fenu_no_wine}")
  fenu_add_skipped_test(windows_system "${fenu_no_wine}")
else()
  gtest_discover_tests(fenu-tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  add_test(NAME windows_system
           COMMAND bash "${PROJECT_SOURCE_DIR}/windows/system_test.sh" "${PROJECT_SOURCE_DIR}"
                   $<TARGET_FILE:fenu-src> $<TARGET_FILE:fenu-extract-file> "${FENU_WINE}"
                   "${FENU_PAYLOAD_FILE}" ${fenu_check_tool})
  set_tests_properties(windows_system PROPERTIES TIMEOUT 1800)
endif()
# Each executable read back as Windows reads it, against this build's settings.
fenu_windows_copyright(fenu_copyright)
add_test(NAME windows_executable
         COMMAND bash "${PROJECT_SOURCE_DIR}/windows/pe_test.sh" $<TARGET_FILE:fenu-src>
                 "${FENU_MACHINE}" "${CMAKE_OBJDUMP}" "${FENU_NAME}" "${FENU_VERSION}"
                 "${fenu_copyright}" "${FENU_COMPANY_NAME}")
add_test(NAME windows_release_executable
         COMMAND bash "${PROJECT_SOURCE_DIR}/windows/pe_test.sh" "${FENU_RELEASE}" "${FENU_MACHINE}"
                 "${CMAKE_OBJDUMP}" "${FENU_NAME}" "${FENU_VERSION}" "${fenu_copyright}"
                 "${FENU_COMPANY_NAME}")
# The checks themselves, fed an executable linked without high-entropy
# ASLR (which only 64-bit Windows has) and lines ending otherwise.
set(fenu_low_entropy "")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  fenu_add_program(fenu-src-low-entropy "${FENU_PAYLOAD_FILE}" "${FENU_STATIC_LINK}")
  target_link_options(fenu-src-low-entropy PRIVATE -Wl,--disable-high-entropy-va)
  set(fenu_low_entropy $<TARGET_FILE:fenu-src-low-entropy>)
endif()
add_test(NAME windows_checks_catch_faults
         COMMAND bash "${PROJECT_SOURCE_DIR}/windows/checks_test.sh" "${PROJECT_SOURCE_DIR}"
                 "${FENU_MACHINE}" "${CMAKE_OBJDUMP}" "${FENU_NAME}" "${FENU_VERSION}"
                 "${fenu_copyright}" "${FENU_COMPANY_NAME}" $<TARGET_FILE:fenu-src> ${fenu_low_entropy})
# Versions Windows reads otherwise (leading zeros, fewer numbers), a maker
# named, and versions it cannot hold: builds of their own.
add_test(NAME windows_version_information
         COMMAND bash "${PROJECT_SOURCE_DIR}/windows/version_test.sh" "${PROJECT_SOURCE_DIR}"
                 "${CMAKE_TOOLCHAIN_FILE}" "${FENU_MACHINE}" "${CMAKE_OBJDUMP}")
set_tests_properties(windows_version_information PROPERTIES TIMEOUT 900)
# The payload check with the Windows rules, in a Windows build and in a
# release with a Windows artifact: configures and packs builds of its own.
add_test(NAME windows_payload_check
         COMMAND bash "${PROJECT_SOURCE_DIR}/windows/payload_check_test.sh" "${PROJECT_SOURCE_DIR}"
                 "${CMAKE_TOOLCHAIN_FILE}")
set_tests_properties(windows_payload_check PROPERTIES TIMEOUT 900)
