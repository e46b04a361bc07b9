# What the scanner benchmarks share. Source it after bench/http/daemons.sh, with `here` set to
# the script's folder.

# need_programs BIN_DIR PROGRAM...
# Exits with a message naming the first PROGRAM that is not built in BIN_DIR.
need_programs() {
  local bin=$1 program
  shift
  for program; do
    [[ -x $bin/$program ]] || { echo "missing: $bin/$program (build it first)" >&2; exit 1; }
  done
}

# scan_tree LAYOUT TREES
# Prints the full path of make_tree.py's LAYOUT tree in the folder TREES, writing it there
# first when it is not there yet (its summary goes to standard error).
scan_tree() {
  local layout=$1 trees=$2
  mkdir -p "$trees"
  [[ -d $trees/$layout ]] || "$here/make_tree.py" "$layout" "$trees/$layout" >&2
  realpath "$trees/$layout"
}
