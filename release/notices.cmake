# Writes the notices of one release artifact: this project's licence, and
# for every library the link really used (each archive a member was taken
# from, each object file, as the linker's map records them) the Debian
# package it came from, at its exact version, with that package's
# copyright file, grouped by Debian source package, which is where its
# corresponding source is. A package that only packages what another
# source package builds (a cross toolchain's C library is glibc's, built by
# cross-toolchain-base; mingw-w64's gcc runtime is gcc-12's) names those in
# its Built-Using field, at their exact versions: each is named too, with
# its own copyright file. A file of the link that no package owns stops the
# build: a notice is never left out. Run by the build as
#   cmake -DMAP=... -DBUILD=... -DOUT=... -DARTIFACT=... -DPROGRAM=... -DNAME=... -DVERSION=...
#         -DCOMMIT=... -DSOURCE_ARCHIVE=... [-DSOURCE_URL=...] -DLICENSE=... [-DSYSROOT=...]
#         -P notices.cmake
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

# A path, and its other name on a merged /usr, where it has one.
function(other_names out path)
  set(names "${path}")
  if(path MATCHES "^/usr(/lib.*)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  elseif(path MATCHES "^/lib")
    list(APPEND names "/usr${path}")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# What dpkg says of the link's files outside the sysroot, asked once (each
# query reads dpkg's whole database): the package that owns each, then
# what each of those packages is.
set(asked "")
foreach(input IN LISTS inputs)
  file(REAL_PATH "${input}" path)
  string(FIND "${path}" "${SYSROOT}/" at)
  if(NOT SYSROOT OR NOT at EQUAL 0)
    other_names(names "${path}")
    list(APPEND asked ${names})
  endif()
endforeach()
set(dpkg_owners "")
set(dpkg_packages "")
if(asked)
  execute_process(COMMAND dpkg-query -S ${asked} OUTPUT_VARIABLE dpkg_owners ERROR_QUIET)
  string(REGEX MATCHALL "(^|\n)[^:, \n]+" packages "${dpkg_owners}")
  list(TRANSFORM packages STRIP)
  list(REMOVE_DUPLICATES packages)
  if(packages)
    execute_process(
      COMMAND dpkg-query -W
              "-f=\${Package}\t\${Version}\t\${source:Package}\t\${source:Version}\t\${Built-Using}\n"
              ${packages}
      OUTPUT_VARIABLE dpkg_packages ERROR_QUIET)
  endif()
endif()

# package, version, source package and its version, the copyright file,
# and the Built-Using field (the source packages it was built from, as
# "name (= version), ..."), of one file of the link.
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
        set(built "")
        list(LENGTH entry fields)
        if(fields GREATER 4)
          list(GET entry 4 built)
        endif()
        set(owner "${package};${version};${source};${SYSROOT}/usr/share/doc/${package}/copyright;${built}"
            PARENT_SCOPE)
        return()
      endif()
    endforeach()
    message(FATAL_ERROR "cannot tell which package ${path}, linked into ${ARTIFACT}, came from")
  endif()
  # A library built here from a Debian source package (ISA-L's:
  # extract/isal.cmake), which says so beside it.
  string(FIND "${path}" "${BUILD}/isal/" at)
  if(at EQUAL 0 AND EXISTS "${BUILD}/isal/notice.txt")
    file(STRINGS "${BUILD}/isal/notice.txt" built LIMIT_COUNT 1)
    string(REPLACE "\t" ";" built "${built}")
    list(GET built 0 source)
    list(GET built 1 version)
    list(GET built 2 copyright)
    set(owner "${source};(built here from this source);${source} ${version};${copyright};"
        PARENT_SCOPE)
    return()
  endif()
  # /lib and /usr/lib are one on a merged /usr, and dpkg knows either.
  other_names(candidates "${path}")
  foreach(candidate IN LISTS candidates)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${candidate}")
    if(dpkg_owners MATCHES "(^|\n)([^:, \n]+)(:[^:, \n]+)?(, [^:\n]+)?: ${pattern}\n")
      set(package "${CMAKE_MATCH_2}")
      string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${package}")
      if(NOT dpkg_packages MATCHES "(^|\n)${pattern}\t([^\t\n]*)\t([^\t\n]*)\t([^\t\n]*)\t([^\n]*)")
        break()
      endif()
      set(owner "${package};${CMAKE_MATCH_2};${CMAKE_MATCH_3} ${CMAKE_MATCH_4};/usr/share/doc/${package}/copyright;${CMAKE_MATCH_5}"
          PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "cannot tell which Debian package ${path}, linked into ${ARTIFACT}, comes "
                      "from (dpkg-query -S knows it not): its notice cannot be given")
endfunction()

# The copyright file of a source package S that a package was built from:
# that of a binary package of S on this machine (the build machine's own
# libc6 for glibc, gcc-12-base for gcc-12, ...), and which one it is.
function(built_copyright out source)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${source}")
  string(REGEX MATCHALL "(^|\n)${pattern}\t[^\t\n]+\t[^\t\n]+\tinstalled" found "${installed}")
  foreach(line IN LISTS found)
    string(REGEX REPLACE "^\n?[^\t]+\t([^\t]+)\t([^\t]+)\t.*$" "\\1;\\2" package "${line}")
    list(GET package 0 name)
    if(EXISTS "/usr/share/doc/${name}/copyright")
      set(${out} "${package}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${ARTIFACT} links what Debian built from the source package ${source}, and no "
                      "package of it on this machine has its copyright file: its notice cannot be "
                      "given (install one, such as the build machine's own)")
endfunction()

# By source package: the binary packages, the files linked, the copyright,
# and the source packages they were built from.
set(sources "")
foreach(input IN LISTS inputs)
  owner("${input}")
  list(GET owner 0 package)
  list(GET owner 1 version)
  list(GET owner 2 source)
  list(GET owner 3 copyright)
  list(GET owner 4 built)
  string(MAKE_C_IDENTIFIER "${source}" key)
  if(NOT source IN_LIST sources)
    list(APPEND sources "${source}")
    set(packages_${key} "")
    set(files_${key} "")
    set(built_${key} "")
    set(copyright_${key} "${copyright}")
  endif()
  string(REPLACE ", " ";" built "${built}")
  foreach(from IN LISTS built)
    # "glibc (= 2.36-8)": the source package and its exact version. The
    # match is made before its groups are read: an if() expands them all
    # first, the previous match's.
    if(NOT from MATCHES "^([^ ]+) \\(= ([^)]+)\\)$")
      continue()
    endif()
    set(entry "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    if(NOT entry IN_LIST built_${key})
      list(APPEND built_${key} "${entry}")
    endif()
  endforeach()
  if(NOT "${package} ${version}" IN_LIST packages_${key})
    list(APPEND packages_${key} "${package} ${version}")
  endif()
  get_filename_component(name "${input}" NAME)
  if(NOT name IN_LIST files_${key})
    list(APPEND files_${key} "${name}")
  endif()
endforeach()
list(SORT sources)

# What is installed here, by source package, for those copyright files.
set(installed "")
foreach(source IN LISTS sources)
  string(MAKE_C_IDENTIFIER "${source}" key)
  if(built_${key} AND installed STREQUAL "")
    execute_process(
      COMMAND dpkg-query -W "-f=\${source:Package}\t\${Package}\t\${Version}\t\${db:Status-Status}\n"
      OUTPUT_VARIABLE installed)
  endif()
endforeach()

set(rule "------------------------------------------------------------------------")
set(published "${SOURCE_ARCHIVE}, published with it")
if(SOURCE_URL)
  set(published "${SOURCE_ARCHIVE}, published with it and at ${SOURCE_URL}")
endif()
string(CONCAT text
  "Notices for ${ARTIFACT}\n\n"
  "${ARTIFACT} writes out the source of ${NAME} ${VERSION}, which it carries, under\n"
  "the licences that source states. The program itself, ${PROGRAM}, is made with\n"
  "fenu-src, under the MIT licence below; its corresponding source is fenu-src at\n"
  "commit ${COMMIT}: ${published}.\n"
  "Linked into it are the libraries below, from Debian's packages, each under the\n"
  "terms of its Debian copyright file, given in full. The corresponding source of\n"
  "each is the Debian source package named with it, at the version given\n"
  "(apt-get source PACKAGE=VERSION, or snapshot.debian.org/package/PACKAGE/VERSION/).\n\n"
  "Contents:\n  fenu-src (MIT)\n")
foreach(source IN LISTS sources)
  string(MAKE_C_IDENTIFIER "${source}" key)
  string(JOIN ", " packages ${packages_${key}})
  string(APPEND text "  ${source}: ${packages}\n")
  if(built_${key})
    string(JOIN ", " built ${built_${key}})
    string(APPEND text "    built from ${built}\n")
  endif()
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
  foreach(from IN LISTS built_${key})
    string(REPLACE " " ";" from "${from}")
    list(GET from 0 name)
    list(GET from 1 from_version)
    built_copyright(carrier "${name}")
    list(GET carrier 0 carrier_package)
    list(GET carrier 1 carrier_version)
    file(READ "/usr/share/doc/${carrier_package}/copyright" copyright)
    string(APPEND text "\n${rule}\nSource package ${name} ${from_version}, which ${source} was "
                       "built from\n(its copyright file as ${carrier_package} ${carrier_version} "
                       "carries it)\n${rule}\n${copyright}")
  endforeach()
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(RENAME "${OUT}.new" "${OUT}")
