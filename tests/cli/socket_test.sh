# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli over the socket cable: an outside program at the calculator's end that goes away
# in the middle of a send. Needs python3 for that program; skipped without it.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
if ! command -v python3 >/dev/null; then
    echo "skipped: no python3 for the other end of the socket"
    exit 0
fi
ti85_file a.85n A 00 80 10 00 00 00 00 00 00 00

# The other end: listens, says both lines released, and closes the socket once the PC has
# sent its first byte (its state on connecting).
cat >peer.py <<'PY'
import os, socket, sys
path = sys.argv[1]
srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
srv.bind(path)
srv.listen(1)
open(path + ".ready", "w").close()
conn, _ = srv.accept()
conn.sendall(bytes([3]))
seen = 0
while seen < 1:
    b = conn.recv(1)
    if not b:
        break
    seen += 1
conn.close()
PY
# Every command fails when the cable goes away, however far it got.
for cmd in "send a.85n" "receive" "receive-group all"; do
    rm -f "$WORK/cable" "$WORK/cable.ready"
    python3 peer.py "$WORK/cable" &
    peer=$!
    for _ in $(seq 50); do [ -e "$WORK/cable.ready" ] && break; sleep 0.1; done

    # shellcheck disable=SC2086
    run "$CLI" --cable "socket:$WORK/cable" --speed 0 --timeout 10 $cmd
    wait "$peer" || true
    expect_rc 1 "socket closed, $cmd"
    expect_err "socket:$WORK/cable" "socket closed, $cmd: the message names the cable"
    if grep -qF "did not answer" "$WORK/err"; then
        fail "socket closed, $cmd: reported as a timeout, not as the closed cable"
    fi
done
[ -z "$(ls all* 2>/dev/null)" ] || fail "socket closed: receive-group left $(ls all*)"

# A request on a real cable with the settings' model (TI-85, which answers none): the message
# says how to name the calculator that is there.
rm -f "$WORK/cable" "$WORK/cable.ready"
python3 peer.py "$WORK/cable" &
peer=$!
for _ in $(seq 50); do [ -e "$WORK/cable.ready" ] && break; sleep 0.1; done
run "$CLI" --cable "socket:$WORK/cable" --settings /dev/null --timeout 10 ls
kill "$peer" 2>/dev/null || true
wait "$peer" 2>/dev/null || true
expect_rc 1 "ls with the settings' model"
expect_err "name yours with --model" "ls with the settings' model"

finish
