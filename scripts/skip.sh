# Sourced by the test stages and scripts. The project root is the folder above this
# one.
#
# skip_or_fail REASON...: a test that cannot run without some facility of this machine
# (the fixtures folder, a mount, a tool) prints one line saying what is missing and
# what goes unchecked, and the caller skips that test. Under VARNEK_CI=1 the same
# line fails instead: the script exits 1, so CI cannot go green by skipping.
#   [ -d "$dir" ] || { skip_or_fail "no $dir: the X is not checked"; return 0; }
#
# fixtures_dir: the folder of real test files, absolute: VARNEK_FIXTURES_DIR, by
# default ../shared/fixtures, a relative one taken from the project root.

skip_or_fail() {
  if [ "${VARNEK_CI:-}" = 1 ]; then
    echo "FAILED (VARNEK_CI=1 allows no skip): $*" >&2
    exit 1
  fi
  echo "SKIPPED: $*"
}

fixtures_dir() {
  local root dir=${VARNEK_FIXTURES_DIR:-../shared/fixtures}
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  [[ $dir == /* ]] || dir=$root/$dir
  realpath -m "$dir"
}
