# Signs into OUT with the command given after "--", which writes OUT.new:
# the signed file is moved into place only once whole and checked, and any
# failure leaves no OUT at all, neither a stale one beside what it no longer
# signs nor a half-written one. Run by the build as
#   cmake -DOUT=... "-DWHAT=FILE with KEY" -DTIMEOUT=SECONDS [-DTIMESTAMP_URL=...]
#         [-DPKCS11_MODULE=... -DPKCS11_KEY=pkcs11:... -DPASSWORD_FILE=...]
#         [-DCHECK=fenu-check-signed -DUNSIGNED=FILE -DCERTIFICATES=PEM [-DTIMESTAMP_CA=PEM]]
#         -P sign.cmake -- COMMAND ARGS...
#
# The command runs in a session of its own (setsid), with nothing to read:
# one that would ask for a passphrase at a terminal fails at once instead
# of waiting there for ever. `timeout` keeps it in reach all the same: it
# stays in the build's process group, so that an interrupt (Ctrl-C, or
# ninja stopping its commands) reaches it and it ends the signer, and it
# ends the signer once TIMEOUT seconds have passed (a time-stamping service
# that never answers), killing it KILL_AFTER seconds later (10 unless
# given) if it is still there. With CHECK, the signed file must be UNSIGNED
# plus one Authenticode signature by the certificates of CERTIFICATES
# (release/authenticode.h), time-stamped where TIMESTAMP_URL is given, by a
# service that chains to TIMESTAMP_CA where that is; it keeps UNSIGNED's
# mode (an executable stays one).
cmake_minimum_required(VERSION 3.25)
set(at 0)
while(at LESS CMAKE_ARGC AND NOT CMAKE_ARGV${at} STREQUAL "--")
  math(EXPR at "${at} + 1")
endwhile()
math(EXPR at "${at} + 1")
set(command "")
while(at LESS CMAKE_ARGC)
  # One argument, though it holds ";" (a PKCS#11 URI does).
  string(REPLACE ";" "\\;" argument "${CMAKE_ARGV${at}}")
  list(APPEND command "${argument}")
  math(EXPR at "${at} + 1")
endwhile()
if(NOT KILL_AFTER)
  set(KILL_AFTER 10)
endif()
file(REMOVE "${OUT}" "${OUT}.new")
execute_process(COMMAND timeout --foreground "--kill-after=${KILL_AFTER}" "${TIMEOUT}"
                        setsid --wait ${command}
                INPUT_FILE /dev/null
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
# 124: ended when the time was up; 137: killed, having not ended when told.
if(status EQUAL 124 OR status EQUAL 137)
  file(REMOVE "${OUT}.new")
  set(killed "")
  if(status EQUAL 137)
    set(killed ", and was killed ${KILL_AFTER} seconds later, not having stopped when told")
  endif()
  if(TIMESTAMP_URL)
    message(FATAL_ERROR "cannot sign ${WHAT}: the time-stamping service ${TIMESTAMP_URL} did not "
                        "answer within ${TIMEOUT} seconds (FENU_SIGNING_TIMEOUT)${killed}")
  endif()
  message(FATAL_ERROR "cannot sign ${WHAT}: the signer did not finish within ${TIMEOUT} seconds "
                      "(FENU_SIGNING_TIMEOUT)${killed}")
endif()
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.new")
  string(STRIP "${output}\n${error}" said)
  # A key on a token: which part failed, in words, before the signer's own.
  set(why "")
  if(PKCS11_MODULE)
    string(REGEX MATCH "token=([^;]*)" label "${PKCS11_KEY}")
    set(label "${CMAKE_MATCH_1}")
    string(REGEX MATCH "object=([^;]*)" object "${PKCS11_KEY}")
    set(object "${CMAKE_MATCH_1}")
    if(said MATCHES "Unable to load (PKCS#11 )?module")
      set(why "the PKCS#11 module ${PKCS11_MODULE} cannot be loaded")
    elseif(said MATCHES "PIN locked")
      set(why "the token ${label} has locked its PIN")
    elseif(said MATCHES "PIN incorrect|PIN_INCORRECT|Login failed")
      set(why "the token ${label} refused the PIN in ${PASSWORD_FILE}")
    elseif(said MATCHES "No matching initialized token")
      set(why "no token of ${PKCS11_MODULE} has the label ${label}")
    elseif(said MATCHES "object not found|private key was not found")
      set(why "the token ${label} holds no private key ${object}")
    endif()
    if(why)
      set(why "${why}\n")
    endif()
  endif()
  message(FATAL_ERROR "cannot sign ${WHAT}: ${why}${said}")
endif()
if(CHECK)
  set(stamped "")
  if(TIMESTAMP_URL)
    set(stamped --timestamp)
  endif()
  if(TIMESTAMP_CA)
    # One argument, though the path holds ";".
    string(REPLACE ";" "\\;" ca "${TIMESTAMP_CA}")
    list(APPEND stamped --timestamp-ca "${ca}")
  endif()
  execute_process(COMMAND "${CHECK}" --certificates "${CERTIFICATES}" ${stamped} "${UNSIGNED}"
                          "${OUT}.new"
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUT}.new")
    string(STRIP "${error}" error)
    message(FATAL_ERROR "cannot sign ${WHAT}: the signed file is not what the build makes: ${error}")
  endif()
endif()
if(UNSIGNED)
  # The signer writes a file of its own, of the default mode.
  execute_process(COMMAND chmod --reference "${UNSIGNED}" "${OUT}.new"
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUT}.new")
    message(FATAL_ERROR "cannot sign ${WHAT}: cannot give the signed file the mode of ${UNSIGNED}: "
                        "${error}")
  endif()
endif()
file(RENAME "${OUT}.new" "${OUT}")
