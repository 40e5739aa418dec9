# bash completion for pcxconv. The tables below are made from the program's
# own --help when it is built.
@PCXCONV_TABLES@

_pcxconv()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local verb="" value_kind="" word i
    # The verb is the first word that is not an option or an option's value.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $value_kind ]]; then
            value_kind=""
            continue
        fi
        if [[ $word == -* ]]; then
            [[ $word == *=* ]] && continue
            value_kind=${_pcxconv_values[common $word]:-${_pcxconv_values[${verb:-none} $word]:-}}
        elif [[ -z $verb ]]; then
            verb=$word
        fi
    done

    COMPREPLY=()
    if [[ -n $value_kind ]]; then
        case $value_kind in
        choice\ *) COMPREPLY=($(compgen -W "${value_kind#choice }" -- "$cur")) ;;
        file) COMPREPLY=($(compgen -f -- "$cur")) ;;
        esac
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${_pcxconv_options[common]} ${verb:+${_pcxconv_options[$verb]:-}}" -- "$cur"))
    elif [[ -z $verb ]]; then
        COMPREPLY=($(compgen -W "$_pcxconv_verbs" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}
complete -o filenames -F _pcxconv pcxconv
