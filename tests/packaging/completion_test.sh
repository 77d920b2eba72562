#!/usr/bin/env bash
# completion_test.sh COMPLETIONS_DIR PROFILE SMC [SMC_MONITOR] [SMC_FAND]
# Sources each bash completion file and checks what it offers: options
# (the same as the program's --help lists, where the program is built),
# files for path options, and for smc -k the keys of the emulated SMC.
set -uo pipefail
completions=$1 profile=$2 smc=$3 monitor=${4:-} fand=${5:-}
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
    [ "$got" = "$wanted" ] || fail "$what: wanted [$(echo $wanted)], got [$(echo $got)]"
}

for file in smc smc-monitor smc-fand; do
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
_smc_fand|$scratch/fand.toml|smc-fand --config $scratch/f
_smc|-l|smc -l
_smc||smc -w 
ROWS
# The options each built program's help names are the ones offered.
help_options() { "$@" 2>/dev/null | grep -oE -- '(^|[ [|])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u; }
[ -n "$monitor" ] && expect "smc-monitor --help against the completion" "$(help_options "$monitor" --help)" \
    "$(offered _smc_monitor smc-monitor --)"
[ -n "$fand" ] && expect "smc-fand --help against the completion" "$(help_options "$fand" --help)" \
    "$(offered _smc_fand smc-fand --)"
expect "smc -h against the completion" "$("$smc" -h | grep -oE '^    -[a-z]' | tr -d ' ' | sort)" "$(offered _smc smc -)"

# smc -k: the keys of the SMC the shell's SMC_DEVICE chooses, run through the
# command line's own program.
export SMC_DEVICE="emulator:$profile"
t_keys=$(grep -oE '^  T[^ ]{3}  \[' "$profile" | cut -c3-6 | sort)
[ -n "$t_keys" ] || fail "the profile has no T keys"
expect "smc -k T" "$t_keys" "$(offered _smc "$smc" -k T)"
expect "smc -k TC0" "$(grep '^TC0' <<<"$t_keys")" "$(offered _smc "$smc" -k TC0)"
expect "smc -k on a missing profile" "" "$(SMC_DEVICE=emulator:$scratch/none.txt offered _smc "$smc" -k T)"

[ "$failures" -eq 0 ] || exit 1
echo "completions: all checks passed"
