#!/usr/bin/env bash
# render-bench.sh: the renderer beside Ghostscript's PCL XL device.
#
#   tools/p7410-bench/render-bench.sh --machine DIR [--build DIR] [--runs N]
#
# One page of content (text in three faces, lines, rectangles, curves and the
# demo picture) is written twice: as a page script that the print host
# (kzprint) prints on the P7410 queue of the machine DIR, and as PostScript
# that Ghostscript's pxlmono device turns into PCL XL. Both are printed with
# 1 and with 20 pages, on the same cores, one after the other; the table gives
# the whole process's time, the time and bytes per page and the ratios
# (ours / Ghostscript's), and what each page after the first costs. Needs `gs` (Debian's ghostscript), `convert` (the
# picture as PPM) and python3 (its pixels in the PostScript).
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$here/build"
machine=""
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --machine) machine="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "render-bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$machine" ] && [ -d "$machine" ] || { echo "render-bench: --machine DIR names a machine with the P7410 queue" >&2; exit 2; }
kzprint="$build/bin/kzprint"
[ -x "$kzprint" ] || { echo "render-bench: no $kzprint (build the kzprint target)" >&2; exit 2; }
command -v gs >/dev/null || { echo "render-bench: no gs (apt-get install ghostscript)" >&2; exit 2; }
command -v convert >/dev/null || { echo "render-bench: no convert (ImageMagick)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
logo="$here/data/demo/p7410-logo.png"
cp "$logo" "$work/p7410-logo.png"

# The picture's pixels (8-bit RGB, from its PPM form) for PostScript.
convert "$logo" ppm:- >"$work/logo.ppm"
read -r pw ph < <(python3 - "$work/logo.ppm" "$work/logo.hex" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
fields, at = [], 0
while len(fields) < 4:  # P6, width, height, maximum, with comments skipped
    while data[at:at + 1].isspace(): at += 1
    if data[at:at + 1] == b'#':
        at = data.index(b'\n', at)
        continue
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
pixels = data[at + 1:]
text = pixels.hex()
open(sys.argv[2], 'w').write('\n'.join(text[i:i + 78] for i in range(0, len(text), 78)) + '\n')
print(int(fields[1]), int(fields[2]))
PY
)

page_script() {  # the page of the script, $1 times
  echo 'document "bench"'
  for _ in $(seq "$1"); do
    cat <<'EOF'
page
font "Arial" 28 bold
text 20 32 "Quorvel P7410"
font "Times New Roman" 12
text 20 60 "This page is drawn by an application through the graphics engine. The"
text 20 66 "rendering plug-in turns each page into PCL XL behind a PJL job header."
font "Courier New" 11
text 20 80 "Tray 1   A4   250 sheets"
line 20 47 190 47 width 0.6
rectangle 20 90 50 35 width 0.4
rectangle 80 90 50 35 fill 20
rectangle 140 90 50 35 width 1.0 fill 60
curve 20 170 60 120 100 220 140 170 width 0.8
picture 40 215 120 80 "p7410-logo.png"
EOF
  done
}

postscript() {  # the same page in PostScript, $1 times; millimetres from the top left
  cat <<EOF
%!PS-Adobe-3.0
%%BoundingBox: 0 0 595 842
<< /PageSize [595.28 841.89] >> setpagedevice
/mm { 72 mul 25.4 div } def
/at { mm exch mm exch 297 mm exch sub } def   % x y (mm from the top left) -> user space
/logo { gsave 40 mm 297 215 80 add sub mm translate 120 mm 80 mm scale
  $pw $ph 8 [$pw 0 0 -$ph 0 $ph] currentfile /ASCIIHexDecode filter false 3 colorimage grestore } def
EOF
  for _ in $(seq "$1"); do
    cat <<'EOF'
/Helvetica-Bold findfont 28 scalefont setfont 20 32 at moveto (Quorvel P7410) show
/Times-Roman findfont 12 scalefont setfont
20 60 at moveto (This page is drawn by an application through the graphics engine. The) show
20 66 at moveto (rendering plug-in turns each page into PCL XL behind a PJL job header.) show
/Courier findfont 11 scalefont setfont 20 80 at moveto (Tray 1   A4   250 sheets) show
0.6 mm setlinewidth 20 47 at moveto 190 47 at lineto stroke
0.4 mm setlinewidth 20 90 at moveto 50 mm 0 rlineto 0 -35 mm rlineto -50 mm 0 rlineto closepath stroke
gsave 0.8 setgray 80 90 at moveto 50 mm 0 rlineto 0 -35 mm rlineto -50 mm 0 rlineto closepath fill grestore
gsave 0.4 setgray 140 90 at moveto 50 mm 0 rlineto 0 -35 mm rlineto -50 mm 0 rlineto closepath fill grestore
1.0 mm setlinewidth 140 90 at moveto 50 mm 0 rlineto 0 -35 mm rlineto -50 mm 0 rlineto closepath stroke
0.8 mm setlinewidth 20 170 at moveto 60 120 at 100 220 at 140 170 at curveto stroke
logo
EOF
    cat "$work/logo.hex"
    echo '>'
    echo 'showpage'
  done
}

# Seconds of the fastest of $runs runs of a command.
fastest() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-1e9}" | awk '{d = $2 - $1; print (d < $3 ? d : $3)}')
  done
  echo "$best"
}

printf '%-6s %-12s %10s %10s %12s %10s %10s %12s %8s %8s\n' pages input "ours s" "ours ms/p" "ours B/p" "gs s" "gs ms/p" "gs B/p" "time" "bytes"
for pages in 1 20; do
  page_script "$pages" >"$work/bench-$pages.kzp"
  postscript "$pages" >"$work/bench-$pages.ps"
  ours=$(fastest env ASAN_OPTIONS=detect_leaks=0 "$kzprint" --machine "$machine" --output "$work/ours-$pages.prn" "$work/bench-$pages.kzp")
  theirs=$(fastest gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlmono -r600 -o "$work/gs-$pages.pxl" "$work/bench-$pages.ps")
  ob=$(stat -c %s "$work/ours-$pages.prn")
  gb=$(stat -c %s "$work/gs-$pages.pxl")
  eval "ours_$pages=$ours theirs_$pages=$theirs"
  echo "$pages $ours $ob $theirs $gb" | awk '{
    p = $1; printf "%-6d %-12s %10.3f %10.1f %12d %10.3f %10.1f %12d %8.2f %8.2f\n",
      p, "script/ps", $2, 1000 * $2 / p, $3 / p, $4, 1000 * $4 / p, $5 / p, $2 / $4, $3 / $5 }'
done
# Each page after the first: the difference of the two runs over 19 pages.
echo "$ours_1 $ours_20 $theirs_1 $theirs_20" | awk '{
  o = 1000 * ($2 - $1) / 19; g = 1000 * ($4 - $3) / 19
  printf "each further page: ours %.1f ms, gs %.1f ms\n", o, g }'
echo "(the whole process each time, the fastest of $runs runs; ours: kzprint and the rendering plug-in at 600 dpi, gs: pxlmono at 600 dpi)"
