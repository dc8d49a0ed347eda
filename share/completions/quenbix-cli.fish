# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for quenbix-cli

set -l commands send receive receive-group screenshot ls get delete backup info probe cables
set -l models ti82 ti83 ti85 ti86 ti89 ti92 ti92p ti83p ti84p ti84pcse ti89t v200
complete -c quenbix-cli -f

complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a send -d 'Send calculator files'
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a receive -d "Receive from the calculator's link menu"
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a receive-group -d 'Receive one transmission into a group file'
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a screenshot -d "Save the calculator's screen"
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a ls -d 'List what the calculator holds'
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a get -d 'Fetch variables by name'
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a delete -d 'Delete variables (own USB port)'
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a backup -d 'Back the calculator up'
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a info -d 'Show what calculator files hold'
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a probe -d 'Tell whether a calculator answers'
complete -c quenbix-cli -n "not __fish_seen_subcommand_from $commands" -a cables -d 'List the ports and cables'

# Options of every command.
complete -c quenbix-cli -l port -x -a '0 1 2 3 4 5 6 7' -d 'Port number as in the settings'
complete -c quenbix-cli -l device -r -d 'A device file'
complete -c quenbix-cli -l cable -x -a "silverlink virtual:$models socket: gray: usb usbsock: virtual-usb:ti84p virtual-usb:ti84pcse virtual-usb:ti84pce virtual-usb:ti89t all-silverlink all-usb all:" -d 'A cable (repeat it for a class set)'
complete -c quenbix-cli -l settings -r -d 'Settings file'
complete -c quenbix-cli -l speed -x -d 'Linking delay, 0-65535'
complete -c quenbix-cli -l invert -d 'Complement every byte on the wire'
complete -c quenbix-cli -l no-invert -d 'Do not complement the bytes'
complete -c quenbix-cli -l ti86-backup4 -d 'TI-86: send backups in 4 parts'
complete -c quenbix-cli -l no-ti86-backup4 -d 'TI-86: send backups in 3 parts'
complete -c quenbix-cli -l ti89-clip -d "TI-89/92: keep only the TI-89's part of a screen shot"
complete -c quenbix-cli -l no-ti89-clip -d 'TI-89/92: keep the whole screen shot'
complete -c quenbix-cli -l ti89-no-folder -d 'TI-89/92: send names without their folder'
complete -c quenbix-cli -l no-ti89-no-folder -d 'TI-89/92: send names with their folder'
complete -c quenbix-cli -l ti89-menu-only -d 'TI-89/92: receive under Var-Link only'
complete -c quenbix-cli -l no-ti89-menu-only -d 'TI-89/92: receive on any screen'
complete -c quenbix-cli -l ti89-save92 -d 'TI-89/92: save as TI-92 Plus files'
complete -c quenbix-cli -l no-ti89-save92 -d 'TI-89/92: save as TI-89 files'
complete -c quenbix-cli -l ti89-folder -x -d 'TI-89/92: send every variable to this folder'
complete -c quenbix-cli -l no-ti89-folder -d 'TI-89/92: send variables to their own folder'
complete -c quenbix-cli -l jobs -x -d 'A class set: at most this many calculators at once'
complete -c quenbix-cli -l class-list -r -d 'A class set: the students, a cable and a name a line'
complete -c quenbix-cli -n "not __fish_seen_subcommand_from ls info" -l json -d 'A class set: the summary in JSON'
complete -c quenbix-cli -l timeout -x -d 'Give up after that many seconds without change'
complete -c quenbix-cli -l trace -d 'Show every packet in hex'
complete -c quenbix-cli -s q -l quiet -d 'No status lines, no progress bar'
complete -c quenbix-cli -l overwrite -d 'Replace an existing file without asking'
complete -c quenbix-cli -l no-overwrite -d 'Never replace an existing file'
complete -c quenbix-cli -s y -l yes -d 'Yes to every other question'
complete -c quenbix-cli -s n -l no -d 'No to every other question'
complete -c quenbix-cli -l save-as -r -d 'The name for the next save prompt'
complete -c quenbix-cli -l help -d 'Show the help'
complete -c quenbix-cli -l version -d 'Show the version'
complete -c quenbix-cli -l vcalc-load -r -d 'Virtual calculator: load a file'
complete -c quenbix-cli -l vcalc-dump -x -a '(__fish_complete_directories)' -d 'Virtual calculator: dump into a directory'
complete -c quenbix-cli -l vcalc-refuse -x -a '1 2 3' -d 'Virtual calculator: refuse the next variable'
complete -c quenbix-cli -l vcalc-fault -x -a 'never-answer stop-mid-byte oversized-length unsafe-name wrong-checksum garbage oversized-data' -d 'Virtual calculator: a fault'

# Each command's own options and arguments.
complete -c quenbix-cli -n '__fish_seen_subcommand_from send' -l silent -d 'Send without the receive screen'
complete -c quenbix-cli -n '__fish_seen_subcommand_from send' -l archive -d 'Store the variables in the archive'
complete -c quenbix-cli -n '__fish_seen_subcommand_from send info receive-group' -F
complete -c quenbix-cli -n '__fish_seen_subcommand_from receive get' -l dir -x -a '(__fish_complete_directories)' -d 'Write the files into this directory'
complete -c quenbix-cli -n '__fish_seen_subcommand_from screenshot backup' -s o -l output -r -d 'The output file'
complete -c quenbix-cli -n '__fish_seen_subcommand_from screenshot' -l scale -x -d 'Each pixel as N x N pixels'
complete -c quenbix-cli -n '__fish_seen_subcommand_from ls info probe cables' -l json -d 'One JSON document'
complete -c quenbix-cli -n '__fish_seen_subcommand_from ls get backup probe' -l model -x -a "$models" -d 'The calculator on the cable'
complete -c quenbix-cli -n '__fish_seen_subcommand_from get' -l all -d 'Every variable'
complete -c quenbix-cli -n '__fish_seen_subcommand_from get' -l group -r -d 'All in one group file'
complete -c quenbix-cli -n '__fish_seen_subcommand_from get backup' -l keep-partial -d 'Keep what came of an unfinished group'
