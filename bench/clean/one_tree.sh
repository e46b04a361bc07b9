#!/usr/bin/env bash
# CleanDependency of one tree of 100,000 files (1,000 packages x 100) against `rm -rf` of a
# copy of it: compare.sh with one large tree instead of twenty small ones. Twenty trees are
# deleted side by side; one tree shows what a single large node_modules costs, where the
# work can only be shared out inside the tree.
#
#   bench/clean/one_tree.sh [BIN_DIR] [RUNS]
exec "$(dirname "$0")/compare.sh" "${1:-build/release/bin}" "${2:-5}" 1 1000
