#!/usr/bin/env bash
# The libraries of src/ in layer order, lowest first. A file may include the headers of its own
# layer and of the layers below it, never of one above: each library links only what sits below.
# Prints every include that points upwards and exits 1 when there is one.
# --dot prints the folders' include graph (Graphviz) instead, one arrow per pair of layers.
set -euo pipefail
cd "$(dirname "$0")/.."

LAYERS=(_conn _UECP common config scheduler status data station daemon dialogs ui app)

# The message box and balloon layer sits in app's folder but below the views that use it.
layer_of() {
    case "$1" in
    app/GuiDialogs* | app/GuiBalloon*) echo dialogs ;;
    *) echo "${1%%/*}" ;;
    esac
}

declare -A RANK
for i in "${!LAYERS[@]}"; do RANK[${LAYERS[$i]}]=$i; done

declare -A EDGES
bad=0
while IFS= read -r hit; do
    file=${hit%%:*}
    inc=${hit#*\"}
    inc=${inc%%\"*}
    [[ $inc == */* ]] || continue
    from=$(layer_of "${file#src/}")
    to=$(layer_of "$inc")
    if [ -z "${RANK[$from]+x}" ] || [ -z "${RANK[$to]+x}" ]; then
        echo "$file includes $inc: no layer is declared for '$from' or '$to'"
        bad=1
        continue
    fi
    [ "$from" = "$to" ] || EDGES["$from -> $to"]=1
    if [ "${RANK[$to]}" -gt "${RANK[$from]}" ]; then
        echo "$file includes $inc: $to is above $from"
        bad=1
    fi
done < <(grep -rH --include='*.cpp' --include='*.h' '^#include "' src)

if [ "${1:-}" = --dot ]; then
    echo "digraph src {"
    for e in "${!EDGES[@]}"; do echo "    \"${e% -> *}\" -> \"${e#* -> }\";"; done | sort
    echo "}"
    exit 0
fi
exit $bad
