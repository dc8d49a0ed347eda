# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for quenbix-cli

_quenbix_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="send receive receive-group screenshot ls get delete backup info probe cables"
    local global="--port --device --cable --settings --speed --invert --no-invert
        --ti86-backup4 --no-ti86-backup4 --ti89-clip --no-ti89-clip --ti89-no-folder
        --no-ti89-no-folder --ti89-menu-only --no-ti89-menu-only --ti89-save92 --no-ti89-save92
        --ti89-folder --no-ti89-folder --timeout --trace -q --quiet --overwrite --no-overwrite
        -y --yes -n --no --save-as --help --version --vcalc-load --vcalc-dump --vcalc-refuse
        --vcalc-fault --jobs --class-list --json"
    local models="ti82 ti83 ti85 ti86 ti89 ti92 ti92p ti83p ti84p ti84pcse ti89t v200"

    case $prev in
        --device)
            COMPREPLY=($(compgen -f -- "$cur"))
            [ -z "$cur" ] && COMPREPLY=($(compgen -W "$(ls /dev/ttyS* /dev/ttyUSB* /dev/parport* 2>/dev/null)" -- "$cur"))
            return ;;
        --cable)
            COMPREPLY=($(compgen -W "silverlink $(printf 'virtual:%s ' $models) socket: gray:
                usb usbsock: virtual-usb:ti84p virtual-usb:ti84pcse virtual-usb:ti84pce
                virtual-usb:ti89t all-silverlink all-usb all:" -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        --model)
            COMPREPLY=($(compgen -W "$models" -- "$cur"))
            return ;;
        --port)
            COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7" -- "$cur"))
            return ;;
        --vcalc-refuse)
            COMPREPLY=($(compgen -W "1 2 3" -- "$cur"))
            return ;;
        --vcalc-fault)
            COMPREPLY=($(compgen -W "never-answer stop-mid-byte oversized-length unsafe-name
                wrong-checksum garbage oversized-data" -- "$cur"))
            return ;;
        --dir | --vcalc-dump)
            _filedir -d
            return ;;
        --settings | --vcalc-load | -o | --output | --group | --class-list)
            _filedir
            return ;;
        --speed | --timeout | --scale | --save-as | --ti89-folder | --jobs)
            return ;;
    esac

    # The command is the first word that is not an option or an option's value.
    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --port | --device | --cable | --settings | --speed | --ti89-folder | --timeout | \
                --save-as | --vcalc-load | --vcalc-dump | --vcalc-refuse | --vcalc-fault | \
                --jobs | --class-list) ((i++)) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    local own=""
    case $command in
        send) own="--silent --archive" ;;
        delete) own="" ;;
        receive) own="--dir" ;;
        receive-group) own="" ;;
        screenshot) own="-o --output --scale" ;;
        ls) own="--json --model" ;;
        get) own="--all --group --keep-partial --dir --model" ;;
        backup) own="-o --output --keep-partial --model" ;;
        info) own="--json" ;;
        probe) own="--json --model" ;;
        cables) own="--json" ;;
        "")
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$global" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            fi
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$own --help $global" -- "$cur"))
    else
        _filedir
    fi
}
complete -F _quenbix_cli quenbix-cli
