# Refuses a payload the executable would refuse, with the executable's own
# message. Run by the build as
#   cmake -DCHECK=fenu-check-payload -DPAYLOAD=... -DWHAT=... -P check.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${CHECK}" "${PAYLOAD}" RESULT_VARIABLE status ERROR_VARIABLE message)
if(NOT status EQUAL 0)
  string(STRIP "${message}" message)
  message(FATAL_ERROR "${WHAT}: the executable would refuse this payload: ${message}\n"
                      "(-DFENU_PAYLOAD_CHECK=OFF carries it anyway)")
endif()
