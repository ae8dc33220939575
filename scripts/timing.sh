# Sourced by the set-up scripts: `timed <phase> command...` runs the command
# and prints the phase's wall time and the CPU time its processes used.
_timing_file=$(mktemp)
trap 'rm -f "$_timing_file"' EXIT
# Writes the children's user plus system seconds to $_timing_file. `times`
# must run in this shell: in a subshell it would count only its own children.
_children_cpu() {
  times > "$_timing_file"
  awk 'NR==2 { gsub(/s/, ""); split($1, u, "m"); split($2, s, "m"); printf "%.2f", u[1]*60+u[2]+s[1]*60+s[2] }' \
    "$_timing_file" > "$_timing_file.cpu"
  mv "$_timing_file.cpu" "$_timing_file"
}
timed() {
  local phase=$1; shift
  local t0 c0 rc=0
  t0=$(date +%s.%N); _children_cpu; c0=$(cat "$_timing_file")
  "$@" || rc=$?
  _children_cpu
  awk -v p="$phase" -v t0="$t0" -v t1="$(date +%s.%N)" -v c0="$c0" -v c1="$(cat "$_timing_file")" \
    'BEGIN { printf "[time] %s: wall %.1f s, cpu %.1f s\n", p, t1 - t0, c1 - c0 }'
  return $rc
}
# `timed <phase> quiet command...`: the command's standard output is dropped
# (its errors still show); the timing line is not.
quiet() { "$@" > /dev/null; }
