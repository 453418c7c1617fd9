#!/usr/bin/env bash
# The Debian packages of a target architecture, for the cross builds: which
# Debian release provides them, and downloading them without installing.
#
#   debian.sh where DEB_ARCH SUITE
#       Prints where DEB_ARCH's packages come from: "here" when the
#       machine's own Debian release has them; SUITE when it has not and
#       SUITE (the toolchain file's FENU_DEB_SUITE, or "-" for none) names
#       a release that has; otherwise "none: " and the reason.
#   debian.sh download DEB_ARCH SUITE DIR PACKAGE...
#       Downloads each PACKAGE of DEB_ARCH into DIR from there: with the
#       machine's own apt configuration (the architecture made known to apt
#       by toolchains/install.sh), or from SUITE with a private apt state
#       kept in DIR, which never touches the machine's.
#   debian.sh source PACKAGE DIR
#       Downloads the source package PACKAGE of the machine's own Debian
#       release into DIR, with a private apt state that knows its deb-src
#       (the machine's own configuration need not), and unpacks it into
#       DIR/source as dpkg-source would: upstream's tarball, Debian's
#       directory, and Debian's patches applied. Prints the version.
#
# The source packages the release carries beside its executables
# (release/source_cache.h decides, verifies and keeps them):
#
#   debian.sh source-lines [SUITE...]
#       Prints a deb-src line for each Debian suite apt reads here (the
#       release, its updates, its security updates) and for each SUITE of
#       the machine's Debian archive, each trusting only Debian's archive
#       keyring.
#   debian.sh source-index STATE
#       Reads the index of STATE/sources.list's lines into the private apt
#       state STATE. Any error or warning fails it: a Release file whose
#       signature does not verify is never used, nor an older one instead.
#   debian.sh source-uris STATE PACKAGE=VERSION
#       Prints, from STATE's index, the files of that source package:
#       'URI' NAME SIZE SHA256:DIGEST a line each. Exits 3 where the index
#       has no such version.
#   debian.sh source-download STATE DIR PACKAGE=VERSION
#       Downloads that source package's files into DIR, which apt checks
#       against STATE's index (a file already there and whole is kept).
set -euo pipefail

# The machine's Debian release, as /etc/os-release names it.
. /etc/os-release
codename=${VERSION_CODENAME:?/etc/os-release names no Debian release}
release="Debian ${VERSION_ID:-$codename} ($codename)"

