# Bash completion for pixfetch.
#
# Completes what the tool's command line takes: the command word (dir, get,
# getall, check; the tool matches it in any case, completion offers lower
# case), the switches -J, -N, -P1 to -P5, -B1 to -B3 and -T (in the case of
# the letter typed so far), the serial devices that exist after "-P/" (as
# -P<path>), local file names after "-T" and a character (as -T<file>), and
# local file names for get's second name. Switches may stand anywhere, so they are
# not counted when finding which name is being typed. The camera's own names
# are not completed: that would need the camera.

# Where serial devices are looked for; a test may point these elsewhere.
_pixfetch_device_patterns=(
    '/dev/ttyUSB*'
    '/dev/ttyACM*'
    '/dev/ttyS*'
    '/dev/serial/by-id/*'
)

_pixfetch_commands='dir get getall check'
_pixfetch_switches='-J -N -P1 -P2 -P3 -P4 -P5 -B1 -B2 -B3 -T'

# _pixfetch_devices PREFIX: every existing device path that starts with
# PREFIX, one a line.
_pixfetch_devices() {
    local pattern path
    for pattern in "${_pixfetch_device_patterns[@]}"; do
        while IFS= read -r path; do
            if [[ $path == "$1"* ]]; then
                printf '%s\n' "$path"
            fi
        done < <(compgen -G "$pattern")
    done
}

_pixfetch() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local word candidate command='' positionals=0 index
    COMPREPLY=()

    # The names before the one being typed; switches do not count.
    for ((index = 1; index < COMP_CWORD; index++)); do
        word=${COMP_WORDS[index]}
        if [[ $word != -* ]]; then
            positionals=$((positionals + 1))
            if ((positionals == 1)); then
                command=${word,,}
            fi
        fi
    done

    if [[ $cur == -[Pp]/* ]]; then
        local switch=${cur:0:2}
        while IFS= read -r candidate; do
            COMPREPLY+=("$switch$candidate")
        done < <(_pixfetch_devices "${cur:2}")
        return 0
    fi

    if [[ $cur == -[Tt]?* ]]; then
        local switch=${cur:0:2}
        compopt -o filenames 2>/dev/null
        while IFS= read -r candidate; do
            COMPREPLY+=("$switch$candidate")
        done < <(compgen -f -- "${cur:2}")
        return 0
    fi

    if [[ $cur == -* ]]; then
        local switches=$_pixfetch_switches
        if [[ ${cur:1:1} == [[:lower:]] ]]; then
            switches=${switches,,}
        fi
        mapfile -t COMPREPLY < <(compgen -W "$switches" -- "$cur")
        return 0
    fi

    if ((positionals == 0)); then
        mapfile -t COMPREPLY < <(compgen -W "$_pixfetch_commands" -- "${cur,,}")
    elif ((positionals == 2)) && [[ $command == get ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}

complete -F _pixfetch pixfetch
