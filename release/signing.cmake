# Authenticode for the release's Windows executables, so that Windows names
# their publisher: the settings, checked when the build is configured, and
# the command that signs. Included from release/release.cmake.
#
# The key stays where it is, on disk or on a token: the build keeps its path
# or URI and the path of a file holding its passphrase or PIN, and hands
# them to osslsigncode, which alone reads them. Without a certificate
# nothing changes.

set(FENU_WINDOWS_SIGNING_CERT "" CACHE STRING
    "A code-signing certificate (PEM): sign the Windows release executables with it")
set(FENU_WINDOWS_SIGNING_KEY "" CACHE STRING
    "The certificate's private key: a PEM file, or a key on a PKCS#11 token (a pkcs11: URI)")
set(FENU_WINDOWS_SIGNING_PKCS11_MODULE "" CACHE STRING
    "The PKCS#11 module (a .so) of the token that holds FENU_WINDOWS_SIGNING_KEY")
set(FENU_WINDOWS_SIGNING_PASSWORD_FILE "" CACHE STRING
    "A file holding the key's passphrase, or the token's PIN (read by osslsigncode alone)")
set(FENU_WINDOWS_TIMESTAMP_URL "" CACHE STRING
    "An RFC 3161 time-stamping service: the signatures outlive the certificate")

# Stops the configuration unless `setting` names a file; kept absolute.
function(fenu_signing_file setting)
  fenu_keep_absolute(${setting})
  set(${setting} "${${setting}}" PARENT_SCOPE)
  if(NOT EXISTS "${${setting}}" OR IS_DIRECTORY "${${setting}}")
    message(FATAL_ERROR "${setting} must name a file, not \"${${setting}}\"")
  endif()
endfunction()

