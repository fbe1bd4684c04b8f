# Run path checks shared by the install tests (sourced).
#
# The loader takes an empty run path entry as the working folder, and a
# relative one as relative to it: either lets a library planted where a
# program is started replace the one it should load. The entries are split
# here without dropping empty ones.

# Prints each entry of the run path (RUNPATH or RPATH) of an ELF file, one a
# line, empty ones included; nothing when it has none.
runPathEntries() {
  readelf -d "$1" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]$/\2/p' | awk -F: '{ for (i = 1; i <= NF; i++) print $i }'
}

# Prints what is wrong with the run path of an ELF file, one line an entry,
# and returns 1 when anything is: an empty or relative entry, or, with
# "installed", any entry that is not relative to the file itself ($ORIGIN).
#   runPathFaults FILE [installed]
runPathFaults() {
  local file=$1 installed=${2:-} entry faults=0
  while IFS= read -r entry; do
    case $entry in
      '') echo "$file: an empty run path entry (the working folder)" ;;
      '$ORIGIN' | '$ORIGIN/'*) continue ;;
      /*) [ "$installed" = installed ] && echo "$file: a run path entry outside the installed tree: $entry" || continue ;;
      *) echo "$file: a relative run path entry (the working folder's): $entry" ;;
    esac
    faults=1
  done < <(runPathEntries "$file")
  return $faults
}
