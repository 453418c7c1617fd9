# Writes SHA256SUMS for the release artifacts, in the form `sha256sum -c`
# reads, sorted by name; a signature of the SHA256SUMS it replaces goes with
# it (the signing step makes the new one). Run by the build as
#   cmake -DDIR=... "-DFILES=name;name;..." -P checksums.cmake
cmake_minimum_required(VERSION 3.25)
list(SORT FILES)
set(lines "")
foreach(name IN LISTS FILES)
  file(SHA256 "${DIR}/${name}" digest)
  string(APPEND lines "${digest}  ${name}\n")
endforeach()
file(REMOVE "${DIR}/SHA256SUMS.asc")
file(WRITE "${DIR}/SHA256SUMS" "${lines}")
