#!/bin/sh
# Callers over SSH with contrib/ssh: a throwaway sshd of this test's own on
# 127.0.0.1 (its own host key and configuration, the contrib drop-in in it
# as in Debian's sshd_config, not the machine's sshd), a throwaway account
# set up as docs/ssh.md says, and real ssh, sftp logins with a key:
# - ssh -tt shows the main menu, '4' leaves, the farewell stays at least a
#   second, the connection closes, status 0; without the key no login; then
#   open to everyone, without key or password;
# - the character set by terminal type (CP437 for ansi-bbs), by the answer
#   to the question Tarifex asks the terminal (UTF-8 for an xterm that
#   answers column 2, CP437 for one set to CP437 that answers column 3,
#   as PuTTY does), and by the caller's word (utf8);
# - a 60x20 window is told so, as a telnet caller's is;
# - a shell command, a login without a terminal, port forwarding (local,
#   remote, stdio) and sftp are refused.
# Needs root (sshd switches to the account); skips with 77 without it.
# Usage: ssh-login.sh TARIFEX
set -eu
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source=$(cd "$(dirname "$0")/../.." && pwd)
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
skip() { printf 'SKIP: %s\n' "$*" >&2; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "sshd must run as root to switch to the Tarifex account (run the test as root)"
sshd=/usr/sbin/sshd
[ -x "$sshd" ] || fail "no $sshd: tools/setup --test installs openssh-server"
command -v ssh >/dev/null && command -v sftp >/dev/null && command -v ssh-keygen >/dev/null ||
    fail "no ssh, sftp or ssh-keygen: tools/setup --test installs openssh-client"
command -v useradd >/dev/null || fail "no useradd"

tmp=$(mktemp -d /tmp/tarifex-ssh.XXXXXX)
chmod 755 "$tmp"  # sshd's StrictModes: the account's home below must be safe all the way up
user=tfxssh$$
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    userdel -f "$user" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The privilege separation directory, which the machine's sshd (if any)
# shares; on systemd machines /run/sshd is made by its unit only.
[ -d /run/sshd ] || { mkdir -p /run/sshd && chmod 755 /run/sshd; } || skip "cannot make /run/sshd"

# The account as docs/ssh.md makes it: a shell for ForceCommand, no password,
# the callers' keys in a home the account cannot write to.
home=$tmp/home
mkdir -p "$home/.ssh"
useradd --system --no-create-home --home-dir "$home" --shell /bin/sh --password '*' "$user" ||
    fail "useradd $user failed"
ssh-keygen -q -t ed25519 -N '' -C caller -f "$tmp/caller" >/dev/null
cp "$tmp/caller.pub" "$home/.ssh/authorized_keys"
chmod 755 "$home" "$home/.ssh"
chmod 644 "$home/.ssh/authorized_keys"
ssh-keygen -q -t ed25519 -N '' -C host -f "$tmp/host" >/dev/null

# What the account runs, copied where it can reach it: the build may lie in
# a home of mode 0700. A wrapper script (the program under qemu-user) comes
# with the build's files it names.
mkdir "$tmp/bin"
cp "$program" "$tmp/bin/"
run=$tmp/bin/$(basename "$program")
if [ "$(head -c 2 "$program")" = '#!' ]; then
    for word in $(cat "$program"); do
        case $word in /usr/* | /bin/* | /lib/* | /etc/*) continue ;; /*) ;; *) continue ;; esac
        [ -f "$word" ] || continue
        cp "$word" "$tmp/bin/$(basename "$word").run"
        sed -i "s|$word|$tmp/bin/$(basename "$word").run|g" "$run"
    done
fi
chmod -R a+rX "$tmp/bin"
reach=$(runuser -u "$user" -- "$run" --version 2>&1 </dev/null) ||
    fail "the account $user cannot run $run: $reach"

# The wrapper where the drop-in says, and the drop-in for this account and
# this build's program; everything else in them as shipped.
cp "$source/contrib/ssh/tarifex-ssh" "$tmp/tarifex-ssh"
sed -e "s|^Match User tarifex\$|Match User $user|" \
    -e "s|ForceCommand /usr/local/bin/tarifex-ssh @TARIFEX_BINARY@|ForceCommand $tmp/tarifex-ssh $run|" \
    "$source/contrib/ssh/tarifex.conf.in" >"$tmp/tarifex.conf"
grep -q "Match User $user" "$tmp/tarifex.conf" && grep -q "ForceCommand $tmp/tarifex-ssh" "$tmp/tarifex.conf" ||
    fail "the drop-in's Match or ForceCommand line is not as docs/ssh.md says"

# Debian's layout: the drop-ins first, then the main file's global lines,
# which the drop-in's Match block must not swallow.
start_sshd() {  # PORT
    cat >"$tmp/sshd_config" <<EOF
Include $tmp/tarifex.conf
Port $1
ListenAddress 127.0.0.1
HostKey $tmp/host
PidFile $tmp/sshd.pid
AllowUsers $user
UsePAM yes
KbdInteractiveAuthentication no
PrintMotd no
Subsystem sftp /usr/lib/openssh/sftp-server
LogLevel VERBOSE
EOF
    "$sshd" -t -f "$tmp/sshd_config" || fail "sshd -t rejects the configuration"
    "$sshd" -D -e -f "$tmp/sshd_config" 2>"$tmp/sshd.log" &
    pid=$!
    tries=0
    while [ $tries -lt 100 ]; do
        grep -q 'Server listening' "$tmp/sshd.log" && return 0
        kill -0 "$pid" 2>/dev/null || { pid=; return 1; }
        sleep 0.1
        tries=$((tries + 1))
    done
    cat "$tmp/sshd.log" >&2
    fail "sshd did not listen within 10 s"
}
# A free port: the first of a few random ones that sshd can bind.
port=
for attempt in 1 2 3 4 5; do
    candidate=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000))
    if start_sshd "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { cat "$tmp/sshd.log" >&2; fail "sshd could not listen on any of 5 ports"; }

printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$tmp/host.pub")" >"$tmp/known_hosts"
# Options of a caller's ssh that reads no configuration of this machine.
set -- -F /dev/null -i "$tmp/caller" -o IdentitiesOnly=yes -o BatchMode=yes \
    -o UserKnownHostsFile="$tmp/known_hosts" -o StrictHostKeyChecking=yes -o ConnectTimeout=10

# The block character of the title bars: 0xDB in CP437, E2 96 88 in UTF-8.
has_bytes() { od -An -tx1 -v "$tmp/out" | tr -s ' \n' '  ' | grep -q " $1 "; }
ssh_options=$*

# Waits up to 20 s for text in $tmp/out.
await() {  # TEXT WHAT
    tries=0
    until grep -q "$1" "$tmp/out" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -le 200 ] || {
            exec 3>&-
            kill $client 2>/dev/null || true
            printf '%s\n' '--- ssh (the account'"'"'s terminal):' >&2
            tail -c 2000 "$tmp/out" >&2
            printf '\n%s\n' '--- ssh, standard error:' >&2
            cat "$tmp/err" >&2
            printf '%s\n' '--- sshd:' >&2
            cat "$tmp/sshd.log" >&2
            fail "$2: no '$1' within 20 s"
        }
        sleep 0.1
    done
}

# One session with ssh -tt: answers the terminal's cursor question as a
# terminal would whose cursor then stands in column ANSWER (none: -),
# waits for the main menu, sends '4', and expects the farewell to stay at
# least a second, then the connection closed with status 0 within 20 s.
# In a window of COLUMNSxROWS (through script(1), a terminal of its own)
# the small-window notice comes first and a key goes on. Output in $tmp/out.
run_session() {  # TERM ANSWER [WORD [COLUMNSxROWS]]
    term=$1
    answer=$2
    word=${3-}
    window=${4-}
    set -- $ssh_options
    rm -f "$tmp/keys" "$tmp/out"
    mkfifo "$tmp/keys"
    if [ -n "$window" ]; then
        TERM=$term script -qfec "stty cols ${window%x*} rows ${window#*x}; exec ssh $* -tt -p $port $user@127.0.0.1 $word" \
            /dev/null <"$tmp/keys" >"$tmp/out" 2>"$tmp/err" &
    else
        TERM=$term ssh "$@" -tt -p "$port" "$user@127.0.0.1" $word <"$tmp/keys" >"$tmp/out" 2>"$tmp/err" &
    fi
    client=$!
    exec 3>"$tmp/keys"
    what="TERM=$term answer=$answer $word $window"
    if [ "$answer" != - ]; then
        await "$(printf '\033\\[6n')" "$what"
        printf '\033[1;%sR' "$answer" >&3
    fi
    if [ -n "$window" ]; then
        await "Your window is $window; Tarifex needs 80x24 or more." "$what"
        printf x >&3
    fi
    await 'Leave this piece of HD-Space junk' "$what"
    printf 4 >&3
    await 'Bye , bye !' "$what"
    sleep 1
    kill -0 $client 2>/dev/null || fail "$what: the farewell was gone within a second"
    tries=0
    while kill -0 $client 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -le 200 ] || { exec 3>&-; kill $client 2>/dev/null || true; fail "$what: still connected 20 s after '4'"; }
        sleep 0.1
    done
    exec 3>&-
    status=0
    wait $client || status=$?
    [ $status -eq 0 ] || { cat "$tmp/err" >&2; fail "$what: ssh ended with status $status after '4', not 0"; }
    grep -q 'Main Menu' "$tmp/out" || fail "$what: no 'Main Menu' bar"
}

run_session ansi-bbs -
has_bytes db && ! has_bytes 'e2 96 88' || fail "TERM=ansi-bbs: the screen is not CP437"
! has_bytes '1b 5b 36 6e' || fail "TERM=ansi-bbs: the terminal was asked, though its type tells"
run_session xterm-256color 2
has_bytes 'e2 96 88' && ! has_bytes db || fail "TERM=xterm-256color answering column 2: the screen is not UTF-8"
run_session xterm 3
has_bytes db && ! has_bytes 'e2 96 88' || fail "TERM=xterm answering column 3 (set to CP437): the screen is not CP437"
run_session ansi-bbs - utf8
has_bytes 'e2 96 88' && ! has_bytes db || fail "TERM=ansi-bbs with 'utf8': the screen is not UTF-8"
run_session xterm 2 "" 60x20
has_bytes 'e2 96 88' || fail "a 60x20 window answering column 2: the screen is not UTF-8"

# Keys only, as shipped: without the caller's key, no way in.
status=0
ssh -F /dev/null -o PubkeyAuthentication=no -o BatchMode=yes -o UserKnownHostsFile="$tmp/known_hosts" \
    -o StrictHostKeyChecking=yes -p "$port" "$user@127.0.0.1" utf8 >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
[ $status -eq 255 ] && grep -q 'Permission denied' "$tmp/err" ||
    fail "a login without a key was not refused (status $status): $(cat "$tmp/err")"
echo "ssh -tt: the main menu (CP437 for ansi-bbs and for an xterm set to CP437, UTF-8 for xterm and by 'utf8'), a 60x20 window told, '4', the farewell held, the connection closed, status 0; no key, no login"

# ---- Open to everyone: the drop-in's other three lines and no password.
kill "$pid" && wait "$pid" 2>/dev/null || true
pid=
sed -i -e '/^    AuthenticationMethods publickey$/d' -e '/^    PasswordAuthentication no$/d' \
    -e 's/^    #\(AuthenticationMethods any\)$/    \1/' -e 's/^    #\(PasswordAuthentication yes\)$/    \1/' \
    -e 's/^    #\(PermitEmptyPasswords yes\)$/    \1/' "$tmp/tarifex.conf"
[ "$(grep -c '^    \(AuthenticationMethods any\|PasswordAuthentication yes\|PermitEmptyPasswords yes\)$' "$tmp/tarifex.conf")" -eq 3 ] ||
    fail "the drop-in's lines for open access are not as docs/ssh.md says"
passwd -d "$user" >/dev/null
start_sshd "$port" || { sleep 1; start_sshd "$port"; } || { cat "$tmp/sshd.log" >&2; fail "sshd did not start again on $port"; }
keyed_options=$ssh_options
ssh_options="-F /dev/null -o PubkeyAuthentication=no -o BatchMode=yes -o UserKnownHostsFile=$tmp/known_hosts -o StrictHostKeyChecking=yes -o ConnectTimeout=10"
run_session xterm 2
ssh_options=$keyed_options
echo "open to everyone: a login without key or password shows the main menu; '4' closes it"

# ---- What the account refuses, in the open set-up (the keyed one differs
# only in its three authentication lines).
set -- $ssh_options
status=0
ssh "$@" -p "$port" "$user@127.0.0.1" 'id; echo SHELL-RAN' >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
[ $status -ne 0 ] || fail "a shell command ended with status 0"
! grep -q -e SHELL-RAN -e 'uid=' "$tmp/out" || fail "a shell command ran: $(cat "$tmp/out")"
grep -q 'runs Tarifex only' "$tmp/err" || fail "a shell command got no refusal: $(cat "$tmp/err")"

status=0
ssh "$@" -T -p "$port" "$user@127.0.0.1" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
[ $status -ne 0 ] && grep -q 'needs a terminal' "$tmp/err" || fail "a login without a terminal was not refused"

# Stdio forwarding (-W) opens a direct-tcpip channel, as -L does per connection.
status=0
ssh "$@" -p "$port" -W "127.0.0.1:$port" "$user@127.0.0.1" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
[ $status -ne 0 ] || fail "stdio forwarding (-W) was allowed"
! grep -q '^SSH-' "$tmp/out" || fail "stdio forwarding reached sshd's banner"
status=0
timeout 20 ssh "$@" -p "$port" -N -o ExitOnForwardFailure=yes -R "127.0.0.1:0:127.0.0.1:$port" \
    "$user@127.0.0.1" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
[ $status -eq 255 ] && grep -qi 'forwarding failed' "$tmp/err" ||
    fail "remote forwarding (-R) was not refused (status $status): $(cat "$tmp/err")"
# A local forward: the port opens on the caller's side; a connection through
# it is refused by sshd and closed at once.
lport=$((port + 1))
[ $lport -lt 65535 ] || lport=$((port - 1))
ssh "$@" -p "$port" -N -L "127.0.0.1:$lport:127.0.0.1:$port" "$user@127.0.0.1" 2>"$tmp/lerr" </dev/null &
forward=$!
# Until the caller's ssh listens there, the connection is refused outright.
tries=0
while :; do
    status=0
    timeout 10 ssh "$@" -p "$lport" -o HostKeyAlias="[127.0.0.1]:$port" "$user@127.0.0.1" true \
        >/dev/null 2>"$tmp/err" </dev/null || status=$?
    grep -q 'Connection refused' "$tmp/err" || break
    tries=$((tries + 1))
    [ $tries -le 50 ] || fail "the local forward's port $lport never opened: $(cat "$tmp/lerr")"
    sleep 0.2
done
kill $forward 2>/dev/null || true
wait $forward 2>/dev/null || true
[ $status -eq 255 ] || fail "a connection through a local forward (-L) got through (status $status)"
grep -q 'prohibited\|open failed' "$tmp/lerr" || fail "sshd did not refuse the local forward: $(cat "$tmp/lerr")"

status=0
echo ls | timeout 20 sftp -F /dev/null -i "$tmp/caller" -o IdentitiesOnly=yes -o BatchMode=yes \
    -o UserKnownHostsFile="$tmp/known_hosts" -P "$port" -b - "$user@127.0.0.1" >"$tmp/out" 2>"$tmp/err" || status=$?
[ $status -ne 0 ] || fail "sftp was allowed: $(cat "$tmp/out")"
! grep -q authorized_keys "$tmp/out" || fail "sftp listed files"
echo "refused: a shell command, a login without a terminal, -W, -R and -L forwarding, sftp"
