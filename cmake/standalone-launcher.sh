#!/bin/sh
# Starts the Standalone by its full path, so that it finds its panel host beside it.
exec "$(dirname "$(readlink -f "$0")")/../lib/orbel/Orbel" "$@"
