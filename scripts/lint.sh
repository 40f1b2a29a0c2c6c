#!/usr/bin/env bash
# Checks the project's own files and fails on any finding: clang-format (the repo's .clang-format) over every C++
# file, shellcheck over every shell script, and clang-tidy (the repo's .clang-tidy) over every C++ file the build
# compiles, using its compile_commands.json (so the build must be done: moc and protocol headers are generated).
# clang-tidy runs in parallel and remembers each file it passed, keyed by the file as preprocessed (which holds every
# header it includes), its flags and the configuration: only what changed is checked again.
#   lint.sh [BUILD_DIR]   (default build, the dev preset's)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/compile_commands.json" ] || { echo "lint.sh: no $build/compile_commands.json: build first" >&2; exit 2; }
failed=()

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror || failed+=(clang-format)

git ls-files -z '*.sh' | xargs -0 shellcheck -x || failed+=(shellcheck)

# One entry a file (a file built into several programs is listed once for each) and only ours, not generated ones.
lint_dir=$(mktemp -d)
trap 'rm -rf "$lint_dir"' EXIT
jq --arg root "$PWD/" '[unique_by(.file)[] | select(.file | ltrimstr($root) | test("^(src|tests|bench)/"))]' \
  "$build/compile_commands.json" >"$lint_dir/compile_commands.json"
export LINT_DB=$lint_dir LINT_CACHE="$build/lint-cache"
LINT_CONFIG=$({ clang-tidy --version; cat .clang-tidy; } | sha256sum)
export LINT_CONFIG
mkdir -p "$LINT_CACHE"
tidy_one() {
  local file=$1 directory command key output
  directory=$(jq -r --arg f "$file" '.[] | select(.file == $f) | .directory' "$LINT_DB/compile_commands.json")
  command=$(jq -r --arg f "$file" '.[] | select(.file == $f) | .command | sub(" -o [^ ]+"; "") + " -E"' \
    "$LINT_DB/compile_commands.json")
  key=$({ echo "$LINT_CONFIG $command"; (cd "$directory" && eval "$command"); } | sha256sum)
  key=${key%% *}
  [ -e "$LINT_CACHE/$key" ] && return 0
  # It counts what it left out of system headers even when quiet.
  if output=$(clang-tidy -p "$LINT_DB" --quiet --warnings-as-errors='*' "$file" 2>&1); then
    touch "$LINT_CACHE/$key"
  else
    grep -v ' generated\.$' <<<"$output"
    return 1
  fi
}
export -f tidy_one
# shellcheck disable=SC2016 # the inner bash expands it
jq -r '.[].file' "$lint_dir/compile_commands.json" | xargs -P "$(nproc)" -n 1 bash -c 'tidy_one "$1"' _ ||
  failed+=(clang-tidy)

if [ ${#failed[@]} -gt 0 ]; then
  echo "lint.sh: findings of ${failed[*]} (above)" >&2
  exit 1
fi
echo "lint.sh: clang-format, shellcheck and clang-tidy find nothing"
