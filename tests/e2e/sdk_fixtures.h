#ifndef TESTS_E2E_SDK_FIXTURES_H_
#define TESTS_E2E_SDK_FIXTURES_H_

// Stand-ins for the two SDK version managers, as the daemon meets them: a rustup program on
// PATH and nvm, the shell function that ~/.nvm/nvm.sh defines.

namespace e2e {

// rustup answers the four command lines the daemon uses; uninstalls are recorded, one
// argument a line.
inline constexpr char kRustup[] = R"(dir=$(dirname "$0")
case "$1 $2" in
  "--version ") echo "rustup 1.27.1" ;;
  "toolchain list") printf 'stable-x86_64-unknown-linux-gnu (default)\nnightly-x86_64-unknown-linux-gnu\n' ;;
  "show ") printf 'Default host: x86_64-unknown-linux-gnu\nrustup home:  %s/.rustup\n' "$HOME" ;;
  "toolchain uninstall") printf '%s\n' "$@" >> "$dir/rustup.args" ;;
  *) exit 1 ;;
esac
)";

// nvm as a shell function, the way ~/.nvm/nvm.sh defines it. It lists v20.10.0 (in use) and
// those of v18.19.0 and v16.20.2 that are installed; an uninstall is recorded, one version a
// line, and removes the version's folder.
inline constexpr char kNvm[] = R"(nvm() {
  versions="$HOME/.nvm/versions/node"
  case "$1" in
    "") return 0 ;;
    list)
      printf '%s\n' '->     v20.10.0 *'
      if [ -d "$versions/v18.19.0" ]; then printf '%s\n' '       v18.19.0 *'; fi
      printf '%s\n' '        system'
      if [ -d "$versions/v16.20.2" ]; then printf '%s\n' '       v16.20.2'; fi ;;
    uninstall) printf '%s\n' "$2" >> "$HOME/nvm.args"; rm -rf "$versions/$2" ;;
    *) return 1 ;;
  esac
}
)";

}  // namespace e2e

#endif  // TESTS_E2E_SDK_FIXTURES_H_
