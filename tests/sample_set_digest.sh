#!/usr/bin/env bash
# The tests copy what they read of the build's sample data set and work on
# their copies; none may change the set itself, which every later test and
# run copies. Before the tests the digest of every file of the set is
# taken, and after them it must be the same: no file changed, added or
# taken away.
#   sample_set_digest.sh take|check <set folder> <digest file>
set -u
mode=$1
set_folder=$2
digest_file=$3
list_digests() {
  (cd "$set_folder" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha1sum)
}
[ -d "$set_folder" ] || { echo "no sample data set at '$set_folder'"; exit 1; }
case "$mode" in
  take)
    list_digests > "$digest_file.new" && mv "$digest_file.new" "$digest_file" || exit 1
    echo "$(wc -l < "$digest_file") files of '$set_folder' taken"
    ;;
  check)
    [ -f "$digest_file" ] || { echo "no digest was taken of '$set_folder' before the tests"; exit 1; }
    if ! changes=$(list_digests | diff "$digest_file" -); then
      echo "the tests changed the sample data set '$set_folder' ('<' before, '>' after):"
      echo "$changes"
      exit 1
    fi
    echo "the $(wc -l < "$digest_file") files of '$set_folder' are as they were"
    ;;
  *) echo "usage: $0 take|check <set folder> <digest file>"; exit 2 ;;
esac
