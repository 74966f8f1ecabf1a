# Wall time of a job's stages, sourced by the test scripts. `stage NAME` ends the stage before it,
# if any, and starts NAME; `stage_end` ends the last one. Each stage that ends prints one line,
# "== stage NAME: S s", as it ends; a job that stops in a stage prints that stage's line with
# "failed". When QZ_STAGE_LOG names a file, the lines are added to it as well, so that a script
# that runs others can list every stage at its end (scripts/test.sh).
qz_stage_name=""
qz_stage_start=0

qz_stage_line() {
  local line="== stage $qz_stage_name: $((SECONDS - qz_stage_start)) s$1"
  echo "$line"
  if [ -n "${QZ_STAGE_LOG:-}" ]; then echo "$line" >> "$QZ_STAGE_LOG"; fi
}

stage_end() {
  if [ -n "$qz_stage_name" ]; then qz_stage_line ""; fi
  qz_stage_name=""
}

stage() {
  stage_end
  qz_stage_name=$1
  qz_stage_start=$SECONDS
}

# The exit trap; a trap of its own that calls it passes the job's exit status.
qz_stage_exit() {
  local status=${1:-$?}
  if [ -n "$qz_stage_name" ]; then qz_stage_line ", failed (exit status $status)"; fi
  return "$status"
}
trap qz_stage_exit EXIT
