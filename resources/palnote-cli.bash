# bash completion for palnote-cli
# Installed as share/bash-completion/completions/palnote-cli; needs nothing
# from the bash-completion package, so it can also be sourced by hand.

_palnote_cli_devices()
{
    local cur="$1" dev
    # The devices palnote-cli itself would list, stable names first.
    if [ -z "$cur" ] || [[ "$cur" == /dev/* ]]; then
        while IFS=$'\t' read -r dev _; do
            [[ -n "$dev" && "$dev" == "$cur"* ]] && COMPREPLY+=("$dev")
        done < <("${_palnote_cli_program:-palnote-cli}" ports 2>/dev/null)
    fi
    # Any other path too: a pseudo-terminal, a device the lister does not know.
    local IFS=$'\n'
    COMPREPLY+=($(compgen -f -- "${cur:-/dev/tty}"))
}

_palnote_cli()
{
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev="${COMP_WORDS[COMP_CWORD - 1]}"
    COMPREPLY=()
    local commands="merge list export import receive send organizer ports"

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return 0
    fi

    case "$prev" in
    -f | --format)
        COMPREPLY=($(compgen -W "json tsv markdown" -- "$cur"))
        return 0
        ;;
    -k | --kind)
        COMPREPLY=($(compgen -W "text nif people json" -- "$cur"))
        return 0
        ;;
    --encoding)
        COMPREPLY=($(compgen -W "auto sjis utf-8" -- "$cur"))
        return 0
        ;;
    --flow)
        COMPREPLY=($(compgen -W "none xon rts both" -- "$cur"))
        return 0
        ;;
    --speed)
        COMPREPLY=($(compgen -W "1200 2400 4800 9600" -- "$cur"))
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

    local options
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
            COMPREPLY=($(compgen -W "send receive" -- "$cur"))
            return 0
        fi
        ;;
    ports) options="--json --help" ;;
    *) return 0 ;;
    esac

    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}

complete -o filenames -F _palnote_cli palnote-cli
