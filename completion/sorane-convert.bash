# SPDX-License-Identifier: MIT
# bash completion for sorane-convert                       -*- shell-script -*-

_sorane_convert()
{
    local cur prev words cword split
    _init_completion -s || return

    # After --, every word is a SOURCE, even one that starts with -.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done

    # -o alone or last in a bundle (-fo), --output or a prefix of it
    # (getopt_long takes --out): a destination follows.
    case $prev in
        -*([iufkhV])o | --o*)
            _filedir
            return
            ;;
        # --from or a prefix of it that is not --force's: an encoding follows.
        --fr | --fro | --from)
            COMPREPLY=($(compgen -W 'ucs-2 utf-16 utf-16le utf-16be cp932
                shift_jis sjis euc-jp iso-2022-jp jis auto' -- "$cur"))
            return
            ;;
    esac
    # No other option takes an argument.
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-o --output= -i --in-place -u --utf16 --lf
            --bom --be --le --from= -f --force -k --keep-date --info -h --help -V --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Any file may hold UCS-2, whatever its name: no filter on extensions.
    _filedir
} &&
    complete -F _sorane_convert sorane-convert

# ex: filetype=sh
