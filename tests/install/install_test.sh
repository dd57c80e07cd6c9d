#!/usr/bin/env bash
# Installs the build into a staging directory (DESTDIR) under a prefix of its own and
# checks the result from the outside: every file in its place under the prefix and
# none elsewhere, the staging directory named in no installed file, the man page
# rendering without a warning and showing prunex's real usage text, the installed
# headers compiling on their own, and a program built against the installed tree alone,
# once through find_package(Kestrand) and once through pkg-config, that creates a
# table, adds a record and reads it back; the installed prunex then removes that table.
# Exit 0 when all holds, 1 when something does not, 77 (skipped) when all that could
# run holds but a tool was missing: each missing tool is named.
#   install_test.sh BUILD-DIR CXX-COMPILER BINDIR LIBDIR INCLUDEDIR MANDIR
set -u
build=$1
cxx=$2
bindir=$3
libdir=$4
includedir=$5
mandir=$6
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

stage=$tmp/stage
prefix=/opt/kestrand-test  # what the files are installed for; DESTDIR stages them
root=$stage$prefix
failures=0
skipped=()
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# The files, each where it belongs.
public_headers=(call_driver file_control_block declarations operation_code error_codes mode_word field_types
  text_stack error_state full_name)
expected=("$bindir/prunex" "$bindir/kst" "$mandir/man1/prunex.1" "$libdir/libkestrand.a"
  "$libdir/cmake/Kestrand/KestrandConfig.cmake" "$libdir/cmake/Kestrand/KestrandConfigVersion.cmake"
  "$libdir/cmake/Kestrand/KestrandTargets.cmake" "$libdir/pkgconfig/kestrand.pc"
  "$includedir/kestrand/engine/kestrand_entry.h")
for header in "${public_headers[@]}"; do expected+=("$includedir/kestrand/filelayer/$header.h"); done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
[ -x "$root/$bindir/prunex" ] || fail "$bindir/prunex is not executable"
version=$("$root/$bindir/kst" --version 2>&1)
[[ "$version" == "kst "* ]] || fail "the installed kst does not run: $version"
stray=$(find "$stage" -type f ! -path "$root/*")
[ -z "$stray" ] || fail "installed outside the prefix: $stray"
named=$(grep -rlF "$stage" "$root")
[ -z "$named" ] || fail "the staging directory is written into: $named"
grep -qxF "prefix=$prefix" "$root/$libdir/pkgconfig/kestrand.pc" ||
  fail "kestrand.pc does not name the prefix $prefix: $(head -n 1 "$root/$libdir/pkgconfig/kestrand.pc")"

# The installed headers stand on their own: each compiles from the installed tree.
headers=$(cd "$root/$includedir/kestrand" && find . -name '*.h' | sed 's|^\./||' | sort)
for header in $headers; do echo "#include \"$header\""; done >"$tmp/all_headers.cpp"
"$cxx" -std=c++20 -fsyntax-only -I"$root/$includedir/kestrand" "$tmp/all_headers.cpp" >"$tmp/headers.log" 2>&1 ||
  fail "the installed headers do not compile on their own: $(head -n 5 "$tmp/headers.log")"

# The man page renders without a warning and shows the usage text prunex really prints.
"$root/$bindir/prunex" >/dev/null 2>"$tmp/usage.txt"
if command -v man >/dev/null; then
  if LC_ALL=C MANWIDTH=100 man --warnings=w -l "$root/$mandir/man1/prunex.1" >"$tmp/man.txt" 2>"$tmp/man.err"; then
    [ ! -s "$tmp/man.err" ] || fail "man warns: $(head -n 5 "$tmp/man.err")"
    for section in NAME SYNOPSIS DESCRIPTION ARGUMENTS OUTPUT "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
      grep -qx "$section" "$tmp/man.txt" || fail "the man page has no section $section"
    done
    [ "$(head -n 1 "$tmp/usage.txt")" = Usage ] || fail "prunex shows no usage box: $(head -n 3 "$tmp/usage.txt")"
    while IFS= read -r line; do
      [ -z "$line" ] || grep -qF -- "$line" "$tmp/man.txt" || fail "the man page lacks the usage line '$line'"
    done <"$tmp/usage.txt"
  else
    fail "man -l does not render the page: $(head -n 5 "$tmp/man.err")"
  fi
  # kst's page renders too, and its SUBCOMMANDS are exactly those `kst help` lists.
  if LC_ALL=C MANWIDTH=200 man --warnings=w -l "$root/$mandir/man1/kst.1" >"$tmp/kst-man.txt" 2>"$tmp/kst-man.err"; then
    [ ! -s "$tmp/kst-man.err" ] || fail "man warns on kst.1: $(head -n 5 "$tmp/kst-man.err")"
    documented=$(sed -n '/^SUBCOMMANDS$/,/^[A-Z]/p' "$tmp/kst-man.txt" | grep -E '^       [a-z]' | awk '{print $1}' | sort)
    listed=$("$root/$bindir/kst" help | sed -n '/^Subcommands:/,/^$/p' | grep -E '^  [a-z]' | awk '{print $1}' | sort)
    [ -n "$listed" ] && [ "$documented" = "$listed" ] ||
      fail "kst.1 documents [$(echo $documented)] but kst help lists [$(echo $listed)]"
  else
    fail "man -l does not render kst.1: $(head -n 5 "$tmp/kst-man.err")"
  fi
