#!/usr/bin/env bash
# faxline.sh - a HylaFAX server and its soft modems in private namespaces,
# so that a test's fax server shares no spool, port, lock or device with
# anything else on the machine (another run of the suite, the machine's own
# server).
#
#   unshare --mount --net --pid --fork --mount-proc --kill-child faxline.sh init DIR
#       The first process of the namespaces: makes the private spool, /etc,
#       /run/lock and /dev, writes DIR/ready and then waits.  When it ends,
#       the kernel ends everything in the namespace and its mounts vanish.
#   nsenter --target PID --mount --net --pid -- faxline.sh ACTION DIR ARGS...
#       Run inside the namespace of the first process PID:
#       server [ADDRESS]        faxq and hfaxd on ADDRESS:4559 (127.0.0.1;
#                               "any": every address of the line's network)
#       modem NAME PORT PEER RINGS IDENTIFIER
#                               iaxmodem on /dev/NAME, IAX2 on UDP PORT,
#                               calling 127.0.0.1:PEER, and faxgetty on it;
#                               RINGS 0 never answers
#       scheduler               faxq alone, after "stop scheduler"
#       stop NAME               ends a daemon started above (server, or the
#                               modem NAME with its faxgetty; scheduler:
#                               faxq alone)
# Logs of the daemons are DIR/log/*.log; the spool is DIR/spool.
set -euo pipefail

action=$1
dir=$2
shift 2
spool=/var/spool/hylafax

log() { echo "faxline: $*" >&2; }

# A fresh mount point of the machine's path, bound from the private copy.
bind() { mount --bind "$1" "$2"; }

# /dev of the namespace: only the nodes the daemons use and the machine's
# pseudo-terminals, so that the modems' device links are this line's own.
private_dev() {
  local d=$dir/dev
  mkdir -p "$d"
  mount -t tmpfs -o mode=0755,nosuid tmpfs "$d"
  local node
  for node in null zero full random urandom tty; do
    touch "$d/$node"
    bind "/dev/$node" "$d/$node"
  done
  mkdir "$d/pts" "$d/shm"
  # The multiplexer of the bound instance: a bound /dev/ptmx node would look
  # for its pts/ beside the machine's /dev.
  ln -s pts/ptmx "$d/ptmx"
  bind /dev/pts "$d/pts"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$d/shm"
  ln -s /proc/self/fd "$d/fd"
  ln -s /proc/self/fd/0 "$d/stdin"
  ln -s /proc/self/fd/1 "$d/stdout"
  ln -s /proc/self/fd/2 "$d/stderr"
  mount --move "$d" /dev
}

init() {
  mkdir -p "$dir/log"
  ip link set lo up
  # The packaged spool without anything a server left in it, and the
  # machine's configuration as its etc/: Debian's faxsend binds /etc/hylafax
  # over the spool's etc/ while it runs.
  cp -a "$spool" "$dir/spool"
  local q
  for q in archive client docq doneq info log pollq recvq sendq status tmp; do
    find "$dir/spool/$q" -mindepth 1 -delete
  done
  rm -f "$dir/spool"/FIFO*
  cp -a /etc/hylafax/. "$dir/spool/etc/"
  rm -f "$dir/spool/etc"/config.*
  # A root-run faxsend would make these 0600, and a receiving faxgetty
  # (uucp) then gets no session number.
  for q in log recvq; do
    install -o uucp -g uucp -m 0660 /dev/null "$dir/spool/$q/seqf"
  done
  mkdir -p "$dir/iaxmodem" "$dir/iaxmodem-log" "$dir/lock"
  # faxgetty runs as uucp and makes its LCK.. file here.
  chmod 1777 "$dir/lock"
  bind "$dir/spool" "$spool"
  bind "$dir/spool/etc" /etc/hylafax
  mkdir -p /etc/iaxmodem /var/log/iaxmodem 2>/dev/null || true
  bind "$dir/iaxmodem" /etc/iaxmodem
  bind "$dir/iaxmodem-log" /var/log/iaxmodem
  bind "$dir/lock" /run/lock
  private_dev
  touch "$dir/ready"
  # The first process of a pid namespace adopts the daemons: it reaps them
  # and otherwise waits to be ended.
  trap 'exit 0' TERM INT
  while :; do
    sleep 1 &
    wait $! || true
  done
}

# A daemon in the spool, its output in DIR/log/NAME.log, its pid in
# DIR/NAME.pid (a pid of the namespace).
daemon() {
  local name=$1
  shift
  (cd "$spool" && exec setsid stdbuf -oL -eL "$@" </dev/null >>"$dir/log/$name.log" 2>&1) &
  echo $! >"$dir/$name.pid"
}

# Waits for a file, at most 30 s.
wait_for() {
  local i
  for ((i = 0; i < 300; i++)); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  log "$1 did not appear"
  return 1
}

server() {
  local listen=${1:-127.0.0.1}
  daemon faxq /usr/sbin/faxq -D
  wait_for "$spool/FIFO" || { cat "$dir/log/faxq.log" >&2; exit 1; }
  if [ "$listen" = any ]; then
    daemon hfaxd /usr/sbin/hfaxd -d -i 4559
  else
    daemon hfaxd /usr/sbin/hfaxd -d -l "$listen" -i 4559
  fi
}

# faxq alone again, after "stop scheduler" (hfaxd goes on meanwhile).
scheduler() {
  daemon faxq /usr/sbin/faxq -D
}

modem() {
  local name=$1 port=$2 peer=$3 rings=$4 identifier=$5
  cat >"/etc/iaxmodem/$name" <<EOF
device /dev/$name
owner uucp:uucp
mode 660
port $port
refresh 0
server 127.0.0.1:$peer
peername iaxmodem
secret none
cidname $identifier
cidnumber 4711
codec slinear
EOF
  {
    printf '%s\n' "CountryCode: 49" "AreaCode: 221" "FAXNumber: +49.221.4711" "LongDistancePrefix: 0" \
      "InternationalPrefix: 00" "DialStringRules: etc/dialrules" "ServerTracing: 1" "SessionTracing: 0xFFF" \
      "RingsBeforeAnswer: $rings" "LocalIdentifier: $identifier"
    cat "$spool/config/iaxmodem"
  } >"/etc/hylafax/config.$name"
  daemon "iaxmodem-$name" /usr/bin/iaxmodem "$name"
  wait_for "/dev/$name" || { cat "$dir/log/iaxmodem-$name.log" >&2; exit 1; }
  daemon "faxgetty-$name" /usr/sbin/faxgetty "$name"
}

# Ends a daemon and what it started by their pids, then waits for them.
stop_pid() {
  local file=$dir/$1.pid pid
  [ -e "$file" ] || return 0
  pid=$(cat "$file")
  rm -f "$file"
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  local i
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    # A zombie is ended; the first process reaps it.
    [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ] && return 0
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
}

stop() {
  case $1 in
    server) stop_pid hfaxd; stop_pid faxq ;;
    scheduler) stop_pid faxq ;;
    # faxgetty first: iaxmodem does not end while a fax server holds it.
    *) stop_pid "faxgetty-$1"; stop_pid "iaxmodem-$1"; rm -f "/dev/$1" "$spool/FIFO.$1" "$spool/status/$1" ;;
  esac
}

case $action in
  init | server | scheduler | modem | stop) "$action" "$@" ;;
  *) log "unknown action $action"; exit 2 ;;
esac
