#!/usr/bin/env bash
# Lists the tests a ctest run counted skipped, each with the reason it gave,
# read from the JUnit file that run wrote (ctest --output-junit): ctest itself
# shows a skipped test as "***Skipped" only, and never shows its output. The
# reason is the test's last line that starts "skipped: " (tovrel_test_guard
# writes one for a program that skipped every function, and a command that
# skips itself says so the same way), else its last line of output. Prints
# nothing when none was skipped or there is no such file (ctest ended before
# it wrote one).
# Usage: scripts/skipped-tests.sh <junit.xml>
set -euo pipefail
junit=${1:?usage: skipped-tests.sh <junit.xml>}
[ -f "$junit" ] || exit 0
awk '
function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text); gsub(/&apos;/, "\047", text)
    gsub(/&amp;/, "\\&", text)
    return text
}
function attribute(line, key) {
    if (!match(line, key "=\"[^\"]*\""))
        return ""
    return unescape(substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
}
function said(line) {
    line = unescape(line)
    if (line ~ /^skipped: /)
        reason = substr(line, 10)
    if (line ~ /[^[:space:]]/)
        last = line
}
output {
    end = index($0, "</system-out>")
    if (end == 0) {
        said($0)
        next
    }
    if (end > 1)
        said(substr($0, 1, end - 1))
    output = 0
    next
}
/<testcase / {
    name = attribute($0, "name"); status = attribute($0, "status")
    reason = ""; last = ""
    next
}
/<system-out>/ {
    rest = substr($0, index($0, "<system-out>") + 12)
    end = index(rest, "</system-out>")
    if (end == 0) {
        output = 1
        said(rest)
    } else if (end > 1) {
        said(substr(rest, 1, end - 1))
    }
    next
}
/<\/testcase>/ {
    if (status != "notrun")
        next
    if (reason != "")
        why = reason
    else if (last != "")
        why = last
    else
        why = "it gave no reason"
    if (!listed++)
        print "\nSkipped tests, with the reason each gave:"
    print "  " name ": " why
}
' "$junit"
