#!/bin/bash
# From QJUpdate's "restart" to the new main window shown, against a cold
# start of the same version to its main window, interleaved, in one run.
# Each round: the installed version starts cold (timed), the local test
# server offers the next version, the update is accepted, and the time from
# QJUpdate's "restart" line to the next version's window is taken; that
# version's cold start comes in the next round. Prints min/median/max of
# restart / cold.
#
#   cmake --build build --target medium
#   bash bench/update_restart/run.sh [build folder] [rounds]
# (runs itself under xvfb-run when there is no display; needs xdotool)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$rounds"
fi
version=$(sed -n 's/^"\(.*\)"$/\1/p' "$build"/kzrqj-setup-*/inst.json | head -1)
medium=$build/kzrqj-setup-$version
work=$build/bench-update-restart
rm -rf "$work"; mkdir -p "$work/home" "$work/runtime" "$work/srv/root"; chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
"$medium/system/setup" > /dev/null

mkfifo "$work/srv/in"
sleep 3600 > "$work/srv/in" & keep=$!
/usr/bin/python3 "$here/../../tests/support/http_test_server.py" --root "$work/srv/root" --certs "$work/srv/certs" \
  < "$work/srv/in" > "$work/srv/ports.txt" 2> /dev/null & server=$!
trap 'kill $server $keep 2> /dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/srv/ports.txt" ] && break; sleep 0.1; done
read -r _ _ https _ < "$work/srv/ports.txt"
/usr/bin/python3 "$here/put_settings.py" "$XDG_CONFIG_HOME/oteran/user/app/kzrqj.settings" \
  NetUpdateBaseUrl "https://127.0.0.1:$https/upd/" NetCaFile "$work/srv/certs/good.pem"

now() { date +%s.%N; }
window() { xdotool search --onlyvisible --classname kzrqj getwindowpid 2> /dev/null | head -1; }
wait_window() { until [ -n "$(window)" ]; do sleep 0.005; done; }
first=${version%%.*}
declare -a cold restart
for ((k = 1; k <= rounds + 1; k++)); do
  next="$((first + k)).${version#*.}"
  /usr/bin/python3 "$here/make_package.py" "$build/kzrqj-$version.tar.gz" "$work/srv/root" "$version" "$next" > /dev/null
  t0=$(now); "$HOME/.local/bin/kzrqj" > "$work/main$k.out" 2>&1 &
  wait_window; cold[$k]=$(echo "$(now) - $t0" | bc)
  [ "$k" -gt "$rounds" ] && { kill "$(window)"; break; }
  sleep 3; xdotool key Return
  until grep -q '^restart' "$work/main$k.out" 2> /dev/null; do sleep 0.005; done; t2=$(now)
  wait_window; restart[$k]=$(echo "$(now) - $t2" | bc)
  echo "round $k: cold ${cold[$k]} s, restart into $next ${restart[$k]} s"
  sleep 2; kill "$(window)"; sleep 1.5
done
ratios=""
for ((k = 1; k <= rounds; k++)); do ratios="$ratios $(echo "${restart[$k]} / ${cold[$((k + 1))]}" | bc -l)"; done
/usr/bin/python3 -c "import statistics,sys; r=sorted(float(x) for x in sys.argv[1:]); print('restart / cold start of the same version: min %.2f median %.2f max %.2f' % (r[0], statistics.median(r), r[-1]))" $ratios
