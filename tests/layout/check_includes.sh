#!/usr/bin/env bash
# A library's internal/ headers are its own: any other folder that includes
# one fails this check. node_eval is the evaluation half of node_info and
# shares its compiled regex record. Includes name their library's folder, so
# a bare include of a project header is an error too.
set -euo pipefail
root=$1
status=0
while IFS= read -r line; do
  file=${line%%:*}
  lib=$(sed -n 's|.*#include "\([^/]*\)/internal/.*|\1|p' <<<"$line")
  owner=$(sed -n 's|^src/libs/\([^/]*\)/.*|\1|p' <<<"${file#"$root"/}")
  [ "$owner" = "$lib" ] && continue
  [ "$owner" = node_eval ] && [ "$lib" = node_info ] && continue
  case ${file#"$root"/} in tests/"$lib"/*|tests/node_eval/*) continue ;; esac
  echo "$line: internal header of $lib included from outside it"; status=1
done < <(grep -rn '#include ".*/internal/' "$root/src" "$root/tests" "$root/bench" --include='*.h' --include='*.cpp' --include='*.l' --include='*.y' || true)
while IFS= read -r line; do
  echo "$line: project include without its library's folder"; status=1
done < <(grep -rn '#include "[^/]*\.h"' "$root/src" --include='*.h' --include='*.cpp' --include='*.l' --include='*.y' || true)
exit $status
