# quenbix-cli over the socket cable: an outside program at the calculator's end that goes away
# in the middle of a send. Needs python3 for that program; skipped without it.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
if ! command -v python3 >/dev/null; then
    echo "skipped: no python3 for the other end of the socket"
    exit 0
fi
ti85_file a.85n A 00 80 10 00 00 00 00 00 00 00

# The other end: listens, says both lines released, and closes the socket at the first line
# change the PC makes: in the middle of the first bit.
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
python3 peer.py "$WORK/cable" &
peer=$!
for _ in $(seq 50); do [ -e "$WORK/cable.ready" ] && break; sleep 0.1; done

run "$CLI" --cable "socket:$WORK/cable" --speed 0 --timeout 10 send a.85n
wait "$peer" || true
expect_rc 1 "socket closed"
expect_err "socket:$WORK/cable" "socket closed: the message names the cable"
if grep -qF "did not answer" "$WORK/err"; then fail "socket closed: reported as a timeout, not as the closed cable"; fi

finish
