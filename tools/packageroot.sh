#!/usr/bin/env bash
# The package installed, upgraded, removed and purged in a clean Debian 12
# root, as piuparts does it: a minimal bookworm with systemd, made with
# debootstrap from Debian's mirror (kept as a tarball in the cache, so that
# later runs unpack it in seconds).  The packages go in with apt, which
# takes what their Depends name from the mirror, as an administrator's
# "apt install ./txjobq_...deb" does; the root has no ncurses of its own.
#   1. the previous version (7.10-1, built by CPack from the commit named
#      below) is installed and its unit enabled by hand, as its users did;
#   2. this package is installed over it: faxbridge moves to /usr/sbin, the
#      system user faxbridge (group fax) and the spool are made, the unit
#      stays enabled;
#   3. it is purged: none of its files, no link to the unit, no state of
#      deb-systemd-helper and no spool are left;
#   4. it is installed fresh (the unit enabled by the package), removed
#      (the programs and the unit gone, the user kept) and purged, with the
#      checks of 3.
# As piuparts does, a policy-rc.d in the root keeps the maintainer scripts
# from starting services.  Needs root.  Where debootstrap cannot make a
# root, the same steps run on a private copy of this machine instead (/usr,
# /etc and /var as overlays in a mount namespace of the script's own, so
# that the machine's files and dpkg database stay as they are), and the
# script says so.
#   tools/packageroot.sh DEB
#   TXJOBQ_ROOT_CACHE   where the root's tarball and the previous package
#                       are kept (default ~/.cache/txjobq)
#   TXJOBQ_DEBIAN_MIRROR  the mirror (default http://deb.debian.org/debian)
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
previous_commit=f0ad82e
previous_version=7.10-1
mirror=${TXJOBQ_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${TXJOBQ_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/txjobq}

if [ "$(id -u)" -ne 0 ]; then
  echo "packageroot: not root, no install test"
  exit 0
fi
mkdir -p "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-root.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT

fail() {
  echo "packageroot: $*"
  exit 1
}

# The previous version as its users have it: the CPack package of the last
# commit that built one.
previous=$cache/txjobq_${previous_version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
if [ ! -s "$previous" ]; then
  if ! git cat-file -e "$previous_commit^{commit}" 2>/dev/null; then
    echo "packageroot: commit $previous_commit (the previous version) is not in this clone, no upgrade test"
    previous=
  else
    mkdir "$work/previous"
    git archive "$previous_commit" | tar -x -C "$work/previous"
    if ! {
      cmake -S "$work/previous" -B "$work/previous/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF -DTXJOBQ_BENCH=OFF &&
        cmake --build "$work/previous/build" &&
        (cd "$work/previous/build" && cpack -G DEB)
    } >"$work/previous.log" 2>&1; then
      tail -n 20 "$work/previous.log"
      fail "the previous version $previous_version does not build"
    fi
    cp "$work/previous/build/txjobq_${previous_version}_"*.deb "$previous.$$"
    mv "$previous.$$" "$previous"
    rm -rf "$work/previous"
  fi
fi

# Runs a command in the root ($root; empty for the copy of this machine),
# with a /proc of its own as a booted system has (systemd-tmpfiles needs
# it), mounted in a mount namespace that ends with the command.
in_root() {
  if [ -z "$root" ]; then
    "$@"
  else
    unshare --fork --pid --mount-proc="$root/proc" chroot "$root" "$@"
  fi
}

# apt in the root, its output kept for when it fails.
apt_in_root() {
  if ! in_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >"$work/apt.log" 2>&1; then
    tail -n 20 "$work/apt.log"
    fail "apt-get $* failed"
  fi
}

wants=/etc/systemd/system/multi-user.target.wants/faxbridge.service
dsh_state=/var/lib/systemd/deb-systemd-helper-enabled/faxbridge.service.dsh-also

# The files dpkg lists for the package while it is installed.
list_files() { in_root dpkg-query -L txjobq >"$work/listed"; }

# None of the package's files is left, nor what its scripts made but the
# user (Debian keeps system users).
check_purged() {
  local what=$1 path
  in_root dpkg-query -W txjobq >/dev/null 2>&1 && fail "$what: txjobq still known to dpkg"
  while read -r path; do
    [ -d "$root$path" ] && continue
    if [ -e "$root$path" ] || [ -L "$root$path" ]; then fail "$what: $path left behind"; fi
  done <"$work/listed"
  if [ -e "$root$wants" ] || [ -L "$root$wants" ]; then fail "$what: the link $wants is left"; fi
  [ -e "$root$dsh_state" ] && fail "$what: deb-systemd-helper's state of faxbridge.service is left"
  [ -e "$root/var/spool/txjobq" ] && fail "$what: /var/spool/txjobq is left"
  return 0
}

check_installed() {
  local what=$1 dir is
  [ "$(in_root txjobq --version | head -n 1)" = "txjobq 7.10" ] || fail "$what: txjobq --version"
  in_root faxsubmit --help >/dev/null || fail "$what: faxsubmit does not run"
  in_root faxcustomers --help >/dev/null || fail "$what: faxcustomers does not run"
  in_root /usr/sbin/faxbridge --help >/dev/null || fail "$what: no /usr/sbin/faxbridge"
  [ -e "$root/usr/bin/faxbridge" ] && fail "$what: /usr/bin/faxbridge is still there"
  in_root getent passwd faxbridge >/dev/null || fail "$what: no user faxbridge"
  [ "$(in_root id -gn faxbridge)" = fax ] || fail "$what: faxbridge's group is not fax"
  for dir in out out/work out/sent out/failed; do
    # Named by the root's own users and groups.
    is=$(in_root stat -c '%a %U %G' "/var/spool/txjobq/$dir" 2>&1) || true
    [ "$is" = "2770 faxbridge fax" ] || fail "$what: /var/spool/txjobq/$dir is $is"
  done
  [ -L "$root$wants" ] || fail "$what: faxbridge.service is not enabled"
  [ "$(in_root readlink -f "$wants")" = "$(in_root readlink -f /usr/lib/systemd/system/faxbridge.service)" ] ||
    fail "$what: $wants points at $(readlink "$root$wants")"
  [ -e "$root$dsh_state" ] || fail "$what: deb-systemd-helper does not know the link, purge would leave it"
  is=$(in_root systemd-analyze verify --man=no /usr/lib/systemd/system/faxbridge.service 2>&1) ||
    fail "$what: systemd-analyze verify: $is"
  [ -z "$is" ] || fail "$what: faxbridge.service: $is"
}

# The packages are handed to apt from $drop (the path the root sees).
run_steps() {
  local drop_out=$root$drop
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  cp "$deb" "$drop_out/new.deb"
  in_root dpkg-query -L systemd >/dev/null || fail "the root has no systemd"
  if [ -n "$previous" ]; then
    cp "$previous" "$drop_out/previous.deb"
    apt_in_root install "$drop/previous.deb"
    # The previous package left enabling to the administrator.
    mkdir -p "$root$(dirname "$wants")"
    ln -s /lib/systemd/system/faxbridge.service "$root$wants"
    apt_in_root install "$drop/new.deb"
    check_installed "upgrade from $previous_version"
    list_files
    apt_in_root purge txjobq
    check_purged "purge after the upgrade"
    echo "packageroot: $previous_version installed, upgraded to $(dpkg-deb -f "$deb" Version), purged cleanly"
  fi
  apt_in_root install "$drop/new.deb"
  check_installed "fresh install"
  list_files
  apt_in_root remove txjobq
  [ -e "$root/usr/bin/txjobq" ] && fail "remove: /usr/bin/txjobq is left"
  [ -e "$root/usr/lib/systemd/system/faxbridge.service" ] && fail "remove: the unit is left"
  in_root getent passwd faxbridge >/dev/null || fail "remove: the user faxbridge is gone"
  apt_in_root purge txjobq
  check_purged "purge after remove"
  echo "packageroot: installed, removed and purged cleanly"
  rm -f "$drop_out/new.deb" "$drop_out/previous.deb" "$root/usr/sbin/policy-rc.d"
}

# The closest check where no clean root can be made: the same steps on a
# copy of this machine that only this run sees (started again below, in a
# mount namespace of its own).  The overlays' upper halves lie on a tmpfs
# of the namespace's own, outside the three trees whatever TMPDIR is.
if [ -n "${TXJOBQ_PACKAGEROOT_COPY:-}" ]; then
  layers=/mnt
  mount -t tmpfs -o mode=0700 txjobq-packageroot "$layers"
  for dir in usr etc var; do
    mkdir -p "$layers/upper/$dir" "$layers/work/$dir"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layers/upper/$dir,workdir=$layers/work/$dir" "/$dir"
  done
  root= drop=$work
  if dpkg-query -W -f='${Status}' txjobq 2>/dev/null | grep -q "install ok installed"; then apt_in_root purge txjobq; fi
  run_steps
  exit 0
fi

# The clean root, from the cache or made now.
tarball=$cache/bookworm-systemd.tar
root=$work/root drop=/tmp
mkdir "$root"
if [ ! -s "$tarball" ]; then
  if command -v debootstrap >/dev/null &&
    timeout 900 debootstrap --variant=minbase --include=systemd bookworm "$work/made" "$mirror" \
      >"$work/debootstrap.log" 2>&1; then
    tar -C "$work/made" -cf "$tarball.$$" . && mv "$tarball.$$" "$tarball"
    rm -rf --one-file-system "$work/made"
  else
    echo "packageroot: debootstrap could not make a Debian 12 root ($(tail -n 1 "$work/debootstrap.log" 2>/dev/null))"
  fi
fi
if [ -s "$tarball" ]; then
  tar -C "$root" -xf "$tarball"
  echo "packageroot: in a clean Debian 12 root ($root)"
  apt_in_root update
  run_steps
  exit 0
fi
echo "packageroot: no clean root; the steps run on a private copy of this machine"
TXJOBQ_PACKAGEROOT_COPY=1 unshare --mount --propagation private "$0" "$deb"
