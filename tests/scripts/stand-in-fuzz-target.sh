#!/bin/sh
# Stands in for a libFuzzer target in the fuzz script's test. Its one new
# input holds what a fixed run keeps alike for every caller: the folder it
# runs in, its process id, environment, stack limit, open files and
# personality (address randomisation); with build/vary present, it differs
# in each run, as an unfixed run's would. Where it ran goes to
# build/stand-in.log too, for the test to read once the run folder is gone.
# /proc is the machine's, not the process namespace's: it is read through
# self, a child's, which inherits all of this.
for arg; do corpus=$arg; done
{
  pwd
  echo "pid $$"
  env | LC_ALL=C sort
  grep "Max stack size" "/proc/self/limits"
  ls "/proc/self/fd"
  cat "/proc/self/personality"
  if [ -e build/vary ]; then od -An -N8 -tx8 /dev/urandom; fi
} >"$corpus/input"
echo "$(pwd -P) pid $$ personality $(cat "/proc/self/personality")" >>build/stand-in.log
echo "#2 INITED cov: 7 ft: 7 corp: 1/1b exec/s: 0 rss: 1Mb"
echo "stat::number_of_executed_units: 10"
echo "stat::average_exec_per_sec: 10"
