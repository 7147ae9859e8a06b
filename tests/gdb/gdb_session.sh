#!/usr/bin/env bash
# A gdb-multiarch session in batch mode against nerifon-sim's GDB server on
# the image, one case a run: gdb_session.sh SIM ELF GDB CASE OUTDIR.
# Exit 77 (skipped) when the chip build has not made the image.
set -uo pipefail
sim=$1 elf=$2 gdb=$3 case=$4 out=$5
[ -f "$elf" ] || { echo "no $elf: build the lpc1768 preset first"; exit 77; }
rm -rf "$out" && mkdir -p "$out"

fail() {
  echo "FAIL ($case): $*"
  for f in "$out"/gdb*.txt "$out"/sim.err; do [ -f "$f" ] && { echo "--- $f"; tail -n 60 "$f"; }; done
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null
  exit 1
}

# Starts the simulator held at reset with a server on a free port; the port
# is read from its message. The wall-clock limit only guards a hung start.
start_sim() {
  "$sim" --image "$elf" --gdb 0 --gdb-wait --quiet "$@" >"$out/sim.out" 2>"$out/sim.err" &
  sim_pid=$!
  port=""
  for _ in $(seq 600); do
    port=$(sed -n 's/.*gdb: listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out/sim.err")
    [ -n "$port" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the simulator never listened"
}

# gdb -batch with the commands given as -ex arguments; its output in FILE.
run_gdb() {
  local file=$1 target=$2
  shift 2
  local args=()
  for c in "$@"; do args+=(-ex "$c"); done
  timeout 300 "$gdb" -batch -nx "$elf" -ex "set pagination off" -ex "set confirm off" \
    -ex "target $target 127.0.0.1:$port" "${args[@]}" >"$file" 2>&1
  # gdb names the address when it cannot reach it; the held simulator would wait on.
  if grep -q "^127\.0\.0\.1:$port: " "$file"; then fail "gdb did not reach the server"; fi
}

wait_sim() {
  wait "$sim_pid"
  sim_status=$?
  sim_pid=""
}

expect() {  # expect FILE ERE what
  grep -Eq -- "$2" "$1" || fail "$3 (no match for /$2/ in $(basename "$1"))"
}

# The virtual time in ns of the Nth "monitor time" answer of a gdb output.
monitor_ns() {
  sed -n 's/^virtual time [0-9.]* s (\([0-9]*\) ns)$/\1/p' "$1" | sed -n "${2:-1}p"
}

# The fields of a JSON summary that a debugger must not change.
image_figures() {
  grep -E '^ *"(virtual_time_ns|instructions|cycles|sleep_cycles|samples|readings_queued|upload_cycles|readings_uploaded|relay_requests)":' "$1"
  sed -n '/"exceptions_taken"/,/}/p' "$1"
}

case $case in
break_at_open)
  # The first upload cycle's open: the backtrace reaches the upload task, the
  # time is that of the first cycle, the kernel's tick and the clock read.
  start_sim --duration 40s --relay-log "$out/relay.jsonl"
  run_gdb "$out/gdb.txt" remote "break quelionOpen" "continue" "bt" "monitor time" \
    "print 'tasks.cpp'::xTickCount" "print SystemCoreClock" "info registers msp psp primask basepri control" "detach"
  wait_sim
  [ "$sim_status" -eq 0 ] || fail "the simulator ended with status $sim_status after the detach"
  expect "$out/gdb.txt" '^Breakpoint 1, quelionOpen \(\)' "no stop at quelionOpen"
  expect "$out/gdb.txt" '^#1 .* in vRunSendDataSensors \(' "the backtrace does not reach vRunSendDataSensors"
  expect "$out/gdb.txt" '^\$2 = 100000000$' "SystemCoreClock is not 100 MHz"
  for r in msp psp primask basepri control; do expect "$out/gdb.txt" "^$r +0x" "no register $r"; done
  t=$(monitor_ns "$out/gdb.txt")
  [ -n "$t" ] || fail "no virtual time from monitor time"
  first_request=$(sed -n '1s/^{"t_ns":\([0-9]*\),.*/\1/p' "$out/relay.jsonl")
  [ -n "$first_request" ] || fail "the relay answered nothing in 40 s"
  # The first cycle: before the relay's first request, within the first sampling period.
  [ "$t" -lt "$first_request" ] && [ "$t" -lt 60000000000 ] || fail "stopped at $t ns, not in the first cycle (first request $first_request ns)"
  ticks=$(sed -n 's/^\$1 = \([0-9]*\)$/\1/p' "$out/gdb.txt")
  tick_ns=990000
  # The scheduler starts within the first second; the tick is 0.99 ms.
  [ -n "$ticks" ] && [ "$ticks" -le $((t / tick_ns)) ] && [ "$ticks" -ge $(((t - 1000000000) / tick_ns)) ] ||
    fail "xTickCount ${ticks:-missing} does not fit the virtual time $t ns"
  ;;
watch_queue)
  # A write watchpoint on the reading queue's first slot stops in the
  # sampling task's send.
  start_sim --duration 5s
  run_gdb "$out/gdb.txt" remote "break vRunReadSensors" "continue" \
    "watch -l *(float*)((xQUEUE*)xQueueCola)->pcHead" "continue" "bt" "detach"
  wait_sim
  [ "$sim_status" -eq 0 ] || fail "the simulator ended with status $sim_status"
  expect "$out/gdb.txt" '^Hardware watchpoint 2: -location' "the watchpoint was not set"
  expect "$out/gdb.txt" '^New value = ' "the watchpoint did not trigger"
  expect "$out/gdb.txt" '^#[0-9]+ .* in xQueueGenericSend \(' "the stop is not in the queue's send"
  expect "$out/gdb.txt" '^#[0-9]+ .* in vRunReadSensors \(' "the send is not the sampling task's"
  ;;
