# Writes SHA256SUMS for the release artifacts, in the form `sha256sum -c`
# reads, sorted by name. Run by the build as
#   cmake -DDIR=... "-DFILES=name;name;..." -P checksums.cmake
cmake_minimum_required(VERSION 3.25)
list(SORT FILES)
set(lines "")
foreach(name IN LISTS FILES)
  file(SHA256 "${DIR}/${name}" digest)
  string(APPEND lines "${digest}  ${name}\n")
endforeach()
file(WRITE "${DIR}/SHA256SUMS" "${lines}")
