# Makes one release artifact: the stripped executable. Run by the build as
#   cmake -DSTRIP=... -DIN=fenu-src -DOUT=fenu-src-VERSION-MACHINE-linux -P strip.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${STRIP}" --strip-all -o "${OUT}" "${IN}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot strip ${IN}")
endif()