step_line)
  # On an extended-remote connection: next steps over the upload task's
  # open call to the following line, virtual time passing; stepi moves the PC.
  src=$(cd "$(dirname "$0")/../.." && pwd)
  open_line=$(grep -n 'quelionOpen();' "$src/app/upload_task.cpp" | cut -d: -f1)
  [ -n "$open_line" ] || fail "no quelionOpen call in app/upload_task.cpp"
  start_sim --duration 40s
  run_gdb "$out/gdb.txt" extended-remote "break upload_task.cpp:$open_line" "continue" "monitor time" "next" \
    "monitor time" "print \$pc" "stepi" "print \$pc" "detach"
  wait_sim
  [ "$sim_status" -eq 0 ] || fail "the simulator ended with status $sim_status"
  expect "$out/gdb.txt" "^$open_line[[:space:]]+quelionOpen" "no stop at the open's line"
  expect "$out/gdb.txt" "^$((open_line + 1))[[:space:]]+quelionSendDatof" "next did not stop at the line after"
  before=$(monitor_ns "$out/gdb.txt" 1)
  after=$(monitor_ns "$out/gdb.txt" 2)
  [ -n "$before" ] && [ -n "$after" ] && [ "$after" -gt "$before" ] || fail "no virtual time passed over the open ($before, $after)"
  pcs=$(sed -n 's/^\$[0-9]* = (void (\*)(void)) \(0x[0-9a-f]*\).*/\1/p' "$out/gdb.txt" | sort -u | wc -l)
  [ "$pcs" -eq 2 ] || fail "stepi did not move the PC"
  ;;
reset_load)
  # monitor reset halt holds the core at the reset vector (gdb keeps the
  # registers it read until told to read them again); load writes the image
  # into flash again; the run goes on to the sampling task.
  start_sim --duration 5s
  run_gdb "$out/gdb.txt" remote "break vRunReadSensors" "continue" "monitor reset halt" \
    "maintenance flush register-cache" "print \$pc" \
    "load" "compare-sections" "continue" "bt 1" "monitor reset" "detach"
  wait_sim
  [ "$sim_status" -eq 0 ] || fail "the simulator ended with status $sim_status"
  expect "$out/gdb.txt" '^the core is reset and held at the reset vector' "no reset halt"
  expect "$out/gdb.txt" '^\$1 = .*<ResetISR' "the PC is not at the reset handler after the reset"
  expect "$out/gdb.txt" '^Transfer rate' "load did not write"
  if grep -q 'MIS-MATCHED' "$out/gdb.txt"; then fail "flash differs from the ELF after load"; fi
  [ "$(grep -c '^Breakpoint 1, vRunReadSensors' "$out/gdb.txt")" -eq 2 ] || fail "the reset core did not reach the sampling task again"
  expect "$out/gdb.txt" '^the core is reset at the reset vector' "no monitor reset"
  ;;
