# Signs a Windows release executable with Authenticode (SHA-256), with
# osslsigncode: IN, as the cross build made it, is signed into OUT. The
# signed file is written beside OUT and moved into place only once whole;
# any failure leaves no OUT at all, neither a stale one nor a half-signed
# one. Run by the build as
#   cmake -DSIGNCODE=osslsigncode -DCERT=... -DKEY=... -DIN=... -DOUT=... -P authenticode.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE "${OUT}" "${OUT}.new")
execute_process(COMMAND "${SIGNCODE}" sign -h sha256 -certs "${CERT}" -key "${KEY}"
                        -in "${IN}" -out "${OUT}.new"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.new")
  string(STRIP "${output}\n${error}" error)
  message(FATAL_ERROR "cannot sign ${IN} with ${CERT} and ${KEY}: ${error}")
endif()
file(RENAME "${OUT}.new" "${OUT}")
