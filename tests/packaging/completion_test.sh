#!/usr/bin/env bash
# completion_test.sh COMPLETIONS_DIR PROFILE SMC [SMC_MONITOR] [SMC_FAND] [SMC_DOCTOR]
# Sources each bash completion file and checks what it offers: options
# (the same as the program's --help lists, where the program is built),
# files for path options, and for smc -k the keys of the emulated SMC.
set -uo pipefail
completions=$1 profile=$2 smc=$3 monitor=${4:-} fand=${5:-} doctor=${6:-}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# What the completion offers for the command line WORDS..., the last word
# being the one completed.
offered() {
    local function=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    "$function"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local what=$1 wanted=$2 got=$3
    # On one line, and unexpanded: the hostile keys below hold globs.
    [ "$got" = "$wanted" ] || fail "$what: wanted [$(tr '\n' ' ' <<<"$wanted")], got [$(tr '\n' ' ' <<<"$got")]"
}

for file in smc smc-monitor smc-fand smc-doctor; do
    # shellcheck disable=SC1090
    source "$completions/$file" || fail "$file does not source"
    complete -p "$file" >/dev/null 2>&1 || fail "$file registers no completion for $file"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/smc.prom" "$scratch/fand.toml"
mkdir "$scratch/OrvexIntel.bundle"

# Table: function, expected (sorted, one a line), command line.
while IFS='|' read -r function wanted words; do
    read -ra line <<<"$words"
    [[ $words == *' ' ]] && line+=("")
    expect "$words" "$(tr ' ' '\n' <<<"$wanted" | sort)" "$(offered "$function" "${line[@]}")"
done <<ROWS
_smc_monitor|--json|smc-monitor --j
_smc_monitor|--interval|smc-monitor --once --i
_smc_monitor|--prometheus|smc-monitor --p
_smc_monitor|$scratch/smc.prom|smc-monitor --prometheus $scratch/smc.
_smc_monitor|$scratch/OrvexIntel.bundle|smc-monitor --bundle $scratch/O
_smc_monitor||smc-monitor --interval 
_smc_fand|--dry-run|smc-fand --d
_smc_fand|--restore|smc-fand --r
_smc_fand|--status|smc-fand --statu
_smc_fand|--verbose|smc-fand --verb
_smc_fand|$scratch/smc.prom|smc-fand --textfile $scratch/smc.
_smc_fand|$scratch/fand.toml|smc-fand --config $scratch/f
_smc_doctor|--json|smc-doctor --j
_smc_doctor|--help|smc-doctor --h
_smc_doctor|--json --help|smc-doctor -
_smc|-l|smc -l
_smc||smc -w 
ROWS
# The options each built program's help names are the ones offered.
help_options() { "$@" 2>/dev/null | grep -oE -- '(^|[ [|])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u; }
[ -n "$monitor" ] && expect "smc-monitor --help against the completion" "$(help_options "$monitor" --help)" \
    "$(offered _smc_monitor smc-monitor --)"
[ -n "$fand" ] && expect "smc-fand --help against the completion" "$(help_options "$fand" --help)" \
    "$(offered _smc_fand smc-fand --)"
[ -n "$doctor" ] && expect "smc-doctor --help against the completion" "$(help_options "$doctor" --help)" \
    "$(offered _smc_doctor smc-doctor --)"
expect "smc -h against the completion" "$("$smc" -h | grep -oE '^    -[a-z]' | tr -d ' ' | sort)" "$(offered _smc smc -)"

# smc -k: the keys of the SMC the shell's SMC_DEVICE chooses, run through the
# command line's own program.
export SMC_DEVICE="emulator:$profile"
t_keys=$(grep -oE '^  T[^ ]{3}  \[' "$profile" | cut -c3-6 | sort)
[ -n "$t_keys" ] || fail "the profile has no T keys"
expect "smc -k T" "$t_keys" "$(offered _smc "$smc" -k T)"
expect "smc -k TC0" "$(grep '^TC0' <<<"$t_keys")" "$(offered _smc "$smc" -k TC0)"
expect "smc -k on a missing profile" "" "$(SMC_DEVICE=emulator:$scratch/none.txt offered _smc "$smc" -k T)"

# Key names are the device's text, never the shell's: keys that would run a
# command (the `id` and `w` here leave a mark), name a variable, match a file
# or open a quote are offered each as one quoted word standing for the key,
# and completing runs nothing.
mkdir "$scratch/bin" "$scratch/cwd"
for command in id w; do
    printf '#!/bin/sh\ntouch "%s/ran-%s"\n' "$scratch" "$command" >"$scratch/bin/$command"
    chmod +x "$scratch/bin/$command"
done
touch "$scratch/cwd/xxab"
# shellcheck disable=SC2016 # the keys are these texts, unexpanded
hostile=("\`id\`" '$(w)' '$PWD' '**ab' "'\"ab" 'FS! ')
for key in "${hostile[@]}"; do printf '  %s  [ui8 ]  (bytes 01)\n' "$key"; done >"$scratch/hostile.txt"
quoted() { for key in "$@"; do printf '%q\n' "$key"; done | sort; }
while IFS='|' read -r typed wanted; do
    read -ra keys <<<"$wanted"
    got=$(cd "$scratch/cwd" && PATH=$scratch/bin:$PATH SMC_DEVICE=emulator:$scratch/hostile.txt \
        offered _smc "$smc" -k "$typed")
    expect "smc -k [$typed] on hostile keys" "$(quoted "${hostile[@]:keys[0]:keys[1]}")" "$got"
done <<ROWS
\$|1 2
\\\$|1 2
\`|0 1
*|3 1
'|4 1
FS|5 1
ROWS
all=$(cd "$scratch/cwd" && PATH=$scratch/bin:$PATH SMC_DEVICE=emulator:$scratch/hostile.txt offered _smc "$smc" -k "")
# Read back as the shell reads a command line (with the marking commands
# first in PATH, so a word that still expanded would be caught below).
read_back=$(cd "$scratch/cwd" && PATH=$scratch/bin:$PATH &&
    while IFS= read -r word; do eval "printf '%s\n' $word"; done <<<"$all" | sort)
expect "hostile keys read back from the words offered" "$(printf '%s\n' '#KEY' "${hostile[@]}" | sort)" "$read_back"
shopt -s nullglob
ran=("$scratch"/ran-*)
shopt -u nullglob
[ ${#ran[@]} -eq 0 ] || fail "completing smc -k ran a command the keys named: ${ran[*]##*/}"

[ "$failures" -eq 0 ] || exit 1
echo "completions: all checks passed"