# A setting as one argument of a build command, though it holds ";" (a
# PKCS#11 URI does), which CMake would take for a list's separator.
function(fenu_one_argument out value)
  string(REPLACE ";" "$<SEMICOLON>" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(fenu_authenticode "")  # the signing command, less its input and output
set(fenu_authenticode_depends "")
set(fenu_authenticode_with "")  # what signs, as messages name it
if(FENU_WINDOWS_SIGNING_CERT OR FENU_WINDOWS_SIGNING_KEY)
  if(NOT FENU_WINDOWS_SIGNING_CERT OR NOT FENU_WINDOWS_SIGNING_KEY)
    message(FATAL_ERROR "The release is signed with both FENU_WINDOWS_SIGNING_CERT and "
                        "FENU_WINDOWS_SIGNING_KEY; only one is given")
  endif()
  find_program(FENU_OSSLSIGNCODE osslsigncode)
  if(NOT FENU_OSSLSIGNCODE)
    message(FATAL_ERROR "FENU_WINDOWS_SIGNING_CERT needs osslsigncode: apt-get install osslsigncode")
  endif()
  fenu_signing_file(FENU_WINDOWS_SIGNING_CERT)
  fenu_one_argument(certificate "${FENU_WINDOWS_SIGNING_CERT}")
  fenu_one_argument(key "${FENU_WINDOWS_SIGNING_KEY}")
  set(fenu_authenticode "${FENU_OSSLSIGNCODE}" sign -h sha256 -certs "${certificate}")
  # Each file that signs is known to the build by a stamp (payload.cmake):
  # replaced by another, whatever its times, it signs again. The key and
  # the passphrase by their identity alone: the build does not read them.
  fenu_file_stamp(fenu-signing-cert-state "${PROJECT_BINARY_DIR}/signing-cert-state"
                  "${FENU_WINDOWS_SIGNING_CERT}")
  list(APPEND fenu_authenticode_depends fenu-signing-cert-state "${PROJECT_BINARY_DIR}/signing-cert-state")
  if(FENU_WINDOWS_SIGNING_PASSWORD_FILE)
    fenu_signing_file(FENU_WINDOWS_SIGNING_PASSWORD_FILE)
    fenu_file_stamp(fenu-signing-password-state "${PROJECT_BINARY_DIR}/signing-password-state"
                    "${FENU_WINDOWS_SIGNING_PASSWORD_FILE}" IDENTITY)
    list(APPEND fenu_authenticode_depends fenu-signing-password-state
         "${PROJECT_BINARY_DIR}/signing-password-state")
  endif()
  if(FENU_WINDOWS_SIGNING_KEY MATCHES "^pkcs11:")
    if(NOT FENU_WINDOWS_SIGNING_PKCS11_MODULE)
      message(FATAL_ERROR "FENU_WINDOWS_SIGNING_KEY is a key on a PKCS#11 token: name the "
                          "token's module with FENU_WINDOWS_SIGNING_PKCS11_MODULE")
    endif()
    fenu_signing_file(FENU_WINDOWS_SIGNING_PKCS11_MODULE)
    fenu_one_argument(module "${FENU_WINDOWS_SIGNING_PKCS11_MODULE}")
    list(APPEND fenu_authenticode -pkcs11module "${module}" -key "${key}")
  else()
    if(FENU_WINDOWS_SIGNING_PKCS11_MODULE)
      message(FATAL_ERROR "FENU_WINDOWS_SIGNING_PKCS11_MODULE goes with a key on a token "
                          "(FENU_WINDOWS_SIGNING_KEY=pkcs11:...), not with a key file")
    endif()
    fenu_signing_file(FENU_WINDOWS_SIGNING_KEY)
    # A key under a passphrase would have osslsigncode ask for it at a
    # terminal, in the middle of a build: it is given in a file instead.
    # Only the PEM armour is read, to tell.
    file(STRINGS "${FENU_WINDOWS_SIGNING_KEY}" encrypted LIMIT_COUNT 1
         REGEX "^(-----BEGIN ENCRYPTED PRIVATE KEY-----|Proc-Type: 4,ENCRYPTED)")
    if(encrypted AND NOT FENU_WINDOWS_SIGNING_PASSWORD_FILE)
      message(FATAL_ERROR "FENU_WINDOWS_SIGNING_KEY: ${FENU_WINDOWS_SIGNING_KEY} is protected by a "
                          "passphrase: put the passphrase in a file that only you can read, and "
                          "name it with FENU_WINDOWS_SIGNING_PASSWORD_FILE")
    endif()
    fenu_file_stamp(fenu-signing-key-state "${PROJECT_BINARY_DIR}/signing-key-state"
                    "${FENU_WINDOWS_SIGNING_KEY}" IDENTITY)
    list(APPEND fenu_authenticode_depends fenu-signing-key-state "${PROJECT_BINARY_DIR}/signing-key-state")
    fenu_one_argument(key "${FENU_WINDOWS_SIGNING_KEY}")
    list(APPEND fenu_authenticode -key "${key}")
  endif()
  if(FENU_WINDOWS_SIGNING_PASSWORD_FILE)
    fenu_one_argument(password "${FENU_WINDOWS_SIGNING_PASSWORD_FILE}")
    list(APPEND fenu_authenticode -readpass "${password}")
  endif()
  if(FENU_WINDOWS_TIMESTAMP_URL)
    if(NOT FENU_WINDOWS_TIMESTAMP_URL MATCHES "^https?://[^ \t\r\n]+$")
      message(FATAL_ERROR "FENU_WINDOWS_TIMESTAMP_URL must be an http:// or https:// address, not "
                          "\"${FENU_WINDOWS_TIMESTAMP_URL}\"")
    endif()
    list(APPEND fenu_authenticode -ts "${FENU_WINDOWS_TIMESTAMP_URL}")
  endif()
  set(fenu_authenticode_with "${certificate} and ${key}")
elseif(FENU_WINDOWS_SIGNING_PKCS11_MODULE OR FENU_WINDOWS_SIGNING_PASSWORD_FILE
       OR FENU_WINDOWS_TIMESTAMP_URL)
  message(FATAL_ERROR "FENU_WINDOWS_SIGNING_PKCS11_MODULE, FENU_WINDOWS_SIGNING_PASSWORD_FILE and "
                      "FENU_WINDOWS_TIMESTAMP_URL go with FENU_WINDOWS_SIGNING_CERT and "
                      "FENU_WINDOWS_SIGNING_KEY, which are not given")
endif()

# Copies the Windows executable `in` into the release as `out`, signed when
# the release is signed: SHA256SUMS then lists the signed file. `depends`
# is what made `in`.
function(fenu_release_windows_copy in out depends)
  get_filename_component(name "${out}" NAME)
  if(NOT fenu_authenticode)
    add_custom_command(OUTPUT "${out}" COMMAND ${CMAKE_COMMAND} -E copy "${in}" "${out}"
                       DEPENDS ${depends} "${in}" VERBATIM)
    return()
  endif()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DWHAT=${in} with ${fenu_authenticode_with}"
            -P "${PROJECT_SOURCE_DIR}/release/sign.cmake" --
            ${fenu_authenticode} -in "${in}" -out "${out}.new"
    DEPENDS ${depends} "${in}" "${PROJECT_SOURCE_DIR}/release/sign.cmake" ${fenu_authenticode_depends}
    COMMENT "Signing ${name} with ${FENU_WINDOWS_SIGNING_CERT}"
    VERBATIM)
endfunction()
