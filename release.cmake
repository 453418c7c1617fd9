# Makes the release artifact: the stripped executable and its SHA-256 file,
# in the form `sha256sum -c` reads. Run by the build as
#   cmake -DSTRIP=... -DIN=fenu-src -DOUT=fenu-src-VERSION-x86_64-linux -P release.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${STRIP}" --strip-all -o "${OUT}" "${IN}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot strip ${IN}")
endif()
file(SHA256 "${OUT}" digest)
get_filename_component(name "${OUT}" NAME)
file(WRITE "${OUT}.sha256" "${digest}  ${name}\n")
