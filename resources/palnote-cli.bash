# bash completion for palnote-cli
# Installed as share/bash-completion/completions/palnote-cli; needs nothing
# from the bash-completion package, so it can also be sourced by hand.

# Adds what compgen offers to COMPREPLY, one name a line, as it is: an unquoted
# $(compgen ...) would split names at blanks and expand [ * ? in them as patterns.
_palnote_cli_add()
{
    local line
    while IFS= read -r line; do
        COMPREPLY+=("$line")
    done < <(compgen "$@")
}

# The word being typed as the shell will read it: a backslash or an opening
# quote taken off, so that memo\[ and 'my m find memo[1].txt and my memo.txt.
_palnote_cli_dequote()
{
    local word="$1" out="" i c
    case "$word" in
    \'*)
        printf '%s' "${word:1}"
        return
        ;;
    \"*) word="${word:1}" ;;
    esac
    for ((i = 0; i < ${#word}; i++)); do
        c="${word:i:1}"
        if [ "$c" = '\' ] && [ $((i + 1)) -lt ${#word} ]; then
            i=$((i + 1))
            c="${word:i:1}"
        fi
        out+="$c"
    done
    printf '%s' "$out"
}

_palnote_cli_devices()
{
    local cur="$1" dev
    # The devices palnote-cli itself would list, stable names first.
    if [ -z "$cur" ] || [[ "$cur" == /dev/* ]]; then
        while IFS=$'\t' read -r dev _; do
            [[ -n "$dev" && "$dev" == "$cur"* ]] && COMPREPLY+=("$dev")
        done < <("${_palnote_cli_program:-palnote-cli}" ports 2>/dev/null)
    fi
    if [ -n "$cur" ]; then
        # Any other path too: a pseudo-terminal, a device the lister does not know.
        _palnote_cli_add -f -- "$cur"
    elif [ ${#COMPREPLY[@]} -eq 0 ]; then
        # Nothing listed: the terminals' names, without the console's /dev/tty and tty0...
        local name
        while IFS= read -r name; do
            [[ "$name" == /dev/tty || "$name" == /dev/tty[0-9]* ]] || COMPREPLY+=("$name")
        done < <(compgen -f -- /dev/tty)
    fi
}

_palnote_cli()
{
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev="${COMP_WORDS[COMP_CWORD - 1]}"
    # "--format=js" comes as the words --format, = and js.
    if [ "$cur" = "=" ]; then
        cur=""
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
        prev="${COMP_WORDS[COMP_CWORD - 2]}"
    fi
    cur="$(_palnote_cli_dequote "$cur")"
    COMPREPLY=()
    local commands="merge list export import receive send organizer ports"

    if [ "$COMP_CWORD" -eq 1 ]; then
        _palnote_cli_add -W "$commands --help --version" -- "$cur"
        return 0
    fi

    case "$prev" in
    -f | --format)
        _palnote_cli_add -W "json tsv markdown" -- "$cur"
        return 0
        ;;
    -k | --kind)
        _palnote_cli_add -W "text nif people json" -- "$cur"
        return 0
        ;;
    --encoding)
        _palnote_cli_add -W "auto sjis utf-8" -- "$cur"
        return 0
        ;;
    --flow)
        _palnote_cli_add -W "none xon rts both" -- "$cur"
        return 0
        ;;
    --speed)
        _palnote_cli_add -W "1200 2400 4800 9600" -- "$cur"
        return 0
        ;;
    --device)
        _palnote_cli_devices "$cur"
        return 0
        ;;
    -c | --code | -n | --name | --category | --timeout)
        return 0
        ;;
    esac

    local options files=yes
    case "${COMP_WORDS[1]}" in
    merge) options="-o --output --no-backup --encoding --help" ;;
    list) options="--include-secret --encoding --help" ;;
    export) options="-f --format --include-secret --encoding --help" ;;
    import) options="-k --kind -c --code -n --name -i --into -o --output --encoding --help" ;;
    receive) options="-o --output --append --device --speed --flow --timeout --help" ;;
    send) options="--category --include-secret --device --speed --flow --timeout --help" ;;
    organizer)
        options="--device --speed --flow --timeout --help"
        # The organizer's own action, once; then its FILE or OUT.
        local w acted=""
        for w in "${COMP_WORDS[@]:2:COMP_CWORD-2}"; do
            [[ "$w" == send || "$w" == receive ]] && acted=yes
        done
        if [ -z "$acted" ] && [[ "$cur" != -* ]]; then
            _palnote_cli_add -W "send receive" -- "$cur"
            return 0
        fi
        ;;
    ports)
        options="--json --help"
        files=""
        ;;
    *) return 0 ;;
    esac

    if [[ "$cur" == -* ]]; then
        _palnote_cli_add -W "$options" -- "$cur"
    elif [ -n "$files" ]; then
        _palnote_cli_add -f -- "$cur"
    fi
    return 0
}

complete -o filenames -F _palnote_cli palnote-cli
