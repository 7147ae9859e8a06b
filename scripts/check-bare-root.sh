#!/usr/bin/env bash
# Proves the README's two commands on a bare Debian root: builds one with
# debootstrap (minbase), then for each command unpacks a fresh copy, copies
# the working tree in and runs the command there, with /proc, /sys and /dev
# mounted. Prints each command's result and time; exits 0 only when both pass.
#
#   scripts/check-bare-root.sh [--suite bookworm] [--mirror URL] [--keep DIR]
#
# Run it after changing the set-up or adding a dependency. It downloads a
# whole toolchain, so it is not part of CI. Root only.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$(pwd)

suite=bookworm
mirror=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) suite=${2:?--suite needs a name}; shift 2 ;;
    --mirror) mirror=${2:?--mirror needs a URL}; shift 2 ;;
    --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "check-bare-root: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "check-bare-root: must run as root (debootstrap, chroot and mounts need it)" >&2
  exit 2
fi

# The host's own Debian mirror, unless one is given.
if [ -z "$mirror" ]; then
  mirror=$(grep -hoE '^(URIs:|deb) +https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list.d/*.sources \
             /etc/apt/sources.list 2>/dev/null | head -n 1 | awk '{print $2}' || true)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
fi

if ! command -v debootstrap >/dev/null 2>&1; then
  echo "check-bare-root: installing debootstrap" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

work=${keep:-$(mktemp -d /var/tmp/nerifon-bare-root.XXXXXX)}
mkdir -p "$work"
root=""
mounted=()

unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[$i]}" 2>/dev/null || true
  done
  mounted=()
}

cleanup() {
  unmount_all
  [ -n "$keep" ] || rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_into() {
  local r=$1
  mount -t proc proc "$r/proc" && mounted+=("$r/proc")
  mount --rbind /sys "$r/sys" && mount --make-rslave "$r/sys" && mounted+=("$r/sys")
  mount --rbind /dev "$r/dev" && mount --make-rslave "$r/dev" && mounted+=("$r/dev")
}

seconds_since() { echo $(( $(date +%s) - $1 )); }

echo "check-bare-root: debootstrap --variant=minbase $suite from $mirror"
start=$(date +%s)
base="$work/base"
rm -rf --one-file-system "$base"
debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  echo "check-bare-root: debootstrap failed; its log:" >&2
  tail -n 20 "$work/debootstrap.log" >&2
  exit 1
}
tar -C "$base" -cf "$work/base.tar" .
rm -rf --one-file-system "$base"
echo "check-bare-root: bare root ready in $(seconds_since "$start") s"

# The working tree as a clean clone would hold it, plus uncommitted changes.
copy_tree() {
  local dest=$1
  mkdir -p "$dest"
  (cd "$tree" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
    tar -C "$tree" -cf - --null --no-recursion -T - | tar -C "$dest" -xf -
}

run_in_fresh_root() {
  local name=$1
  shift
  root="$work/$name"
  rm -rf --one-file-system "$root"
  mkdir -p "$root"
  tar -C "$root" -xf "$work/base.tar"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  copy_tree "$root/root/nerifon"
  mount_into "$root"
  local t0 rc
  t0=$(date +%s)
  set +e
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 /bin/bash -c 'cd /root/nerifon && "$@"' bash "$@" >"$work/$name.log" 2>&1
  rc=$?
  set -e
  unmount_all
  local took
  took=$(seconds_since "$t0")
  if [ $rc -eq 0 ]; then
    echo "check-bare-root: $* passed in $took s"
  else
    echo "check-bare-root: $* FAILED (exit $rc) after $took s; the end of its output:"
    tail -n 30 "$work/$name.log"
  fi
  [ -n "$keep" ] || rm -rf --one-file-system "$root"
  return $rc
}

status=0
run_in_fresh_root main-job scripts/run.sh || status=1
run_in_fresh_root tests scripts/test.sh || status=1
[ -n "$keep" ] && echo "check-bare-root: roots and logs kept in $work"
exit $status