interrupt)
  # Ctrl-C: SIGINT to gdb while the core runs makes it send the interrupt
  # byte; the core stops wherever it is, and continues to a breakpoint.
  start_sim --duration 1h
  # gdb in the background, as itself (CTest's limit guards it), to take the
  # signal once it has sent the continue (its packet log on standard error).
  "$gdb" -batch -nx "$elf" -ex "set pagination off" -ex "target remote 127.0.0.1:$port" -ex "set debug remote 1" \
    -ex "continue" -ex "set debug remote 0" -ex "monitor time" -ex "break xPortSysTickHandler" -ex "continue" \
    -ex "detach" >"$out/gdb.txt" 2>"$out/gdb.err" &
  gdb_pid=$!
  for _ in $(seq 600); do
    grep -Eq 'Sending packet: \$(c#63|vCont;c)' "$out/gdb.err" 2>/dev/null && break
    sleep 0.1
  done
  kill -INT "$gdb_pid"
  wait "$gdb_pid"
  kill -TERM "$sim_pid" 2>/dev/null
  wait_sim
  expect "$out/gdb.txt" 'received signal SIGINT' "the interrupt did not stop the core"
  # The target's output goes to gdb's standard error here.
  [ -n "$(monitor_ns <(cat "$out/gdb.txt" "$out/gdb.err"))" ] || fail "no virtual time after the interrupt"
  expect "$out/gdb.txt" '^Breakpoint 1, .*xPortSysTickHandler' "the core did not continue to the breakpoint"
  ;;
kill)
  # kill ends the run with its summary.
  start_sim --duration 1h
  run_gdb "$out/gdb.txt" remote "break vRunReadSensors" "continue" "kill"
  wait_sim
  [ "$sim_status" -eq 0 ] || fail "a killed run ended with status $sim_status"
  expect "$out/sim.err" 'the run ended at .*: the debugger \(kill\)' "no message of the kill"
  expect "$out/sim.out" 'stopped by the debugger \(kill\)' "the summary does not tell the kill"
  ;;
wire_log_unchanged)
  # Breakpoints (one where the core's own hooks watch the kernel's queue
  # trace point), steps (over an IT block too), a watchpoint and stops in an
  # interrupt handler change nothing the world sees, nor what the core did.
  "$sim" --image "$elf" --quiet --duration 45s --wire-log "$out/plain.csv" --relay-log "$out/plain.jsonl" \
    --summary-json "$out/plain.json" >/dev/null 2>"$out/plain.err" || fail "the run without a debugger failed"
  start_sim --duration 45s --wire-log "$out/debugged.csv" --relay-log "$out/debugged.jsonl" --summary-json "$out/debugged.json"
  run_gdb "$out/gdb.txt" remote "break vRunReadSensors" "continue" \
    "watch -l *(float*)((xQUEUE*)xQueueCola)->pcHead" "continue" "delete" \
    "break vPortTraceQueue" "continue" "continue" "stepi" "delete" \
    "break '(anonymous namespace)::prvAddTaskToReadyQueue'" "continue" "stepi 8" "delete" \
    "break UART0_IRQHandler" "continue" "stepi" "stepi" "next" "continue" "delete" \
    "break quelionOpen" "continue" "stepi" "stepi" "stepi" "finish" "delete" \
    "break quelionSendDatof" "continue" "next" "next" "delete" "detach"
  wait_sim
  [ "$sim_status" -eq 0 ] || fail "the simulator ended with status $sim_status"
  expect "$out/gdb.txt" '^Breakpoint [0-9]+, quelionOpen' "no stop at quelionOpen"
  expect "$out/gdb.txt" '^Breakpoint [0-9]+, quelionSendDatof' "no stop at quelionSendDatof"
  [ -s "$out/plain.csv" ] || fail "the wire log is empty"
  cmp "$out/plain.csv" "$out/debugged.csv" || fail "the wire logs differ"
  cmp "$out/plain.jsonl" "$out/debugged.jsonl" || fail "the relay logs differ"
  diff <(image_figures "$out/plain.json") <(image_figures "$out/debugged.json") || fail "the core's figures differ"
  ;;
*)
  echo "unknown case $case"
  exit 2
  ;;
esac
echo "ok ($case)"
