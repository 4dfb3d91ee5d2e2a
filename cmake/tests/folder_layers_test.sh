#!/bin/sh
# The layers' check on a small tree of its own: two top folders, low/ below high/, each split into
# folder libraries (high_b links high_a, which links low_base). The tree as written configures; each
# wrong include, added alone, stops configuring with a line naming the file and the folder.
set -eu
cmake=$1
functions=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/low/base" "$tree/high/a" "$tree/high/b"
cat >"$tree/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project(layers LANGUAGES CXX)
include($functions)
quillery_top_folder(low)
quillery_top_folder(high ABOVE low)
quillery_folder_library(low_base FOLDER low/base SOURCES low/base/base.cpp)
quillery_folder_library(high_a FOLDER high/a SOURCES high/a/a.cpp PUBLIC low_base)
quillery_folder_library(high_b FOLDER high/b SOURCES high/b/b.cpp PRIVATE high_a)
quillery_check_layers()
END
for file in low/base/base high/a/a high/b/b; do
  echo "#pragma once" >"$tree/$file.h"
  echo "#include \"$file.h\"" >"$tree/$file.cpp"
done
echo '#include "low/base/base.h"' >>"$tree/high/a/a.cpp"
echo '#include "high/a/a.h"' >>"$tree/high/b/b.cpp"

configure() {
  "$cmake" -S "$tree" -B "$work/build" >"$work/log" 2>&1
}
# Joins CMake's wrapped message lines, so that a message reads as one line.
messages() {
  tr '\n' ' ' <"$work/log" | tr -s ' '
}

configure || { cat "$work/log"; echo "the tree that keeps its layers does not configure"; exit 1; }

# file | include added to it | message expected
while IFS='|' read -r file include expected; do
  cp "$tree/$file" "$work/kept"
  echo "#include \"$include\"" >>"$tree/$file"
  if configure; then
    echo "configured with $include in $file"
    exit 1
  fi
  messages | grep -qF "$expected" || {
    cat "$work/log"
    echo "no message: $expected"
    exit 1
  }
  cp "$work/kept" "$tree/$file"
done <<'END'
high/b/b.cpp|low/base/base.h|high/b/b.cpp includes low/base/, a folder high_b does not link
high/a/a.h|high/b/b.h|high/a/a.h includes high/b/, a folder high_a does not link
low/base/base.h|high/a/a.h|low/base/base.h includes high/, which is not below low/ (nothing is below it)
END
configure || { cat "$work/log"; echo "the tree restored does not configure"; exit 1; }
