# bash completion for kst. The subcommands and each one's options are read from
# `kst help` itself, so the completion always offers what the installed kst takes.

_kst_subcommands() {
  kst help 2>/dev/null | sed -n '/^Subcommands:/,/^$/p' | awk '/^  [a-z]/ {print $1}'
}

_kst_options() {
  kst help "$1" 2>/dev/null | grep -oE '^  --[a-z-]+' | tr -d ' ' | sort -u
}

_kst() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  if [[ $COMP_CWORD -eq 1 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_kst_subcommands) help --version" -- "$cur")
    return
  fi
  local sub=${COMP_WORDS[1]}
  if [[ $sub == help ]]; then
    [[ $COMP_CWORD -eq 2 ]] && mapfile -t COMPREPLY < <(compgen -W "$(_kst_subcommands)" -- "$cur")
    return
  fi
  case $prev in
    --format) mapfile -t COMPREPLY < <(compgen -W "csv tsv json jsonl sql" -- "$cur"); return ;;
    --as) mapfile -t COMPREPLY < <(compgen -W "sql sqlite postgres json" -- "$cur"); return ;;
    --order) mapfile -t COMPREPLY < <(compgen -W "record" -- "$cur"); return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_kst_options "$sub")" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  compopt -o filenames 2>/dev/null
}

complete -F _kst kst
