#!/usr/bin/env bash
# Checks the package that scripts/package.sh builds: its desktop entries,
# metainfo, manual pages and bash completion, lintian on the package, and (as
# root) an install with apt-get: the programs run from /usr/bin, the
# converter is the default for WAVE files, and a purge leaves no file behind.
# Usage: scripts/package-test.sh   (scripts/test.sh runs it after the tests)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

package=$(scripts/package.sh | tail -n 1)
version=$(dpkg-deb -f "$package" Version)
generated=build/packaging
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
pass() { echo "ok: $*"; }
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The desktop entries and the metainfo.
if desktop-file-validate packaging/keldconv.desktop packaging/keldview.desktop; then
  pass "desktop entries valid"
else
  fail "desktop-file-validate"
fi
if appstreamcli validate --no-net --pedantic "$generated"/*.metainfo.xml; then
  pass "metainfo valid"
else
  fail "appstreamcli validate"
fi

# Manual pages: no warning from man (in a UTF-8 locale, as lintian reads
# them: the pages quote the programs' Japanese messages).
for page in "$generated"/man/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [[ -z "$warnings" ]]; then
    pass "man page $(basename "$page") without warnings"
  else
    fail "man page $(basename "$page"): $warnings"
  fi
done

# The package: its fields, only the programs and their data, and lintian
# without errors and with no warning the README does not explain
# (explained_warnings lists those tags; none at present).
explained_warnings=()
[[ "$version" == "$(build/bin/keld --version | cut -d' ' -f2)" ]] || fail "package version $version is not the programs'"
depends=$(dpkg-deb -f "$package" Depends)
[[ "$depends" == *libicu* && "$depends" == *libqt6widgets6* && "$depends" == *libqt6multimedia6* \
  && "$depends" == *fonts-noto-cjk* ]] || fail "Depends misses ICU, Qt or a Japanese font: $depends"
recommends=$(dpkg-deb -f "$package" Recommends)
[[ "$recommends" == *qt6-translations-l10n* && "$recommends" == *udisks2* ]] \
  || fail "Recommends misses Qt's translations or UDisks2: $recommends"
[[ "$(dpkg-deb -f "$package" Section)" == sound ]] || fail "section is not sound"
dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort > "$work/contents"
for program in keld keldconv keldview; do
  grep -qx "/usr/bin/$program" "$work/contents" || fail "/usr/bin/$program is not in the package"
done
if strays=$(grep -v -E '^/usr/(bin/keld(conv|view)?|lib/x86_64-linux-gnu/keld/libkeld_audio_output\.so|share/(applications|icons/hicolor|metainfo|man/man1|bash-completion/completions|doc/keld)/)' \
  "$work/contents"); then
  fail "files that are no program or its data: $strays"
else
  pass "package holds $(wc -l < "$work/contents") files: the programs and their data"
fi
lintian_out=$(lintian "$package" 2>&1 | grep -v 'running with root privileges' || true)
echo "$lintian_out" | grep -E '^[EW]: ' > "$work/lintian" || true
grep -E '^E: ' "$work/lintian" && fail "lintian errors"
for tag in $(grep -E '^W: ' "$work/lintian" | awk '{print $3}' | sort -u); do
  [[ " ${explained_warnings[*]} " == *" $tag "* ]] || fail "lintian warning not explained in the README: $tag"
done
[[ -s "$work/lintian" ]] || pass "lintian: no error, no warning"

# Bash completion: what it offers after the words typed (the last one is
# being completed), from a folder with one file and one subfolder.
mkdir -p "$work/here/folder" && : > "$work/here/spot.wav"
completions() {
  (
    cd "$work/here"
    # shellcheck source=../packaging/completion/keld
    source "$root/packaging/completion/keld"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _keld 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  )
}
check_completion() {
  local expected=$1
  shift
  local got
  got=$(completions "$@")
  if [[ "${got% }" == "$expected" ]]; then
    pass "completion of '$*' offers '$expected'"
  else
    fail "completion of '$*' offers '${got% }', expected '$expected'"
  fi
}
check_completion "check" keld ch
check_completion "export-cm extract" keld ex
check_completion "--trace" keld --tr
check_completion "--jobs --json" keld check --j
# Every command and option that keld's help lists is in the manual page and
# offered by the completion: neither may fall behind the program.
options_of() { "$@" --help | grep -oE '^ +(-[a-zA-Z],)?--[a-z-]+' | grep -oE -- '--[a-z-]+'; }
check_documented() {
  local command=$1 options=$2 offered=$3 option missing=""
  for option in $options; do
    grep -qF -- "${option//-/\\-}" packaging/man/keld.1 || missing+=" $option (manual page)"
    [[ " $offered " == *" $option "* ]] || missing+=" $option (completion)"
  done
  [[ -z "$missing" ]] && pass "keld${command:+ $command}: every option documented and completed" \
    || fail "keld${command:+ $command} misses:$missing"
}
commands=$(build/bin/keld --help | awk '/^Subcommands:/ { listed = 1; next } listed && /^  [a-z]/ { print $1 }')
[[ "$(completions keld "" | tr ' ' '\n' | sort | xargs)" == "$(sort <<< "$commands" | xargs)" ]] \
  && pass "completion offers every command" || fail "completion's commands differ from keld --help's"
check_documented "" "$(options_of build/bin/keld)" "$(completions keld -)"
for command in $commands; do
  grep -qF -- ".SS \"keld ${command//-/\\-} " packaging/man/keld.1 || fail "keld.1 has no section for keld $command"
  check_documented "$command" "$(options_of build/bin/keld "$command")" "$(completions keld "$command" -)"
done
check_completion "agency production station" keld import-cm spot.wav in.csv --scope ""
check_completion "spot.wav" keld info sp
check_completion "folder" keld list f
check_completion "folder spot.wav" keld set ""
check_completion "--code --csv" keld list folder --c

if ((EUID != 0)); then
  echo "skipped: the install test (apt-get install of the package) needs root"
else
  # The install as a user meets it: apt-get, the programs from /usr/bin, the
  # desktop database, and a purge that leaves the file system as it was.
  snapshot() { find /usr /etc /opt -xdev \( -type f -o -type l \) -print 2>/dev/null | sort; }
  if dpkg-query -W -f='${Status}' keld 2>/dev/null | grep -q installed; then
    apt-get purge -y -qq keld >/dev/null
  fi
  snapshot > "$work/before"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "$root/$package" >/dev/null
  for program in keld keldconv keldview; do
    answer=$(/usr/bin/$program --version)
    [[ "$answer" == "$program $version" ]] && pass "/usr/bin/$program --version: $answer" \
      || fail "/usr/bin/$program --version printed '$answer'"
  done
  # The converter loads its audio output module from beside its own folder.
  module=/usr/bin/../lib/x86_64-linux-gnu/keld/libkeld_audio_output.so
  if [[ -f "$module" ]] && ! ldd "$module" | grep -q 'not found'; then
    pass "the audio output module is where keldconv looks for it, its libraries installed"
  else
    fail "audio output module $module missing or its libraries not installed: $(ldd "$module" 2>&1 | grep 'not found')"
  fi
  scripts/demo-folder.sh "$work/demo" >/dev/null
  sample=$(ls "$work"/demo/CM07*.wav)
  if /usr/bin/keld info "$sample" | grep -q '^Kind *1 (CM file)' && /usr/bin/keld check "$sample" | grep -q '  pass  '; then
    pass "keld info and keld check on $(basename "$sample")"
  else
    fail "keld info or keld check on $sample"
  fi
  [[ "$(man -w keld)" == /usr/share/man/man1/keld.1.gz ]] && pass "man keld finds the page" || fail "man -w keld"
  bash -c 'source /usr/share/bash-completion/completions/keld && complete -p keld' >/dev/null \
    && pass "completion installed" || fail "completion not installed"
  # A user of their own (no mimeapps.list): the desktop database decides.
  default=$(env -i PATH="$PATH" HOME="$work/user" XDG_DATA_DIRS=/usr/local/share:/usr/share xdg-mime query default audio/x-wav)
  [[ "$default" == keldconv.desktop ]] && pass "xdg-mime: audio/x-wav opens with $default" \
    || fail "xdg-mime query default audio/x-wav: '$default'"
  apt-get purge -y -qq keld >/dev/null
  snapshot > "$work/after"
  if diff "$work/before" "$work/after" > "$work/left"; then
    pass "purge leaves the file system as before the install"
  else
    fail "the purge leaves a difference: $(cat "$work/left")"
  fi
fi

if ((failures > 0)); then
  echo "package checks: $failures FAILED" >&2
  exit 1
fi
echo "package checks: all passed ($package)"
