# Finding the plug-in's panel on an X screen; sourced by the GUI smoke tests.

# The panel is the child window of the editor's size (1420 x 860) inside the window titled $1;
# prints its on-screen part as "WxH+X+Y", nothing while it is not there.
panel_area() {
  local title=$1 position x y screen_width screen_height
  read -r screen_width screen_height < <(xwininfo -root | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h }')
  position=$(xwininfo -root -tree | awk -v title="\"$title\"" 'index($0, title) { inside = 1; next } inside && / 1420x860[+-]/ { print $NF; exit }')
  [ -n "$position" ] || return 0
  x=$(sed -E 's/^\+(-?[0-9]+)\+(-?[0-9]+)$/\1/' <<<"$position")
  y=$(sed -E 's/^\+(-?[0-9]+)\+(-?[0-9]+)$/\2/' <<<"$position")
  local left=$((x > 0 ? x : 0)) top=$((y > 0 ? y : 0))
  local right=$((x + 1420 < screen_width ? x + 1420 : screen_width))
  local bottom=$((y + 860 < screen_height ? y + 860 : screen_height))
  if ((right > left && bottom > top)); then
    echo "$((right - left))x$((bottom - top))+$left+$top"
  fi
}

# The window titled $1 on the screen as "WxH+X+Y"; the native message that stands in for the
# panel is drawn into the editor itself, with no window of its own.
window_area() {
  xwininfo -root -tree | awk -v title="\"$1\":" 'index($0, title) { split($(NF - 1), g, /[x+]/); printf "%dx%d+%d+%d\n", g[1], g[2], (g[3] > 0 ? g[3] : 0), (g[4] > 0 ? g[4] : 0); exit }'
}

# How many distinct colours the area $2 of the screenshot $1 holds: one for a blank view, tens
# of thousands for the drawn panel (gradients, canvas, antialiased text).
area_colours() {
  identify -format '%k' "${1}[$2]" 2>/dev/null || echo 0
}

# How many pixels of the area $2 of the screenshot $1 show the native message's heading colour
# (shown when the panel's web view cannot run).
heading_pixels() {
  convert "${1}[$2]" -fuzz 8% -fill white -opaque "#d9b45a" -fill black +opaque white \
    -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}
