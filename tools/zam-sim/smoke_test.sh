#!/usr/bin/env bash
# Starts zam-sim on a loopback port with the printer recording, checks a get,
# a set, a walk and a bulk walk with net-snmp's command-line tools, asks the
# simulated card (--card) for its name, and stops it by pid; then one that
# drops every request, with its faults switched off and on again by SIGUSR1.
# Exits 0 (skipped) when the tools are not installed.
set -euo pipefail
SIM="$1"
REC="$2"
command -v snmpget >/dev/null || { echo "snmpget not installed: skipped"; exit 0; }
DIR=$(mktemp -d)
trap 'for p in pid pid2; do kill "$(cat "$DIR/$p" 2>/dev/null)" 2>/dev/null || true; done; rm -rf "$DIR"' EXIT
"$SIM" --port 0 --card --card-port 0 --diag-port 0 --pid-file "$DIR/pid" "$REC" > "$DIR/out" &
for _ in $(seq 50); do grep -q '^card 0:' "$DIR/out" 2>/dev/null && break; sleep 0.1; done
PORT=$(sed -n 's/^device 0: 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$DIR/out")
[ -n "$PORT" ] || { echo "zam-sim did not start"; exit 1; }
A="127.0.0.1:$PORT"
snmpget -v1 -c public -On -t 1 -r 1 "$A" .1.3.6.1.2.1.25.3.5.1.1.1 | grep -q 'INTEGER: 3'
snmpset -v2c -c private -On -t 1 -r 1 "$A" .1.3.6.1.2.1.1.5.0 s smoke | grep -q '"smoke"'
snmpget -v2c -c public -On -t 1 -r 1 "$A" .1.3.6.1.2.1.1.5.0 | grep -q '"smoke"'
test "$(snmpwalk -v2c -c public -On -t 1 -r 1 "$A" .1.3.6.1.2.1.43.11 | wc -l)" -eq 16
# The same rows by get-bulk, as most v2c tools walk.
test "$(snmpbulkwalk -v2c -c public -On -t 1 -r 1 "$A" .1.3.6.1.2.1.43.11 | wc -l)" -eq 16
# A wrong community is not answered.
if snmpget -v1 -c wrong -On -t 0.3 -r 0 "$A" .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; then
  echo "zam-sim answered a wrong community"
  exit 1
fi
# The card answers command 7 with 30 bytes: 7, then its name.
RCFG=$(sed -n 's/^card 0: 127\.0\.0\.1 rcfg \([0-9]*\) .*/\1/p' "$DIR/out")
[ -n "$RCFG" ] || { echo "zam-sim served no card"; exit 1; }
REPLY=$(timeout 3 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"; printf "\x07" >&3; head -c 30 <&3 | od -An -tx1' _ "$RCFG")
echo "$REPLY" | tr -d ' \n' | grep -q '^075a432d43415244' || { echo "card reply: $REPLY"; exit 1; }
kill "$(cat "$DIR/pid")"
wait
# SIGUSR1 switches the fault options off, and the next one on again.
"$SIM" --port 0 --drop-every 1 --pid-file "$DIR/pid2" "$REC" > "$DIR/out2" &
for _ in $(seq 50); do grep -q '^device 0:' "$DIR/out2" 2>/dev/null && break; sleep 0.1; done
PORT=$(sed -n 's/^device 0: 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$DIR/out2")
A="127.0.0.1:$PORT"
answers() { snmpget -v1 -c public -On -t 0.3 -r 0 "$A" .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; }
if answers; then echo "zam-sim answered with every request dropped"; exit 1; fi
kill -USR1 "$(cat "$DIR/pid2")"; sleep 0.2
answers || { echo "zam-sim dropped requests after its faults were switched off"; exit 1; }
kill -USR1 "$(cat "$DIR/pid2")"; sleep 0.2
if answers; then echo "zam-sim answered after its faults were switched on again"; exit 1; fi
kill "$(cat "$DIR/pid2")"
wait
echo "zam-sim smoke test passed"
