# Refuses a payload the executable would refuse, or would not write as it
# is, with the executable's own messages, naming every member. Run by the
# build as
#   cmake -DCHECK=fenu-check-payload [-DRULES=--windows] -DDESTINATION=NAME-source
#         -DPAYLOAD=... -DWHAT=... "-DWAY_OUT=..." -P check.cmake
# WAY_OUT says what to do about a payload the executable refuses when it
# runs, which no setting changes; one it would write but not whole can be
# carried all the same.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${CHECK}" ${RULES} "${DESTINATION}" "${PAYLOAD}" RESULT_VARIABLE status
                ERROR_VARIABLE message)
string(STRIP "${message}" message)
if(status EQUAL 3)
  message(FATAL_ERROR "${WHAT}: ${message}\n(-DFENU_PAYLOAD_CHECK=OFF carries it anyway)")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "${WHAT}: ${message}\n${WAY_OUT}")
endif()
