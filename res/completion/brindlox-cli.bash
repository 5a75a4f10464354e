# bash completion for brindlox-cli: its commands, each command's options, and
# file names where a file is wanted (puzzles and WAV files first).

_brindlox_cli_files()
{
    # $1: a glob of the files to offer besides folders, or empty for any file.
    local IFS=$'\n' reset
    compopt -o filenames 2>/dev/null
    if [[ -n $1 ]]; then
        # The patterns are extended globs; the caller's setting is put back.
        reset=$(shopt -p extglob)
        shopt -s extglob
        COMPREPLY+=($(compgen -d -- "$cur"))
        COMPREPLY+=($(compgen -f -X "!$1" -- "$cur"))
        eval "$reset"
    else
        COMPREPLY+=($(compgen -f -- "$cur"))
    fi
}

_brindlox_cli()
{
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="info extract make play"

    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            info | extract | make | play) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local options inputs="-r --recursive --files-from -0 --null -q --quiet"
    case $command in
        info) options="--json $inputs --help" ;;
        extract) options="-o --output --name --text --force -j --jobs $inputs --help" ;;
        make) options="--title --quote --quote-file --wav -o --output --force -q --quiet --help" ;;
        play) options="--pause $inputs --help" ;;
    esac

    case $command:$prev in
        extract:-o | extract:--output)
            local IFS=$'\n'
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        extract:--name)
            COMPREPLY=($(compgen -W "{stem}.wav {title}.wav {n}-{stem}.wav {dir}/{stem}.wav" -- "$cur"))
            return ;;
        extract:-j | extract:--jobs)
            COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 8)")" -- "$cur"))
            return ;;
        *:--files-from | make:--quote-file)
            _brindlox_cli_files ""
            return ;;
        play:--pause)
            return ;;
        make:--wav)
            _brindlox_cli_files "*.@([wW][aA][vV])"
            return ;;
        make:-o | make:--output)
            _brindlox_cli_files "*.@([pP][zZ][lL])"
            return ;;
        make:--title | make:--quote)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        info | play) _brindlox_cli_files "*.@([pP][zZ][lL]|[wW][aA][vV])" ;;
        extract) _brindlox_cli_files "*.@([pP][zZ][lL])" ;;
    esac
}

complete -F _brindlox_cli brindlox-cli
