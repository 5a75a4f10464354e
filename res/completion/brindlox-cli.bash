# bash completion for brindlox-cli: its commands, each command's options, and
# file names where a file is wanted (puzzles, WAV files and recordings first).

# What convert reads (libsndfile's and FFmpeg's), by its extensions, in any case.
_brindlox_cli_recordings="*.@([wW][aA][vV]|[wW][aA][vV][eE]|[fF][lL][aA][cC]|[oO][gG][gG]|[oO][gG][aA]|[oO][pP][uU][sS]|[mM][pP]3|[aA][iI][fF]|[aA][iI][fF][fF]|[aA][iI][fF][cC]|[cC][aA][fF]|[wW]64|[rR][fF]64|[aA][uU]|[sS][nN][dD]|[mM]4[aA]|[mM]4[bB]|[mM][pP]4|[mM]4[vV]|[mM][oO][vV]|3[gG][pP]|3[gG]2|[mM][kK][vV]|[mM][kK][aA]|[wW][eE][bB][mM]|[wW][mM][aA]|[wW][mM][vV]|[aA][sS][fF]|[aA][mM][rR]|[aA][wW][bB]|[aA][cC]3|[eE][aA][cC]3|[aA][aA][cC]|[mM][pP]2|[aA][vV][iI]|[fF][lL][vV]|[tT][sS]|[mM][tT][sS]|[mM]2[tT][sS]|[mM][pP][gG]|[mM][pP][eE][gG]|[vV][oO][bB]|[oO][gG][vV]|[wW][vV]|[aA][pP][eE]|[mM][pP][cC]|[tT][tT][aA]|[dD][tT][sS]|[sS][pP][xX])"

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
    local commands="info extract convert make sheet play"

    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            info | extract | convert | make | sheet | play) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local options inputs="-r --recursive --files-from -0 --null -q --quiet"
    case $command in
        info) options="--json --loudness $inputs --help" ;;
        extract) options="-o --output --name --text --force -j --jobs $inputs --help" ;;
        convert) options="-o --output --name --rate --mono --loudness --start --length --end --fade-in --fade-out --force -j --jobs $inputs --help" ;;
        make) options="--title --quote --quote-file --wav -o --output --force --convert --rate --mono --loudness --start --length --end --fade-in --fade-out --from --name -j --jobs -q --quiet --help" ;;
        sheet) options="-o --output --from --title --players --force $inputs --help" ;;
        play) options="--pause --titles $inputs --help" ;;
    esac

    case $command:$prev in
        extract:-o | extract:--output | convert:-o | convert:--output)
            local IFS=$'\n'
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        extract:--name | convert:--name)
            COMPREPLY=($(compgen -W "{stem}.wav {title}.wav {n}-{stem}.wav {dir}/{stem}.wav" -- "$cur"))
            return ;;
        make:--name)
            COMPREPLY=($(compgen -W "{stem}.pzl {n}-{title}.pzl {n}-{stem}.pzl" -- "$cur"))
            return ;;
        extract:-j | extract:--jobs | convert:-j | convert:--jobs | make:-j | make:--jobs)
            COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 8)")" -- "$cur"))
            return ;;
        convert:--rate | make:--rate)
            COMPREPLY=($(compgen -W "auto 11025 22050 44100" -- "$cur"))
            return ;;
        convert:--loudness | make:--loudness)
            COMPREPLY=($(compgen -W "-23 -18 -16 -14" -- "$cur"))
            return ;;
        convert:--start | convert:--length | convert:--end | make:--start | make:--length | make:--end | \
            convert:--fade-in | convert:--fade-out | make:--fade-in | make:--fade-out)
            # A time or seconds: nothing to offer.
            return ;;
        make:--from | sheet:--from)
            _brindlox_cli_files "*.@([cC][sS][vV]|[jJ][sS][oO][nN][lL])"
            return ;;
        *:--files-from | make:--quote-file)
            _brindlox_cli_files ""
            return ;;
        play:--pause)
            return ;;
        make:--wav)
            # With --convert any recording will do.
            if [[ " ${COMP_WORDS[*]} " == *" --"@(convert|rate|mono|loudness|start|length|end|fade-in|fade-out)" "* ]]; then
                _brindlox_cli_files "$_brindlox_cli_recordings"
            else
                _brindlox_cli_files "*.@([wW][aA][vV])"
            fi
            return ;;
        make:-o | make:--output)
            if [[ " ${COMP_WORDS[*]} " == *" --from "* ]]; then
                local IFS=$'\n'
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -d -- "$cur"))
            else
                _brindlox_cli_files "*.@([pP][zZ][lL])"
            fi
            return ;;
        sheet:-o | sheet:--output)
            _brindlox_cli_files "*.@([hH][tT][mM][lL]|[hH][tT][mM])"
            return ;;
        make:--title | make:--quote | sheet:--title)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        info) _brindlox_cli_files "*.@([pP][zZ][lL]|${_brindlox_cli_recordings#\*.@(}" ;;
        play) _brindlox_cli_files "*.@([pP][zZ][lL]|[wW][aA][vV])" ;;
        extract | sheet) _brindlox_cli_files "*.@([pP][zZ][lL])" ;;
        convert) _brindlox_cli_files "$_brindlox_cli_recordings" ;;
    esac
}

complete -F _brindlox_cli brindlox-cli
