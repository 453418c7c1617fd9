# Writes the notices of one release artifact: this project's licence, and
# for every library the link really used (each archive a member was taken
# from, each object file, as the linker's map records them) the Debian
# package it came from, at its exact version, with that package's
# copyright file, grouped by Debian source package, which is where its
# corresponding source is. A file of the link that no package owns stops
# the build: a notice is never left out. Run by the build as
#   cmake -DMAP=... -DBUILD=... -DOUT=... -DARTIFACT=... -DNAME=... -DVERSION=...
#         -DCOMMIT=... -DLICENSE=... [-DSYSROOT=...] -P notices.cmake
# BUILD is the directory the link ran in, against which the map names
# files relative. SYSROOT is a cross build's own sysroot, whose
# packages.txt says which package each of its files came from
# (toolchains/sysroot.cmake).
cmake_minimum_required(VERSION 3.25)

# The files of the link: the archives members were taken from (the map's
# first part), and the object files loaded whole; but for the project's
# own, its objects (under CMakeFiles/) and libraries (libfenu-*.a).
file(STRINGS "${MAP}" lines)
set(inputs "")
set(members TRUE)
foreach(line IN LISTS lines)
  if(line MATCHES "^(Discarded input sections|Memory Configuration)")
    set(members FALSE)
    continue()
  elseif(members AND line MATCHES "^([^ (]+\\.a)\\(")
    set(input "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^LOAD (.+\\.o)$")
    set(input "${CMAKE_MATCH_1}")
  else()
    continue()
  endif()
  if(NOT input MATCHES "(^|/)(CMakeFiles/.*|libfenu-[^/]*\\.a)$")
    get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${BUILD}")
    list(APPEND inputs "${input}")
  endif()
endforeach()
list(REMOVE_DUPLICATES inputs)

set(sysroot_packages "")
if(SYSROOT)
  file(STRINGS "${SYSROOT}/packages.txt" sysroot_packages)
endif()

# package, version, source package and its version, and the copyright
# file, of one file of the link.
function(owner file)
  file(REAL_PATH "${file}" path)
  string(LENGTH "${SYSROOT}/" length)
  string(SUBSTRING "${path}" 0 ${length} head)
  if(SYSROOT AND head STREQUAL "${SYSROOT}/")
    math(EXPR length "${length} - 1")
    string(SUBSTRING "${path}" ${length} -1 inside)
    foreach(entry IN LISTS sysroot_packages)
      string(REPLACE "\t" ";" entry "${entry}")
      list(GET entry 0 listed)
      if(listed STREQUAL inside)
        list(GET entry 1 package)
        list(GET entry 2 version)
        list(GET entry 3 source)
        set(owner "${package};${version};${source};${SYSROOT}/usr/share/doc/${package}/copyright"
            PARENT_SCOPE)
        return()
      endif()
    endforeach()
    message(FATAL_ERROR "cannot tell which package ${path}, linked into ${ARTIFACT}, came from")
  endif()
  # /lib and /usr/lib are one on a merged /usr, and dpkg knows either.
  set(candidates "${path}")
  if(path MATCHES "^/usr(/lib.*)$")
    list(APPEND candidates "${CMAKE_MATCH_1}")
  elseif(path MATCHES "^/lib")
    list(APPEND candidates "/usr${path}")
  endif()
  foreach(candidate IN LISTS candidates)
    execute_process(COMMAND dpkg-query -S "${candidate}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE found ERROR_QUIET)
    if(status EQUAL 0 AND found MATCHES "^([^:, ]+)(:[^:]+)?: ")
      set(package "${CMAKE_MATCH_1}")
      execute_process(
        COMMAND dpkg-query -W "-f=\${Version}\t\${source:Package}\t\${source:Version}" "${package}"
        RESULT_VARIABLE status OUTPUT_VARIABLE fields)
      string(REPLACE "\t" ";" fields "${fields}")
      list(GET fields 0 version)
      list(GET fields 1 source)
      list(GET fields 2 source_version)
      set(owner "${package};${version};${source} ${source_version};/usr/share/doc/${package}/copyright"
          PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "cannot tell which Debian package ${path}, linked into ${ARTIFACT}, comes "
                      "from (dpkg-query -S knows it not): its notice cannot be given")
endfunction()

# By source package: the binary packages, the files linked, the copyright.
set(sources "")
foreach(input IN LISTS inputs)
  owner("${input}")
  list(GET owner 0 package)
  list(GET owner 1 version)
  list(GET owner 2 source)
  list(GET owner 3 copyright)
  string(MAKE_C_IDENTIFIER "${source}" key)
  if(NOT source IN_LIST sources)
    list(APPEND sources "${source}")
    set(packages_${key} "")
    set(files_${key} "")
    set(copyright_${key} "${copyright}")
  endif()
  if(NOT "${package} ${version}" IN_LIST packages_${key})
    list(APPEND packages_${key} "${package} ${version}")
  endif()
  get_filename_component(name "${input}" NAME)
  if(NOT name IN_LIST files_${key})
    list(APPEND files_${key} "${name}")
  endif()
endforeach()
list(SORT sources)

set(rule "------------------------------------------------------------------------")
string(CONCAT text
  "Notices for ${ARTIFACT}\n\n"
  "${ARTIFACT} writes out the source of ${NAME} ${VERSION}, which it carries, under\n"
  "the licences that source states. The program itself is fenu-src, under the MIT\n"
  "licence below; its corresponding source is fenu-src at commit ${COMMIT}.\n"
  "Linked into it are the libraries below, from Debian's packages, each under the\n"
  "terms of its Debian copyright file, given in full. The corresponding source of\n"
  "each is the Debian source package named with it, at the version given\n"
  "(apt-get source PACKAGE=VERSION, or snapshot.debian.org/package/PACKAGE/VERSION/).\n\n"
  "Contents:\n  fenu-src (MIT)\n")
foreach(source IN LISTS sources)
  string(MAKE_C_IDENTIFIER "${source}" key)
  string(JOIN ", " packages ${packages_${key}})
  string(APPEND text "  ${source}: ${packages}\n")
endforeach()
file(READ "${LICENSE}" license)
string(APPEND text "\n${rule}\nfenu-src\n${rule}\n${license}")
foreach(source IN LISTS sources)
  string(MAKE_C_IDENTIFIER "${source}" key)
  string(JOIN ", " packages ${packages_${key}})
  list(SORT files_${key})
  string(JOIN ", " files ${files_${key}})
  if(NOT EXISTS "${copyright_${key}}")
    message(FATAL_ERROR "${copyright_${key}}, the copyright of what ${ARTIFACT} links from ${source}, "
                        "does not exist")
  endif()
  file(READ "${copyright_${key}}" copyright)
  string(APPEND text "\n${rule}\nSource package ${source}, of ${packages}\n"
                     "linked: ${files}\n${rule}\n${copyright}")
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(RENAME "${OUT}.new" "${OUT}")
