#!/usr/bin/env bash
# Run by ctest after the tests (CTestCustom.cmake): names every test that
# skipped, in whole or in part, with its reason, where ctest itself says
# only "Skipped" and keeps the reason in its log. A reason is a line of the
# test's output that starts with "skipped: " (the scripts' form), or what
# GoogleTest prints after "Skipped". Never fails: it only reports.
#
#   skipped.sh TESTING_TEMPORARY_DIR
log=$1/LastTest.log.tmp
[ -f "$log" ] || log=$1/LastTest.log
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); after = 0; next }
  /^skipped: / && name != "" { reasons[name] = reasons[name] "\n    " substr($0, 10); next }
  after { reasons[name] = reasons[name] "\n    " $0; after = 0; next }
  /: Skipped$/ && name != "" { after = 1 }
  END {
    n = 0
    for (t in reasons) names[++n] = t
    if (n == 0) exit
    # Sorted by name, so that two runs print alike.
    for (i = 2; i <= n; i++) for (j = i; j > 1 && names[j - 1] > names[j]; j--) {
      swap = names[j]; names[j] = names[j - 1]; names[j - 1] = swap
    }
    print "Skipped, in whole or in part, and why:"
    for (i = 1; i <= n; i++) print "  " names[i] ":" reasons[names[i]]
  }' "$log" || true
exit 0
