# The tests: one GoogleTest binary for the code, beside which they live, and
# a few scripts for what only a whole build shows.

include(testutil/googletest.cmake)
find_package(Python3 COMPONENTS Interpreter)

if(WIN32)
  include(windows/tests.cmake)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  set(fenu_emulated_reason "it cannot run under the emulator, ${FENU_QEMU}")
endif()

# Executables that carry crafted payloads, to see the failure lines and
# status as users do: one with an unsafe member, one with a name that needs
# a megabyte of memory at once.
add_executable(fenu-make-test-payload testutil/make_test_payload.cc)
target_link_libraries(fenu-make-test-payload PRIVATE fenu-testutil)
foreach(kind unsafe long-name)
  set(payload "${PROJECT_BINARY_DIR}/${kind}-payload.tar.gz")
  add_custom_command(OUTPUT "${payload}"
    COMMAND ${fenu_emulator} $<TARGET_FILE:fenu-make-test-payload> ${kind} "${payload}"
    DEPENDS fenu-make-test-payload VERBATIM)
  fenu_add_program(fenu-src-${kind} "${payload}" "${FENU_STATIC_LINK}")
endforeach()

# The POSIX console with a command line that writes one line with a signal
# handler of its own installed (testutil/console_eintr.cc).
add_executable(fenu-console-eintr testutil/console_eintr.cc ${FENU_CONSOLE_SOURCE})
target_include_directories(fenu-console-eintr PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(fenu-console-eintr PRIVATE ${FENU_TOOL_LINK})

# Extracts a payload file from disk: the corpus and hostile-input checks
# drive the extraction through it.
add_executable(fenu-extract-file testutil/extract_file.cc)
target_link_libraries(fenu-extract-file PRIVATE fenu-testutil)

add_executable(fenu-tests
  extract/extract_test.cc
  extract/deflate_header_test.cc
  extract/gzip_reader_test.cc
  extract/hostile_test.cc
  extract/case_fold_test.cc
  extract/link_test.cc
  extract/name_test.cc
  extract/quote_test.cc
  extract/tar_reader_test.cc
  payload/check.cc
  payload/check_test.cc
  payload/embedded_test.cc
  payload/pack_test.cc
  payload/git.cc
  payload/git_archive.cc
  payload/promisor.cc
  payload/git_archive_test.cc
  payload/file_sink.cc
  payload/file_sink_test.cc
  main_test.cc
  text/unicode_test.cc
  text/utf16_test.cc
  windows/destination.cc
  windows/destination_test.cc
  testutil/fault.cc)
# The gzip reader's tests run over both inflaters.
target_link_libraries(fenu-tests PRIVATE fenu-testutil fenu-inflater-zlib fenu-tar-writer fenu-payload
                                         GTest::gtest_main)
# The code under test writes and closes through testutil/fault.cc.
target_link_options(fenu-tests PRIVATE -Wl,--wrap=write,--wrap=close)
fenu_embed_payload(fenu-tests "${FENU_PAYLOAD_FILE}")
add_dependencies(fenu-tests fenu-src fenu-src-unsafe fenu-src-long-name fenu-pack fenu-extract-file
                 fenu-console-eintr)
target_compile_definitions(fenu-tests PRIVATE
  "FENU_SRC_BIN=\"$<TARGET_FILE:fenu-src>\""
  "FENU_SRC_UNSAFE_BIN=\"$<TARGET_FILE:fenu-src-unsafe>\""
  "FENU_SRC_LONG_NAME_BIN=\"$<TARGET_FILE:fenu-src-long-name>\""
  "FENU_PACK_BIN=\"$<TARGET_FILE:fenu-pack>\""
  "FENU_EXTRACT_FILE_BIN=\"$<TARGET_FILE:fenu-extract-file>\""
  "FENU_CONSOLE_EINTR_BIN=\"$<TARGET_FILE:fenu-console-eintr>\""
  "FENU_PAYLOAD_PATH=\"${FENU_PAYLOAD_FILE}\""
  "FENU_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
# A file swapped for a link between the pack's look and its open, made to
# happen every time by a library loaded into the pack tool
# (testutil/spoof_lstat.c): for a native, dynamically linked tool only.
if(NOT CMAKE_CROSSCOMPILING AND NOT FENU_SANITIZE)
  add_library(fenu-spoof-lstat SHARED testutil/spoof_lstat.c)
  target_link_libraries(fenu-spoof-lstat PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(fenu-tests fenu-spoof-lstat)
  target_compile_definitions(fenu-tests PRIVATE
                             "FENU_SPOOF_LSTAT=\"$<TARGET_FILE:fenu-spoof-lstat>\"")
endif()
gtest_discover_tests(fenu-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The build's decisions (decide/, fenu-decide's code), and their tables over
# the fixtures beside them: changelogs, tag lists, linker maps, dpkg's
# answers, Debian's .dsc and copyright files.
add_library(fenu-decide-lib STATIC ${FENU_DECIDE_SOURCES} payload/tree.cc)
target_link_libraries(fenu-decide-lib PUBLIC fenu-extract fenu-payload ${FENU_LIBMD})
add_executable(fenu-decide-tests
  decide/changelog_test.cc
  decide/changelog_files_test.cc
  decide/cmake_script_test.cc
  decide/dist_test.cc
  decide/dsc_test.cc
  decide/licences_test.cc
  decide/mtime_test.cc
  decide/notices_test.cc
  decide/product_test.cc
  decide/sources_test.cc
  decide/tags_test.cc)
target_link_libraries(fenu-decide-tests PRIVATE fenu-decide-lib fenu-testutil GTest::gtest_main)
target_compile_definitions(fenu-decide-tests PRIVATE
                           "FENU_DECIDE_TESTDATA=\"${PROJECT_SOURCE_DIR}/decide/testdata\"")
gtest_discover_tests(fenu-decide-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The fuzz targets' entry points, replayed over every input that ever found
# a fault (and the seeds kept beside them) without libFuzzer.
foreach(target tar_reader extract name gzip_reader)
  add_executable(fenu-fuzz-replay-${target} testutil/fuzz_replay.cc extract/${target}_fuzz.cc)
  target_link_libraries(fenu-fuzz-replay-${target} PRIVATE fenu-testutil)
  add_test(NAME fuzz_regressions_${target}
           COMMAND fenu-fuzz-replay-${target} "${PROJECT_SOURCE_DIR}/extract/fuzz/${target}")
endforeach()
target_link_libraries(fenu-fuzz-replay-gzip_reader PRIVATE fenu-inflater-zlib)
if(TARGET fenu-authenticode)
  add_executable(fenu-fuzz-replay-check_signed testutil/fuzz_replay.cc release/check_signed_fuzz.cc)
  target_link_libraries(fenu-fuzz-replay-check_signed PRIVATE fenu-authenticode fenu-testutil)
  target_compile_definitions(fenu-fuzz-replay-check_signed PRIVATE
                             "FENU_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
  add_test(NAME fuzz_regressions_check_signed
           COMMAND fenu-fuzz-replay-check_signed "${PROJECT_SOURCE_DIR}/release/fuzz/check_signed")
else()
  fenu_add_skipped_test(fuzz_regressions_check_signed "${fenu_check_signed_missing}")
endif()

# The signature check, over executables signed in the run and what each
# becomes with one thing changed.
if(TARGET fenu-authenticode)
  add_executable(fenu-check-signed-tests release/check_signed_test.cc)
  target_link_libraries(fenu-check-signed-tests PRIVATE fenu-authenticode fenu-testutil gtest)
  target_compile_definitions(fenu-check-signed-tests PRIVATE "FENU_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
  add_test(NAME check_signed COMMAND fenu-check-signed-tests)
  set_tests_properties(check_signed PROPERTIES SKIP_RETURN_CODE 77)
  # The signing step itself: time-outs, what a failure leaves, a token's
  # failures.
  add_test(NAME signing_step COMMAND bash "${PROJECT_SOURCE_DIR}/release/sign_test.sh"
                                     "${PROJECT_SOURCE_DIR}" $<TARGET_FILE:fenu-check-signed>)
else()
  fenu_add_skipped_test(check_signed "${fenu_check_signed_missing}")
  fenu_add_skipped_test(signing_step "${fenu_check_signed_missing}")
endif()

set(fenu_corpus "${PROJECT_SOURCE_DIR}/../shared/corpus")
if(NOT Python3_FOUND)
  fenu_add_skipped_test(corpus "python3 is not installed")
  fenu_add_skipped_test(corpus_check_reports_faults "python3 is not installed")
else()
  if(EXISTS "${fenu_corpus}/MANIFEST.json")
    add_test(NAME corpus COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/extract/corpus_test.py"
             $<TARGET_FILE:fenu-extract-file> "${fenu_corpus}" ${fenu_emulator})
  elseif(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/../shared")
    # Where the shared material is, the corpus must be found: a skip would
    # hide a corpus lost or misnamed.
    add_test(NAME corpus COMMAND sh -c "echo \"FAILED: $0 is missing\"; exit 1"
                                 "${fenu_corpus}/MANIFEST.json")
  else()
    fenu_add_skipped_test(corpus "the shared tar corpus is not beside the checkout (../shared/corpus)")
  endif()
  add_test(NAME corpus_check_reports_faults
           COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/extract/corpus_test_test.py"
                   "${PROJECT_SOURCE_DIR}/extract/corpus_test.py")
endif()
# The Unicode tables against the machine's Unicode data, when that data is
# of the version the tables name.
set(fenu_ucd /usr/share/unicode)
set(fenu_tables "${PROJECT_SOURCE_DIR}/text/printable_table.inc" "${PROJECT_SOURCE_DIR}/text/upper_table.inc")
if(NOT Python3_FOUND)
  fenu_add_skipped_test(unicode_tables_match_unicode "python3 is not installed")
elseif(NOT EXISTS "${fenu_ucd}/DerivedAge.txt")
  fenu_add_skipped_test(unicode_tables_match_unicode
                        "no Unicode data in ${fenu_ucd} (Debian package unicode-data)")
else()
  file(STRINGS "${fenu_ucd}/DerivedAge.txt" fenu_ucd_version LIMIT_COUNT 1)
  string(REGEX REPLACE "^# DerivedAge-([0-9.]+)\\.txt$" "\\1" fenu_ucd_version "${fenu_ucd_version}")
  list(GET fenu_tables 0 fenu_table)
  file(STRINGS "${fenu_table}" fenu_table_version LIMIT_COUNT 1)
  string(REGEX REPLACE "^.*\\(Unicode ([0-9.]+)\\).*$" "\\1" fenu_table_version "${fenu_table_version}")
  if(NOT fenu_ucd_version STREQUAL fenu_table_version)
    fenu_add_skipped_test(unicode_tables_match_unicode
                          "the tables follow Unicode ${fenu_table_version}, and ${fenu_ucd} holds "
                          "Unicode ${fenu_ucd_version}")
  else()
    add_test(NAME unicode_tables_match_unicode
             COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/text/gen_unicode.py" --check
                     "${fenu_ucd}" ${fenu_tables})
    set_tests_properties(unicode_tables_match_unicode PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()
# The generator itself, against an excerpt of the data that ships with the
# tests (text/testdata): a letter range, strides of 1 and 2, a mapping out
# of the Basic Multilingual Plane, surrogates, private use and format
# characters, ranges given by their first and last lines. Runs everywhere.
if(NOT Python3_FOUND)
  fenu_add_skipped_test(unicode_generator "python3 is not installed")
else()
  add_test(NAME unicode_generator
           COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/text/gen_unicode.py" --check
                   "${PROJECT_SOURCE_DIR}/text/testdata/ucd"
                   "${PROJECT_SOURCE_DIR}/text/testdata/printable_excerpt.inc"
                   "${PROJECT_SOURCE_DIR}/text/testdata/upper_excerpt.inc")
endif()
file(GLOB fenu_apt_lists /var/lib/apt/lists/*_dists_*Release)
if(CMAKE_CROSSCOMPILING)
  fenu_add_skipped_test(target_packages "a cross build: the native build checks where packages come from")
elseif(NOT EXISTS /etc/os-release OR NOT EXISTS /usr/bin/apt-get)
  fenu_add_skipped_test(target_packages "not a Debian machine (no apt-get)")
elseif(NOT fenu_apt_lists)
  fenu_add_skipped_test(target_packages "apt has no package lists here (apt-get update)")
else()
  add_test(NAME target_packages
           COMMAND bash "${PROJECT_SOURCE_DIR}/toolchains/debian_test.sh" "${PROJECT_SOURCE_DIR}")
  set_tests_properties(target_packages PROPERTIES SKIP_RETURN_CODE 77)
endif()
find_program(FENU_GIT git)
foreach(part values tree payload git)
  if(CMAKE_CROSSCOMPILING)
    # The settings are the build machine's business; the native build checks them.
    fenu_add_skipped_test(build_settings_${part} "a cross build: the native build checks the build settings")
  elseif(part STREQUAL "git" AND NOT FENU_GIT)
    fenu_add_skipped_test(build_settings_git "git is not installed")
  else()
    add_test(NAME build_settings_${part}
             COMMAND bash "${PROJECT_SOURCE_DIR}/payload/build_test.sh" "${PROJECT_SOURCE_DIR}" ${part})
    set_tests_properties(build_settings_${part} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
  endif()
endforeach()

# What users get: the executable as built and as released, hardened and reproducible.
if(NOT FENU_SANITIZE)
  set(fenu_static_pie no)
  if(FENU_HAVE_STATIC_PIE)
    set(fenu_static_pie yes)
  endif()
  add_test(NAME hardening COMMAND ${CMAKE_COMMAND} -E env "OBJDUMP=${CMAKE_OBJDUMP}"
                                  "FENU_STATIC_PIE=${fenu_static_pie}"
                                  bash "${PROJECT_SOURCE_DIR}/release/hardening_test.sh"
                                  $<TARGET_FILE:fenu-src> "${FENU_MACHINE}" "${FENU_NAME}"
                                  "${FENU_VERSION}" "${FENU_PAYLOAD_FILE}" ${fenu_emulator})
  add_test(NAME hardening_of_release COMMAND ${CMAKE_COMMAND} -E env "FENU_STATIC_PIE=${fenu_static_pie}"
                                             bash "${PROJECT_SOURCE_DIR}/release/hardening_test.sh"
                                             "${FENU_RELEASE}" "${FENU_MACHINE}" "${FENU_NAME}"
                                             "${FENU_VERSION}" "${FENU_PAYLOAD_FILE}" ${fenu_emulator})
  # The release's checks, fed executables built wrong one way each.
  if(CMAKE_CROSSCOMPILING OR NOT FENU_HAVE_STATIC_PIE)
    fenu_add_skipped_test(release_checks_catch_faults
                          "the native static-pie build feeds the checks their faults")
  else()
    set(fenu_faults "")
    foreach(fault fortify-1 unfortified lazy-binding execstack)
      fenu_add_program(fenu-src-${fault} "${FENU_PAYLOAD_FILE}" "${FENU_STATIC_LINK}")
      list(APPEND fenu_faults "${fault}=$<TARGET_FILE:fenu-src-${fault}>")
    endforeach()
    # Only the flags that reach the check: console.cc keeps the level.
    target_compile_options(fenu-src-fortify-1 PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=1)
    target_compile_options(fenu-src-unfortified PRIVATE -U_FORTIFY_SOURCE)
    target_link_options(fenu-src-lazy-binding PRIVATE -Wl,-z,lazy)
    target_link_options(fenu-src-execstack PRIVATE -Wl,-z,execstack)
    add_test(NAME release_checks_catch_faults
             COMMAND bash "${PROJECT_SOURCE_DIR}/release/checks_test.sh" "${PROJECT_SOURCE_DIR}"
                     "${FENU_MACHINE}" "${FENU_NAME}" "${FENU_VERSION}" "${FENU_PAYLOAD_FILE}"
                     "${FENU_SRC_MAP}" "${FENU_RELEASE_NOTICES}" $<TARGET_FILE:fenu-src> ${fenu_faults})
  endif()
  if(CMAKE_CROSSCOMPILING)
    fenu_add_skipped_test(release "a cross build: the release preset checks every architecture's artifact")
    fenu_add_skipped_test(release_source_archive "a cross build: the native build checks the release's source")
    fenu_add_skipped_test(release_library_sources "a cross build: the native build checks the libraries' sources")
    fenu_add_skipped_test(release_signature "a cross build: the native build checks signing")
    fenu_add_skipped_test(release_windows_signing "a cross build: the native build checks signing")
    fenu_add_skipped_test(release_flow "a cross build: the native build checks the release flow")
    fenu_add_skipped_test(release_arguments "a cross build: the native build checks the settings")
  else()
    add_test(NAME release COMMAND bash "${PROJECT_SOURCE_DIR}/release/release_test.sh"
                                  "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}" "${FENU_NAME}"
                                  "${FENU_VERSION}" "${FENU_LIBRARY_SOURCES}")
    set_tests_properties(release PROPERTIES TIMEOUT 900)
    # This project's source as the release packs it, from a checkout holding
    # what must not be published, and from copies.
    add_test(NAME release_source_archive
             COMMAND bash "${PROJECT_SOURCE_DIR}/release/source_test.sh" "${PROJECT_SOURCE_DIR}"
                     $<TARGET_FILE:fenu-pack>)
    set_tests_properties(release_source_archive PROPERTIES SKIP_RETURN_CODE 77)
    # The libraries' sources, fetched and verified from an archive of its own.
    add_test(NAME release_library_sources
             COMMAND bash "${PROJECT_SOURCE_DIR}/release/library_sources_test.sh"
                     "${PROJECT_SOURCE_DIR}" "${fenu_decide_tool}")
    set_tests_properties(release_library_sources PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
    # Authenticode signing as such: a release of this machine and 64-bit
    # Windows, signed with throwaway keys in every way the settings allow.
    find_program(FENU_OSSLSIGNCODE osslsigncode)
    find_program(FENU_MINGW x86_64-w64-mingw32-g++-posix)
    find_program(FENU_OPENSSL openssl)
    if(NOT FENU_OSSLSIGNCODE OR NOT FENU_MINGW OR NOT FENU_OPENSSL)
      fenu_add_skipped_test(release_windows_signing "osslsigncode, openssl or mingw-w64 is not "
                            "installed (toolchains/install.sh)")
    else()
      add_test(NAME release_windows_signing
               COMMAND bash "${PROJECT_SOURCE_DIR}/release/authenticode_test.sh" "${PROJECT_SOURCE_DIR}")
      set_tests_properties(release_windows_signing PROPERTIES TIMEOUT 1200)
    endif()
    # Every setting one argument, in this build and the other architectures'.
    if(NOT FENU_MINGW OR NOT Python3_FOUND)
      fenu_add_skipped_test(release_arguments "mingw-w64 or python3 is not installed (toolchains/install.sh)")
    else()
      add_test(NAME release_arguments
               COMMAND bash "${PROJECT_SOURCE_DIR}/release/arguments_test.sh" "${PROJECT_SOURCE_DIR}")
      set_tests_properties(release_arguments PROPERTIES TIMEOUT 900)
    endif()
    # A release of another product, signed in every way, published with the
    # README's commands: the tools of every part of it.
    find_program(FENU_SOFTHSM softhsm2-util)
    find_program(FENU_FAKETIME faketime)
    file(GLOB fenu_pkcs11_module /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so)
    file(GLOB fenu_pkcs11_engine /usr/lib/*/engines-3/pkcs11.so)
    if(fenu_pkcs11_module)
      list(GET fenu_pkcs11_module 0 fenu_pkcs11_module)
    endif()
    find_program(FENU_GPG_AGENT gpg-agent)
    find_program(FENU_GPG gpg)
    if(NOT FENU_OSSLSIGNCODE OR NOT FENU_MINGW OR NOT FENU_SOFTHSM OR NOT FENU_FAKETIME
       OR NOT fenu_pkcs11_module OR NOT fenu_pkcs11_engine OR NOT Python3_FOUND OR NOT FENU_GIT
       OR NOT FENU_GPG OR NOT FENU_GPG_AGENT)
      fenu_add_skipped_test(release_flow "the release's tools are not all installed "
                            "(toolchains/install.sh: mingw-w64, osslsigncode, softhsm2, "
                            "libengine-pkcs11-openssl, faketime, with python3, git and gpg)")
    else()
      add_test(NAME release_flow
               COMMAND bash "${PROJECT_SOURCE_DIR}/release/flow_test.sh" "${PROJECT_SOURCE_DIR}"
                       "${fenu_pkcs11_module}")
      set_tests_properties(release_flow PROPERTIES TIMEOUT 1800)
    endif()
    if(NOT FENU_GPG OR NOT FENU_GPG_AGENT)
      fenu_add_skipped_test(release_signature "gpg or gpg-agent is not installed (Debian packages gpg, gpg-agent)")
    else()
      add_test(NAME release_signature
               COMMAND bash "${PROJECT_SOURCE_DIR}/release/signature_test.sh" "${PROJECT_SOURCE_DIR}")
      set_tests_properties(release_signature PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
    endif()
  endif()
  # memcheck needs the allocator of a dynamically linked program to see the heap.
  find_program(FENU_VALGRIND valgrind)
  if(CMAKE_CROSSCOMPILING)
    fenu_add_skipped_test(valgrind_extraction "${fenu_emulated_reason}")
  elseif(FENU_VALGRIND)
    fenu_add_program(fenu-src-dynamic "${FENU_PAYLOAD_FILE}" -pie)
    add_test(NAME valgrind_extraction
             COMMAND sh -c "rm -rf \"$1\" && \"$0\" --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all \"$2\" --extract \"$1\""
                     "${FENU_VALGRIND}" "${PROJECT_BINARY_DIR}/valgrind-out" $<TARGET_FILE:fenu-src-dynamic>)
  else()
    fenu_add_skipped_test(valgrind_extraction "valgrind is not installed")
  endif()
endif()

# The build's payload check against the executable's extraction, over
# hostile payloads: what the check passes is written whole, and what the
# executable stops at the check refused.
if(NOT Python3_FOUND)
  fenu_add_skipped_test(payload_check_agrees "python3 is not installed")
else()
  add_test(NAME payload_check_agrees
           COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/testutil/differential_test.py"
                   ${fenu_check_tool} $<TARGET_FILE:fenu-extract-file> -- ${fenu_emulator})
endif()

# Windows' version numbers as the build takes them from a version, a table.
add_test(NAME windows_version_numbers
         COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
                 -P "${PROJECT_SOURCE_DIR}/windows/version_numbers_test.cmake")

# The summary of skipped tests after every ctest run, and that every part
# of build_test.sh is a test here.
add_test(NAME skip_summary COMMAND bash "${PROJECT_SOURCE_DIR}/testutil/skipped_test.sh" "${PROJECT_SOURCE_DIR}")
add_test(NAME build_settings_parts_registered
         COMMAND bash "${PROJECT_SOURCE_DIR}/payload/build_parts_test.sh" "${PROJECT_SOURCE_DIR}"
                 "${PROJECT_BINARY_DIR}")

# CI runs the README's test command, as it stands there.
add_test(NAME ci_runs_the_readme_test_command
         COMMAND bash "${PROJECT_SOURCE_DIR}/.ci/run_test.sh" "${PROJECT_SOURCE_DIR}")

# Every architecture is its toolchain file, with its presets and its rows
# in the README and docs/architectures.md.
if(Python3_FOUND)
  add_test(NAME architectures_documented
           COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/toolchains/architectures_test.py"
                   "${PROJECT_SOURCE_DIR}" "${CMAKE_COMMAND}")
else()
  fenu_add_skipped_test(architectures_documented "python3 is not installed")
endif()

# What makes this build pack, check and write the notices again, and the
# ISA-L source the tests that build again are given, from its graph.
set(fenu_isal_source_given "")
if(FENU_INFLATER STREQUAL "isal")
  set(fenu_isal_source_given "${FENU_ISAL_SOURCE_DIR}")
endif()
if(NOT Python3_FOUND)
  fenu_add_skipped_test(rebuilds "python3 is not installed")
else()
  add_test(NAME rebuilds
           COMMAND bash "${PROJECT_SOURCE_DIR}/release/rebuilds_test.sh" "${PROJECT_SOURCE_DIR}"
                   "${PROJECT_BINARY_DIR}" "${fenu_pack_tool}" "${fenu_check_tool}"
                   "${FENU_RELEASE_NOTICES}" "${fenu_isal_source_given}")
  set_tests_properties(rebuilds PROPERTIES SKIP_RETURN_CODE 77)
endif()

find_program(FENU_MANDOC mandoc)
if(FENU_MANDOC)
  add_test(NAME manual_page_lint COMMAND "${FENU_MANDOC}" -T lint -W warning "${FENU_MANUAL}")
else()
  fenu_add_skipped_test(manual_page_lint "mandoc is not installed")
endif()

# The tiers, by ctest label (the README says when to run which): unit, the
# code's tables and what else runs in moments; build, whole configurations
# of the project; release, releases made and checked; system, the
# executable as users get it, and the machine's packages.
get_property(fenu_tests DIRECTORY PROPERTY TESTS)
foreach(test IN LISTS fenu_tests)
  if(test MATCHES "^build_settings_(values|tree|payload|git)$")
    set(label build)
  elseif(test MATCHES "^(release|hardening_of_release)")
    set(label release)
  elseif(test MATCHES "^(hardening|valgrind_extraction|target_packages)$")
    set(label system)
  else()
    set(label unit)
  endif()
  set_property(TEST ${test} PROPERTY LABELS ${label})
endforeach()

# The tests that configure the project again run this build's fenu-decide,
# rather than build their own each; those that build it again take ISA-L's
# source from this build, rather than download it once each, and share its
# directory of the libraries' source packages.
get_property(fenu_tests DIRECTORY PROPERTY TESTS)
set_property(TEST ${fenu_tests} APPEND PROPERTY ENVIRONMENT "FENU_DECIDE=${fenu_decide_tool}")
if(FENU_INFLATER STREQUAL "isal")
  set_property(TEST ${fenu_tests} APPEND PROPERTY ENVIRONMENT "FENU_ISAL_SOURCE=${FENU_ISAL_SOURCE_DIR}")
endif()
set_property(TEST ${fenu_tests} APPEND PROPERTY ENVIRONMENT "FENU_SOURCE_PACKAGES=${FENU_SOURCE_PACKAGES}")
