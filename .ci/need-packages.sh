# The Debian packages a script needs, installed when missing: sourced by
# .ci/run, web/ci.sh and bench/run, which list theirs with `need` and then
# call `install_needed`.
#
#   need PACKAGE         wanted unless dpkg says PACKAGE is installed
#   need PACKAGE PROBE   wanted unless PROBE is there: a command on PATH, or,
#                        starting with /, a file (a tool found elsewhere will do)
#   install_needed       apt-get update once, then installs what was wanted
#                        (nothing at all when everything is there)
need_packages=()
need() {
  if [ $# -ge 2 ]; then
    if [ "${2#/}" != "$2" ]; then
      [ -e "$2" ] && return 0
    else
      command -v "$2" >/dev/null 2>&1 && return 0
    fi
  elif dpkg -s "$1" >/dev/null 2>&1; then
    return 0
  fi
  need_packages+=("$1")
}
install_needed() {
  if [ ${#need_packages[@]} -gt 0 ]; then
    echo "installing ${need_packages[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_packages[@]}" >/dev/null
    need_packages=()
  fi
}
