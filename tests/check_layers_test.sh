#!/usr/bin/env bash
# The layer check must fail on what it guards against, not only pass on
# today's tree: on a scratch copy of the sources it plants includes (and, in
# two tiny libraries, a call) that go up or stay level, and sees the check
# fail or pass.
#
#   check_layers_test.sh <source folder> <C compiler> <ar>
set -u
source_root=$1
compiler=$2
archiver=$3
check="$source_root/scripts/check-layers"
# The test programs make their scratch folder as they need it; this test
# may run before any of them.
scratch_parent=${SKARVO_TEST_TMP:-${TMPDIR:-/tmp}}
mkdir -p "$scratch_parent" || exit 1
scratch=$(mktemp -d "$scratch_parent/check-layers.XXXXXX") || exit 1
failures=0
# The scratch copy goes when every case was judged right, and is kept for
# a look otherwise (or when the script stopped early).
leave_scratch() {
    if [ "$failures" = 0 ] && [ "${judged:-0}" = 1 ]; then
        rm -rf "$scratch"
    else
        echo "the scratch copy is kept for a look: $scratch"
    fi
}
trap leave_scratch EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A copy of the layer folders and their tests; each case plants one file
# in it and takes it away again.
copy_sources() {
    mkdir -p "$scratch/tree/tests"
    local folder
    for folder in platform core gfx track sim race net render editor app; do
        [ -d "$source_root/$folder" ] && cp -r "$source_root/$folder" "$scratch/tree/"
        [ -d "$source_root/tests/$folder" ] && cp -r "$source_root/tests/$folder" "$scratch/tree/tests/"
    done
    [ -d "$source_root/tests/support" ] && cp -r "$source_root/tests/support" "$scratch/tree/tests/"
}

copy_sources
"$check" includes "$scratch/tree" 2>"$scratch/log" || fail "the unchanged copy fails: $(head -3 "$scratch/log")"

# file to plant in | the include line | 1 when the check must fail
cases=(
    'sim/planted.cpp|#include "render/view.h"|1'
    'core/planted.h|  #  include "app/settings.h"|1'
    'race/planted.cpp|#include "net/client_state.h"|1'
    'render/planted.cpp|#include "editor/editor.h"|1'
    'tests/sim/planted_test.cpp|#include "race/race_state.h"|1'
    'tests/track/planted_test.cpp|#include "tests/render/planted.h"|1'
    'race/planted.cpp|#include "sim/rider_slot.h"|0'
    'app/planted.cpp|#include "editor/editor.h"|0'
    'net/planted.cpp|#include "net/client_state.h"|0'
    'tests/race/planted_test.cpp|#include "tests/support/test_support.h"|0'
    'tests/core/planted_test.cpp|#include "log_capture.h"|0'
    'gfx/planted.cpp|#include <ode/ode.h>|0'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r file line must_fail <<<"$entry"
    mkdir -p "$scratch/tree/$(dirname "$file")"
    printf '// planted\n%s\n' "$line" > "$scratch/tree/$file"
    "$check" includes "$scratch/tree" 2>"$scratch/log"
    status=$?
    if [ "$must_fail" = 1 ]; then
        [ "$status" = 1 ] || fail "$file with '$line': status $status, not 1"
        grep -q "^$file:2: " "$scratch/log" || fail "$file with '$line': not named: $(cat "$scratch/log")"
    else
        [ "$status" = 0 ] || fail "$file with '$line': status $status: $(cat "$scratch/log")"
    fi
    rm "$scratch/tree/$file"
done

# Two layers as libraries: the lower one calling into the higher one is
# found, the higher one calling down is not.
mkdir -p "$scratch/libs"
cd "$scratch/libs" || exit 1
printf 'int upper_answer(void);\nint lower_value(void) { return 1; }\nint lower_asks(void) { return upper_answer(); }\n' > lower_up.c
printf 'int lower_value(void) { return 1; }\n' > lower.c
printf 'int lower_value(void);\nint upper_answer(void) { return lower_value(); }\n' > upper.c
for name in lower_up lower upper; do
    "$compiler" -c "$name.c" -o "$name.o" && "$archiver" rcs "lib$name.a" "$name.o" || fail "cannot build lib$name.a"
done
"$check" symbols liblower_up.a libupper.a 2>log
status=$?
[ "$status" = 1 ] || fail "an upward call: status $status, not 1"
grep -q '^liblower_up.a: needs upper_answer of libupper.a$' log || fail "an upward call not named: $(cat log)"
"$check" symbols liblower.a libupper.a 2>log || fail "calls downward only: $(cat log)"

judged=1
[ "$failures" = 0 ] && echo "every planted case judged right"
[ "$failures" = 0 ]