# The architectures the machine's Debian release publishes, from its
# Release file as apt last fetched it.
architectures() {
  local file
  for file in /var/lib/apt/lists/*_dists_"${codename}"_InRelease \
              /var/lib/apt/lists/*_dists_"${codename}"_Release; do
    if [ -f "$file" ]; then
      sed -n 's/^Architectures: //p' "$file"
      return
    fi
  done
  echo "debian.sh: apt has no Release file for $codename: run apt-get update" >&2
  exit 1
}

where() {  # where DEB_ARCH SUITE
  if [[ " $(architectures) " == *" $1 "* ]]; then
    echo here
  elif [ "$2" != - ]; then
    echo "$2"
  else
    echo "none: $release has no packages for $1"
  fi
}

# The suites of Debian's archive apt reads here, "URI SUITE COMPONENT
# CODENAME" a line each: those whose Release file, as apt last fetched it,
# says "Origin: Debian", and the codename it gives. apt is asked with no
# lists of its own, so that it does not read every package list first
# (seconds, with many architectures and no package cache).
debian_suites() {
  local empty uri suite component target file release
  empty=$(mktemp -d)
  mkdir "$empty/partial"
  apt-get -o "Dir::State::Lists=$empty" indextargets --no-release-info \
    --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(TARGET_OF)' | sort -u |
    while read -r uri suite component target; do
      [ "$target" = deb ] || continue
      file=${uri#*://}
      file=/var/lib/apt/lists/${file//\//_}dists_${suite//\//_}
      for release in "${file}_InRelease" "${file}_Release"; do
        if grep -qsx 'Origin: Debian' "$release"; then
          echo "$uri $suite $component $(sed -n 's/^Codename: //p' "$release" | head -n 1)"
          break
        fi
      done
    done
  rm -rf "$empty"
}

# The archive the machine's Debian release comes from.
mirror() {
  debian_suites | awk -v c="$codename" '$4 == c {print $1; exit}'
}

# DIR, created, as an absolute path: apt reads a relative Dir::Etc path as
# one under /etc/apt.
absolute() {  # absolute DIR
  mkdir -p "$1" && (cd "$1" && pwd)
}

# A private apt state in STATE for `line` (a sources.list line) alone: the
# options that make apt-get use it, into the array `apt`.
private_apt() {  # private_apt STATE LINE [APT_OPTION...]
  local state=$1 line=$2
  shift 2
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts"
  : >"$state/status"
  echo "$line" >"$state/sources.list"
  apt+=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=$state/parts"
        -o "Dir::State::Lists=$state/lists" -o "Dir::State::status=$state/status"
        -o "Dir::Cache=$state/cache" -o "Debug::NoLocking=true" -o "APT::Sandbox::User=root" "$@")
}

# The options that make apt-get use the private state STATE, as
# private_apt made it, into the array `apt`; apt waits at most a minute for
# a server that stops answering.
state_apt() {  # state_apt STATE
  local state=$1
  apt+=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=$state/parts"
        -o "Dir::State::Lists=$state/lists" -o "Dir::State::status=$state/status"
        -o "Dir::Cache=$state/cache" -o "Debug::NoLocking=true" -o "APT::Sandbox::User=root"
        -o "Acquire::http::Timeout=60" -o "Acquire::https::Timeout=60")
}

source_lines() {  # source_lines [SUITE...]
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg suites line uri
  if [ ! -f "$keyring" ]; then
    echo "Debian's archive keyring is not installed (apt-get install debian-archive-keyring)" >&2
    exit 1
  fi
  # Each Debian suite apt reads, once, with its components.
  suites=$(debian_suites | awk '{c[$1 " " $2] = c[$1 " " $2] " " $3} END {for (k in c) print k c[k]}' |
             sort)
  uri=$(mirror)
  if [ -z "$suites" ]; then
    echo "apt reads no suite of Debian's archive here (apt-get update, or its sources name none)" >&2
    exit 1
  fi
  while read -r line; do
    echo "deb-src [signed-by=$keyring] $line"
  done <<<"$suites"
  for line in "$@"; do
    awk -v s="$line" '$2 == s {found = 1} END {exit !found}' <<<"$suites" ||
      echo "deb-src [signed-by=$keyring] ${uri:?no suite $codename among those of Debian here} $line main"
  done
}

source_index() {  # source_index STATE
  local state apt=(apt-get -q) log
  state=$(absolute "$1")
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts"
  touch "$state/status"
  state_apt "$state"
  if ! log=$("${apt[@]}" --error-on=any update 2>&1); then
    echo "$log" >&2
    exit 1
  fi
}

source_uris() {  # source_uris STATE PACKAGE=VERSION
  local apt=(apt-get -q) log status=0
  state_apt "$(absolute "$1")"
  log=$("${apt[@]}" source --print-uris "$2" 2>&1) || status=$?
  if [ "$status" = 0 ]; then
    printf '%s\n' "$log"
  elif grep -qE '^E: (Can not find version|Unable to find a source package)' <<<"$log"; then
    echo "$log" >&2
    exit 3
  else
    echo "$log" >&2
    exit 1
  fi
}

source_download() {  # source_download STATE DIR PACKAGE=VERSION
  local apt=(apt-get -q) log
  state_apt "$(absolute "$1")"
  if ! log=$(cd "$2" && "${apt[@]}" source --download-only "$3" 2>&1); then
    echo "$log" >&2
    exit 1
  fi
}

source_package() {  # source_package PACKAGE DIR
  local package=$1 dir apt=(apt-get -q) log dsc version
  dir=$(absolute "$2")
  private_apt "$dir/apt" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(mirror) $codename main"
  if ! log=$(cd "$dir" && "${apt[@]}" update 2>&1 && "${apt[@]}" source --download-only "$package" 2>&1); then
    echo "cannot download the source package $package of $release:" >&2
    grep -E '^(E|W|Err):' <<<"$log" >&2 || echo "$log" >&2
    exit 1
  fi
  dsc=$(ls "$dir"/"${package}"_*.dsc | head -n 1)
  version=$(sed -n 's/^Version: //p' "$dsc")
  # Unpacked by CMake's own tar, which reads xz without xz-utils: upstream's
  # one top directory becomes DIR/source, and Debian's goes into it.
  local orig debian
  orig=$(ls "$dir"/"${package}"_*.orig.tar.* | head -n 1)
  debian=$(ls "$dir"/"${package}"_*.debian.tar.* | head -n 1)
  rm -rf "$dir/source" "$dir/unpacked" && mkdir "$dir/unpacked"
  (cd "$dir/unpacked" && cmake -E tar xf "$orig")
  mv "$dir/unpacked"/* "$dir/source"
  rmdir "$dir/unpacked"
  (cd "$dir/source" && cmake -E tar xf "$debian")
  # Debian's patches, in the order of its series, as dpkg-source applies
  # them to a "3.0 (quilt)" source.
  local series=$dir/source/debian/patches/series line
  if [ -s "$series" ]; then
    if ! command -v patch >/dev/null; then
      echo "cannot apply Debian's patches to $package: patch is not installed (Debian package patch)" >&2
      exit 1
    fi
    while read -r line; do
      line=${line%%#*}
      [ -n "${line// /}" ] || continue
      read -r -a words <<<"$line"
      if ! log=$(patch -d "$dir/source" -p1 --forward --batch --no-backup-if-mismatch "${words[@]:1}" \
                   <"$dir/source/debian/patches/${words[0]}" 2>&1); then
        echo "cannot apply Debian's patch ${words[0]} to $package:" >&2
        echo "$log" >&2
        exit 1
      fi
    done <"$series"
  fi
  rm -rf "$dir/apt"
  echo "$version"
}

download() {  # download DEB_ARCH SUITE DIR PACKAGE...
  local arch=$1 suite=$2 dir
  dir=$(absolute "$3")
  shift 3
  local from from_name apt=(apt-get -q) packages=() package log
  from=$(where "$arch" "$suite")
  case $from in
    here)
      for package in "$@"; do packages+=("$package:$arch"); done
      ;;
    none:*)
      echo "cannot download $* for $arch: ${from#none: }" >&2
      exit 2
      ;;
    *)
      # A private apt state for that release and this architecture alone.
      local uri
      uri=$(mirror)
      private_apt "$dir/apt" \
        "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $from main" \
        -o "APT::Architecture=$arch" -o "APT::Architectures=$arch"
      packages=("$@")
      log=$(cd "$dir" && "${apt[@]}" update 2>&1) || {
        echo "cannot read Debian $from's package lists for $arch from $uri:" >&2
        echo "$log" >&2
        exit 1
      }
      ;;
  esac
  if ! log=$(cd "$dir" && "${apt[@]}" download "${packages[@]}" 2>&1); then
    if [ "$from" = here ]; then from_name=$release; else from_name="Debian $from"; fi
    echo "cannot download $* for $arch from $from_name:" >&2
    grep -E '^(E|W|Err):' <<<"$log" >&2 || echo "$log" >&2
    if [ "$from" = here ] && ! grep -qx "$arch" <<<"$(dpkg --print-foreign-architectures)"; then
      echo "$arch is not known to apt here: toolchains/install.sh adds it" >&2
    fi
    exit 1
  fi
}

case ${1:-} in
  where) where "$2" "$3" ;;
  download) shift && download "$@" ;;
  source) shift && source_package "$@" ;;
  source-lines) shift && source_lines "$@" ;;
  source-index) source_index "$2" ;;
  source-uris) source_uris "$2" "$3" ;;
  source-download) source_download "$2" "$3" "$4" ;;
  *) sed -n '2,/^set/p' "$0" | sed '$d' >&2 && exit 1 ;;
esac
