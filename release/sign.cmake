# Signs SHA256SUMS into SHA256SUMS.asc with gpg: written beside it and moved
# into place only once whole, so that no signature ever stands beside a
# SHA256SUMS it does not sign. Run by the build as
#   cmake -DGPG=gpg -DKEY=... -DSUMS=.../SHA256SUMS -P sign.cmake
cmake_minimum_required(VERSION 3.25)
set(signature "${SUMS}.asc")
file(REMOVE "${signature}" "${signature}.new")
execute_process(COMMAND "${GPG}" --batch --yes --armor --local-user "${KEY}"
                        --output "${signature}.new" --detach-sign "${SUMS}"
                RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  file(REMOVE "${signature}.new")
  string(STRIP "${error}" error)
  message(FATAL_ERROR "cannot sign ${SUMS} with ${KEY}: ${error}")
endif()
file(RENAME "${signature}.new" "${signature}")
