# Authenticode for the release's Windows executables, so that Windows names
# their publisher: the settings, checked when the build is configured, and
# the command that signs. Included from release/release.cmake.
#
# The key stays where it is, on disk or on a token: the build keeps its path
# or URI and the path of a file holding its passphrase or PIN, and hands
# them to osslsigncode, which alone reads them. Without a certificate
# nothing changes.

# The check that a signed Windows executable is the unsigned build plus one
# signature by the certificates it was given (release/authenticode.h), a
# tool of the build machine: it verifies signatures with OpenSSL's library
# (Debian libssl-dev), which no released executable links. A cross or
# Windows build has none: the build for the machine it runs on checks.
set(fenu_check_signed_missing "")
set(fenu_check_signed "")  # the tool's file, where this build has it
if(WIN32 OR CMAKE_CROSSCOMPILING)
  set(fenu_check_signed_missing "a cross build: the build for the machine it runs on checks signatures")
else()
  find_package(OpenSSL 3.0 COMPONENTS Crypto)
  if(NOT OpenSSL_FOUND)
    set(fenu_check_signed_missing
        "OpenSSL's library, 3.0 or later, is not installed (apt-get install libssl-dev)")
  else()
    add_library(fenu-authenticode STATIC release/authenticode.cc release/signed_data.cc
                                         release/timestamp.cc release/der.cc release/crypto.cc)
    target_include_directories(fenu-authenticode PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(fenu-authenticode PUBLIC OpenSSL::Crypto)
    # One translation unit: every release test's build compiles it, and
    # apart its files spend most of their time on the same headers.
    set_target_properties(fenu-authenticode PROPERTIES UNITY_BUILD ON)
    add_executable(fenu-check-signed release/authenticode_main.cc)
    target_link_libraries(fenu-check-signed PRIVATE fenu-authenticode fenu-payload)
    set(fenu_check_signed $<TARGET_FILE:fenu-check-signed>)
  endif()
endif()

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
set(FENU_WINDOWS_TIMESTAMP_CA "" CACHE STRING
    "The time-stamping service's certificate (PEM), or the root it chains to: the release check verifies each time stamp's signature against it")
set(FENU_SIGNING_TIMEOUT 120 CACHE STRING
    "The longest a signing may take, its time stamp included, in seconds: past it the release fails")
# At least a second: `timeout 0` would be no limit at all.
if(NOT FENU_SIGNING_TIMEOUT MATCHES "^[1-9][0-9]*$")
  fenu_refuse(FENU_SIGNING_TIMEOUT "FENU_SIGNING_TIMEOUT must be a number of seconds, 1 or more, "
              "not \"${FENU_SIGNING_TIMEOUT}\"")
endif()

# Stops the configuration unless `setting` names a file; kept absolute.
function(fenu_signing_file setting)
  fenu_keep_absolute(${setting})
  set(${setting} "${${setting}}" PARENT_SCOPE)
  if(NOT EXISTS "${${setting}}" OR IS_DIRECTORY "${${setting}}")
    fenu_refuse(${setting} "${setting} must name a file, not \"${${setting}}\"")
  endif()
endfunction()

# Whether a key file is under a passphrase, and how: "PEM" (PKCS#8, as
# ENCRYPTED PRIVATE KEY, or traditional, Proc-Type: 4,ENCRYPTED), "DER" (an
# encrypted PKCS#8 key is a SEQUENCE that starts with its algorithm, a
# SEQUENCE, where a key in the clear starts with its version, an INTEGER),
# or "" for a key in the clear. Reads the key's first bytes: it stays on
# the machine.
function(fenu_key_encryption out key)
  file(READ "${key}" head LIMIT 8 HEX)
  set(encryption "")
  if(head MATCHES "^2d2d2d2d2d")  # "-----": PEM
    file(STRINGS "${key}" armour LIMIT_COUNT 1
         REGEX "^(-----BEGIN ENCRYPTED PRIVATE KEY-----|Proc-Type: 4,ENCRYPTED)")
    if(armour)
      set(encryption PEM)
    endif()
  elseif(head MATCHES "^30(8[1-4])?")
    # The outer SEQUENCE's length takes 1 byte, or 1 + 1 to 4: past it, the
    # first element's tag.
    set(skip 2)
    if(CMAKE_MATCH_1)
      string(SUBSTRING "${CMAKE_MATCH_1}" 1 1 count)
      math(EXPR skip "2 + ${count}")
    endif()
    math(EXPR at "${skip} * 2")
    string(SUBSTRING "${head}" ${at} 2 tag)
    if(tag STREQUAL "30")
      set(encryption DER)
    endif()
  endif()
  set(${out} "${encryption}" PARENT_SCOPE)
endfunction()

set(fenu_authenticode "")  # the signing command, less its input and output
set(fenu_authenticode_depends "")
set(fenu_authenticode_with "")  # what signs, as messages name it
if(FENU_WINDOWS_SIGNING_CERT OR FENU_WINDOWS_SIGNING_KEY)
  if(WIN32 OR CMAKE_CROSSCOMPILING)
    fenu_refuse("FENU_WINDOWS_SIGNING_CERT;FENU_WINDOWS_SIGNING_KEY" "A release is signed by the "
                "build for the machine it runs on (cmake --preset release), which checks what it "
                "signs, not by a cross build")
  endif()
  if(NOT TARGET fenu-check-signed)
    fenu_refuse("FENU_WINDOWS_SIGNING_CERT;FENU_WINDOWS_SIGNING_KEY" "The build checks what it "
                "signs with fenu-check-signed, which needs OpenSSL's library: "
                "apt-get install libssl-dev")
  endif()
  if(NOT FENU_WINDOWS_SIGNING_CERT OR NOT FENU_WINDOWS_SIGNING_KEY)
    fenu_refuse("FENU_WINDOWS_SIGNING_CERT;FENU_WINDOWS_SIGNING_KEY"
                "The release is signed with both FENU_WINDOWS_SIGNING_CERT and "
                "FENU_WINDOWS_SIGNING_KEY; only one is given")
  endif()
  find_program(FENU_OSSLSIGNCODE osslsigncode)
  if(NOT FENU_OSSLSIGNCODE)
    fenu_refuse("FENU_WINDOWS_SIGNING_CERT;FENU_WINDOWS_SIGNING_KEY"
                "FENU_WINDOWS_SIGNING_CERT needs osslsigncode: apt-get install osslsigncode")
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
      fenu_refuse(FENU_WINDOWS_SIGNING_KEY "FENU_WINDOWS_SIGNING_KEY is a key on a PKCS#11 token: name the "
                          "token's module with FENU_WINDOWS_SIGNING_PKCS11_MODULE")
    endif()
    fenu_signing_file(FENU_WINDOWS_SIGNING_PKCS11_MODULE)
    fenu_one_argument(module "${FENU_WINDOWS_SIGNING_PKCS11_MODULE}")
    list(APPEND fenu_authenticode -pkcs11module "${module}" -key "${key}")
  else()
    if(FENU_WINDOWS_SIGNING_PKCS11_MODULE)
      fenu_refuse(FENU_WINDOWS_SIGNING_PKCS11_MODULE
                  "FENU_WINDOWS_SIGNING_PKCS11_MODULE goes with a key on a token "
                  "(FENU_WINDOWS_SIGNING_KEY=pkcs11:...), not with a key file")
    endif()
    fenu_signing_file(FENU_WINDOWS_SIGNING_KEY)
    # A key under a passphrase would have osslsigncode ask for it at a
    # terminal, in the middle of a build: it is given in a file instead.
    fenu_key_encryption(encryption "${FENU_WINDOWS_SIGNING_KEY}")
    if(encryption AND NOT FENU_WINDOWS_SIGNING_PASSWORD_FILE)
      fenu_refuse(FENU_WINDOWS_SIGNING_KEY
                  "FENU_WINDOWS_SIGNING_KEY: ${FENU_WINDOWS_SIGNING_KEY} is protected by a "
                  "passphrase: put the passphrase in a file that only you can read, and "
                  "name it with FENU_WINDOWS_SIGNING_PASSWORD_FILE")
    elseif(encryption STREQUAL "DER")
      # osslsigncode reads an encrypted key as PEM only.
      fenu_refuse(FENU_WINDOWS_SIGNING_KEY
                  "FENU_WINDOWS_SIGNING_KEY: ${FENU_WINDOWS_SIGNING_KEY} is a DER key under a "
                  "passphrase, which osslsigncode cannot read even given the passphrase: make "
                  "it a PEM one, still under its passphrase, with "
                  "openssl pkey -inform DER -in ${FENU_WINDOWS_SIGNING_KEY} -aes256 -out KEY.pem")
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
      fenu_refuse(FENU_WINDOWS_TIMESTAMP_URL
                  "FENU_WINDOWS_TIMESTAMP_URL must be an http:// or https:// address, not "
                  "\"${FENU_WINDOWS_TIMESTAMP_URL}\"")
    endif()
    fenu_one_argument(url "${FENU_WINDOWS_TIMESTAMP_URL}")
    list(APPEND fenu_authenticode -ts "${url}")
  endif()
  if(FENU_WINDOWS_TIMESTAMP_CA)
    if(NOT FENU_WINDOWS_TIMESTAMP_URL)
      fenu_refuse(FENU_WINDOWS_TIMESTAMP_CA "FENU_WINDOWS_TIMESTAMP_CA goes with "
                  "FENU_WINDOWS_TIMESTAMP_URL, which is not given")
    endif()
    fenu_signing_file(FENU_WINDOWS_TIMESTAMP_CA)
    # What the time stamps are checked against is followed by its content,
    # as the certificate is: another there signs, and checks, again.
    fenu_file_stamp(fenu-timestamp-ca-state "${PROJECT_BINARY_DIR}/timestamp-ca-state"
                    "${FENU_WINDOWS_TIMESTAMP_CA}")
    list(APPEND fenu_authenticode_depends fenu-timestamp-ca-state
         "${PROJECT_BINARY_DIR}/timestamp-ca-state")
  endif()
  set(fenu_authenticode_with "${certificate} and ${key}")
elseif(FENU_WINDOWS_SIGNING_PKCS11_MODULE OR FENU_WINDOWS_SIGNING_PASSWORD_FILE
       OR FENU_WINDOWS_TIMESTAMP_URL OR FENU_WINDOWS_TIMESTAMP_CA)
  fenu_refuse("FENU_WINDOWS_SIGNING_PKCS11_MODULE;FENU_WINDOWS_SIGNING_PASSWORD_FILE;FENU_WINDOWS_TIMESTAMP_URL;FENU_WINDOWS_TIMESTAMP_CA"
              "FENU_WINDOWS_SIGNING_PKCS11_MODULE, FENU_WINDOWS_SIGNING_PASSWORD_FILE, "
              "FENU_WINDOWS_TIMESTAMP_URL and FENU_WINDOWS_TIMESTAMP_CA go with "
              "FENU_WINDOWS_SIGNING_CERT and FENU_WINDOWS_SIGNING_KEY, which are not given")
endif()

# Signs the Windows executable `in` into `out`, on its way into the
# release: SHA256SUMS then lists the signed file. `depends` is what made
# `in`.
function(fenu_release_windows_sign in out depends)
  get_filename_component(name "${out}" NAME)
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DWHAT=${in} with ${fenu_authenticode_with}"
            "-DTIMEOUT=${FENU_SIGNING_TIMEOUT}" "-DTIMESTAMP_URL=${FENU_WINDOWS_TIMESTAMP_URL}"
            "-DPKCS11_MODULE=${FENU_WINDOWS_SIGNING_PKCS11_MODULE}"
            "-DPKCS11_KEY=${FENU_WINDOWS_SIGNING_KEY}"
            "-DPASSWORD_FILE=${FENU_WINDOWS_SIGNING_PASSWORD_FILE}"
            -DCHECK=$<TARGET_FILE:fenu-check-signed> "-DUNSIGNED=${in}"
            "-DCERTIFICATES=${FENU_WINDOWS_SIGNING_CERT}"
            "-DTIMESTAMP_CA=${FENU_WINDOWS_TIMESTAMP_CA}"
            -P "${PROJECT_SOURCE_DIR}/release/sign.cmake" --
            ${fenu_authenticode} -in "${in}" -out "${out}.new"
    DEPENDS ${depends} "${in}" "${PROJECT_SOURCE_DIR}/release/sign.cmake" ${fenu_authenticode_depends}
            fenu-check-signed
    COMMENT "Signing ${name} with ${FENU_WINDOWS_SIGNING_CERT}"
    VERBATIM)
endfunction()