else
  skipped+=("man is not installed: the man pages were not rendered")
fi

# kst's bash completion offers the subcommands and a subcommand's options, read from
# the installed kst itself.
completion="$root/$(dirname "$mandir")/bash-completion/completions/kst"
[ -f "$completion" ] || fail "no bash completion at $completion"
complete_words() {
  PATH="$root/$bindir:$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kst; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
complete_words kst ex | grep -qx export || fail "the completion does not offer export: $(complete_words kst ex)"
complete_words kst export shop.kst orders --fo | grep -qx -- --format ||
  fail "the completion does not offer export's --format: $(complete_words kst export shop.kst orders --fo)"
complete_words kst export shop.kst orders --format j | grep -qx jsonl || fail "the completion does not offer jsonl"

# Runs a consumer built against the installed tree on a directory of its own; the
# installed prunex then removes the table it made, the file's last, so the file goes.
check_consumer() {
  local how=$1 program=$2 data=$tmp/data-$1
  mkdir -p "$data"
  local output
  output=$("$program" "$data" 2>&1)
  [ "$output" = "read back: 7 Ada Lovelace" ] || fail "the consumer built through $how: $output"
  output=$("$root/$bindir/prunex" "$data/people.kst" people 2>&1)
  [ "$output" = $'Success\nRemoved: '"$data"'/people.kst\!people' ] ||
    fail "the installed prunex does not remove the consumer's table: $output"
  [ ! -e "$data/people.kst" ] || fail "the file of the removed last table is still there"
}

# Through find_package(Kestrand), and from the installed tree: no other one is found.
if cmake -S "$here/consumer" -B "$tmp/by-cmake" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$tmp/cmake.log" 2>&1 &&
  cmake --build "$tmp/by-cmake" >>"$tmp/cmake.log" 2>&1; then
  found=$(sed -n 's/^Kestrand_DIR:PATH=//p' "$tmp/by-cmake/CMakeCache.txt")
  [ "$found" = "$root/$libdir/cmake/Kestrand" ] || fail "find_package(Kestrand) found $found"
  check_consumer cmake "$tmp/by-cmake/consumer"
else
  fail "the consumer does not build through find_package(Kestrand): $(tail -n 20 "$tmp/cmake.log")"
fi

# Through pkg-config, which finds only the staged file and puts the staging directory
# before the paths it names, as for a packager's sysroot.
if command -v pkg-config >/dev/null; then
  if flags=$(PKG_CONFIG_LIBDIR="$root/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage" \
    pkg-config --cflags --libs kestrand 2>"$tmp/pkg-config.err"); then
    mkdir -p "$tmp/by-pkg-config"
    # shellcheck disable=SC2086 # the flags are separate words
    if "$cxx" -std=c++20 "$here/consumer/consumer.cpp" -o "$tmp/by-pkg-config/consumer" $flags >"$tmp/pkg.log" 2>&1; then
      check_consumer pkg-config "$tmp/by-pkg-config/consumer"
    else
      fail "the consumer does not build with '$flags': $(head -n 20 "$tmp/pkg.log")"
    fi
  else
    fail "pkg-config does not know kestrand: $(cat "$tmp/pkg-config.err")"
  fi
else
  skipped+=("pkg-config is not installed: the consumer was not built through it")
fi

if [ "$failures" -gt 0 ]; then exit 1; fi
if [ ${#skipped[@]} -gt 0 ]; then
  printf 'SKIPPED: %s\n' "${skipped[@]}"
  exit 77
fi
exit 0
