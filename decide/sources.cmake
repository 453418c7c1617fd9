# The sources of fenu-decide, relative to the project's root: its
# decisions (decide/), and the readers it reads a ready payload with, as
# the executable reads it, and a tree with, as the pack walks it; and git,
# as the pack runs it, to lend a partial clone's remote. For the tool's
# own build (decide/CMakeLists.txt) and its tests (decide/decide.cmake).
set(FENU_DECIDE_SOURCES
  decide/changelog.cc
  decide/changelog_files.cc
  decide/cmake_script.cc
  decide/dist.cc
  decide/dsc.cc
  decide/licences.cc
  decide/machine.cc
  decide/mtime.cc
  decide/notices.cc
  decide/product.cc
  decide/read.cc
  decide/run.cc
  decide/source_cache.cc
  decide/sources.cc
  decide/tags.cc)
set(FENU_DECIDE_READER_SOURCES
  extract/extract.cc
  extract/gzip_reader.cc
  extract/inflater_zlib.cc
  extract/link.cc
  extract/name.cc
  extract/output.cc
  extract/quote.cc
  extract/tar_reader.cc
  files/file_set.cc
  files/pages.cc
  payload/git.cc
  payload/mapped_file.cc
  payload/promisor.cc
  payload/tree.cc
  text/unicode.cc
  text/utf16.cc
  text/utf8.cc)
