# GoogleTest, built by this build from the sources Debian ships (package
# googletest, /usr/src/googletest) with this build's compiler: the same
# library for every architecture, where a prebuilt libgtest.a exists only
# for the architectures of the machine's own Debian release, and one built
# by another release's compiler need not link with ours.
set(FENU_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH
    "GoogleTest's sources (Debian package googletest)")
if(NOT EXISTS "${FENU_GOOGLETEST_SOURCE}/googletest/CMakeLists.txt")
  message(FATAL_ERROR "The tests need GoogleTest's sources in ${FENU_GOOGLETEST_SOURCE}: "
                      "apt-get install googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory("${FENU_GOOGLETEST_SOURCE}/googletest" "${PROJECT_BINARY_DIR}/googletest"
                 EXCLUDE_FROM_ALL SYSTEM)
# Not our code: its warnings are not ours to fix, nor to fail the build on.
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
include(GoogleTest)
