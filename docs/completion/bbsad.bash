# bash completion for bbsad, bbsad-server, bbsad-make, bbsad-record and bbsad-window.
# Installed once for each name under share/bash-completion/completions.

_bbsad_show() {
  local cur prev
  _init_completion || return
  case $prev in
    --palette) COMPREPLY=($(compgen -W 'osc4 none' -- "$cur")); return ;;
    --terminal) COMPREPLY=($(compgen -W 'cterm vt ansi' -- "$cur")); return ;;
    --music) COMPREPLY=($(compgen -W 'audio ansi audio,ansi none' -- "$cur")); return ;;
    --ice|--font) COMPREPLY=($(compgen -W 'on off' -- "$cur")); return ;;
    --rows) COMPREPLY=($(compgen -W '24 25' -- "$cur")); return ;;
    --bps) COMPREPLY=($(compgen -W '300 1200 2400 9600 14400 19200 28800 33600 57600' -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--door --utf8 --palette --bps --terminal --rows --music --ice
                             --font --help --version' -- "$cur"))
  elif [[ " ${COMP_WORDS[*]} " == *" --door "* ]]; then
    _filedir  # the drop file
  fi
}

_bbsad_make() {
  local cur prev
  _init_completion || return
  case $prev in
    -o|--art|--module|--program|--image) _filedir; return ;;
    --message|--closing|--rows-from|--columns-from) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-o --art --module --message --closing --rows-from --columns-from --program
                             --image --dos --html --info --preview --help --version' -- "$cur"))
  else
    _filedir  # a board folder or an art file
  fi
}

_bbsad_record() {
  local cur prev
  _init_completion || return
  case $prev in
    --key-at) return ;;
    -o) _filedir '@(mp4|cast|ans|wav|png)'; return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-o --key-at --blaster --blaster= --speaker --help --version' -- "$cur"))
  else
    _filedir
  fi
}

_bbsad_window() {
  local cur
  _init_completion || return
  COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
}

complete -F _bbsad_show bbsad bbsad-server
complete -F _bbsad_make bbsad-make
complete -F _bbsad_record bbsad-record
complete -F _bbsad_window bbsad-window
