#!/bin/sh
# Stands in for cmake in the fuzz script's test: configuring notes where it ran
# and what it made the build folder; building lays the stand-in target beside
# this file as every fuzz target of the checkout.
if [ "$1" = --build ]; then
  mkdir -p "$2/fuzz"
  for corpus in fuzz/corpus/*/; do
    cp "$(dirname "$0")/stand-in-fuzz-target" "$2/fuzz/fuzz_$(basename "$corpus")"
  done
else
  while [ "$1" != -B ]; do shift; done
  echo "configured in $(pwd) into $2" >>"$2/cmake.log"
  echo "CMAKE_CACHEFILE_DIR:INTERNAL=$2" >"$2/CMakeCache.txt"
fi
