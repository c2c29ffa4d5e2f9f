#!/usr/bin/env bash
# render-bench.sh: the renderer beside Ghostscript's PCL XL device.
#
#   tools/p7410-bench/render-bench.sh [--machine DIR] [--build DIR] [--runs N] [--instructions]
#
# One "mixed page" (a heading, 24 lines of 11 pt text in two more faces, a
# line, 12 curves, a grey box and an 800 x 600 grey photo) is written twice:
# as a page script that the print host (kzprint) prints on the P7410 queue of
# the machine DIR (without --machine, a machine of its own into which it
# installs the build's whole driver), and as PostScript that Ghostscript's
# pxlmono device turns into PCL XL. Both are printed with 1 and with 20
# pages, on the same cores, the runs taking turns; the table gives the whole
# process's time, the time and bytes per page and the ratios (ours /
# Ghostscript's), what each page after the first costs, and the system calls
# our process makes (strace -c, when strace is there): in all, and for each
# page after the first. --instructions also counts the instructions each side
# runs (valgrind's callgrind: the count does not move with the load). Needs
# `gs` (Debian's ghostscript) and python3 (the photo).
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$here/build"
machine=""
runs=3
instructions=0
while [ $# -gt 0 ]; do
  case "$1" in
    --machine) machine="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --instructions) instructions=1; shift ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "render-bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -z "$machine" ] || [ -d "$machine" ] || { echo "render-bench: --machine DIR names a machine with the P7410 queue" >&2; exit 2; }
kzprint="$build/bin/kzprint"
[ -x "$kzprint" ] || { echo "render-bench: no $kzprint (build the kzprint target)" >&2; exit 2; }
command -v gs >/dev/null || { echo "render-bench: no gs (apt-get install ghostscript)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Without --machine: a machine of the bench's own, with the whole driver of
# this build (both plug-ins, the resource libraries) and its queue installed
# as p7410-main installs them.
if [ -z "$machine" ]; then
  [ -x "$build/bin/p7410-main" ] || { echo "render-bench: no $build/bin/p7410-main (build the p7410-main target, or give --machine)" >&2; exit 2; }
  machine="$work/machine"
  QV_MACHINE="$machine" "$build/bin/p7410-main" >"$work/install.txt" 2>&1 ||
    { echo "render-bench: installing the driver into a machine of its own failed:" >&2; cat "$work/install.txt" >&2; exit 1; }
fi

# The photo: 800 x 600 grey pixels, the same on every run (smooth shading with
# a seeded grain, as a photograph has), as PNG for the script and as its
# pixels in hex for PostScript.
python3 - "$work/photo.png" "$work/photo.hex" <<'PY'
import math, random, struct, sys, zlib
w, h = 800, 600
rng = random.Random(7410)
rows = []
for y in range(h):
    row = bytearray()
    for x in range(w):
        v = 150 + 60 * math.sin(x / 97.0) * math.cos(y / 71.0) + 30 * math.sin((x + 2 * y) / 53.0)
        row.append(max(0, min(255, int(v + rng.gauss(0, 6)))))
    rows.append(bytes(row))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b''.join(b'\0' + r for r in rows), 9)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
text = b''.join(rows).hex()
open(sys.argv[2], 'w').write('\n'.join(text[i:i + 78] for i in range(0, len(text), 78)) + '\n')
PY
pw=800 ph=600

# The page's 24 lines of 11 pt text: 16 in a proportional face, 8 in a fixed one.
body=(
  "This page is drawn by an application through the graphics engine and the printer"
  "driver, which turns each page into PCL XL behind a PJL job header for the printer."
  "Its text is set in three faces: a heading, body text in a proportional face and a"
  "few lines in a fixed-pitch face, the way a letter or a small report would be set."
  "The drawing below the text has twelve curves, a grey box and a photograph, whose"
  "pixels the driver sends compressed, in bands, at the resolution the user chose."
  "Each page of the document is the same, so that the cost of a page after the first"
  "shows what the driver spends on a page once the job, its fonts and its settings"
  "are set up: the text, the vectors and the picture, and nothing that belongs to the"
  "document as a whole, such as the job header, the fonts or the device settings."
  "The first page also pays for the process: loading the driver and its description,"
  "reading the printer's settings, and opening the fonts that the page's text needs."
  "A printer that prints sixty pages a minute spends one second on a page; a driver"
  "that takes a tenth of that for a page of text and pictures keeps a printer busy,"
  "and a driver that takes a hundredth leaves the processor to the application that"
  "prints, which is what a user who prints a long document while working would want."
)
fixed=(
  "Tray 1      A4        250 sheets    plain paper"
  "Tray 2      Letter    500 sheets    recycled paper"
  "Bypass      A5         50 sheets    thick paper"
  "Duplex      on        long edge     binding left"
  "Resolution  600 dpi   toner save    off"
  "Copies      1         collate       on"
  "Output      face down stapling      none"
  "Job         bench     user          benchmark"
)

page_script() {  # the page of the script, $1 times
  echo 'document "bench"'
  for _ in $(seq "$1"); do
    echo 'page'
    echo 'font "Arial" 20 bold'
    echo 'text 20 25 "Quorvel P7410 mixed page"'
    echo 'line 20 29 190 29 width 0.6'
    echo 'font "Times New Roman" 11'
    local y=38 line i x
    for line in "${body[@]}"; do echo "text 20 $y \"$line\""; y=$((y + 5)); done
    echo 'font "Courier New" 11'
    for line in "${fixed[@]}"; do echo "text 20 $y \"$line\""; y=$((y + 5)); done
    for i in $(seq 0 11); do
      x=$((20 + 10 * i))
      echo "curve $x 200 $((x + 4)) 160 $((x + 8)) 205 $((x + 12)) 165 width 0.5"
    done
    echo 'rectangle 150 165 40 30 fill 30'
    echo 'picture 45 208 120 80 "photo.png"'
  done
}

postscript() {  # the same page in PostScript, $1 times; millimetres from the top left
  cat <<EOF
%!PS-Adobe-3.0
%%BoundingBox: 0 0 595 842
<< /PageSize [595.28 841.89] >> setpagedevice
/mm { 72 mul 25.4 div } def
/at { mm exch mm exch 297 mm exch sub } def   % x y (mm from the top left) -> user space
/photo { gsave 45 mm 297 208 80 add sub mm translate 120 mm 80 mm scale
  $pw $ph 8 [$pw 0 0 -$ph 0 $ph] currentfile /ASCIIHexDecode filter image grestore } def
EOF
  for _ in $(seq "$1"); do
    echo '/Helvetica-Bold findfont 20 scalefont setfont 20 25 at moveto (Quorvel P7410 mixed page) show'
    echo '0.6 mm setlinewidth 20 29 at moveto 190 29 at lineto stroke'
    echo '/Times-Roman findfont 11 scalefont setfont'
    local y=38 line i x
    for line in "${body[@]}"; do echo "20 $y at moveto ($line) show"; y=$((y + 5)); done
    echo '/Courier findfont 11 scalefont setfont'
    for line in "${fixed[@]}"; do echo "20 $y at moveto ($line) show"; y=$((y + 5)); done
    echo '0.5 mm setlinewidth'
    for i in $(seq 0 11); do
      x=$((20 + 10 * i))
      echo "$x 200 at moveto $((x + 4)) 160 at $((x + 8)) 205 at $((x + 12)) 165 at curveto stroke"
    done
    echo 'gsave 0.7 setgray 150 165 at moveto 40 mm 0 rlineto 0 -30 mm rlineto -40 mm 0 rlineto closepath fill grestore'
    echo 'photo'
    cat "$work/photo.hex"
    echo '>'
    echo 'showpage'
  done
}

# The fastest of $runs runs of each of the four commands (ours and gs, 1 and
# 20 pages): their wall seconds and their processor seconds (user and system,
# children included), one "wall cpu" line each. The runs take turns, so that a
# change of the machine's load falls on both sides alike; on a shared machine
# the processor time moves far less with the load than the wall time.
for pages in 1 20; do
  page_script "$pages" >"$work/bench-$pages.kzp"
  postscript "$pages" >"$work/bench-$pages.ps"
done
ours_command() { printf '%q ' env ASAN_OPTIONS=detect_leaks=0 "$kzprint" --machine "$machine" --output "$work/ours-$1.prn" "$work/bench-$1.kzp"; }
gs_command() { printf '%q ' gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlmono -r600 -o "$work/gs-$1.pxl" "$work/bench-$1.ps"; }
mapfile -t times < <(python3 - "$runs" "$(ours_command 1)" "$(gs_command 1)" "$(ours_command 20)" "$(gs_command 20)" <<'PY'
import os, shlex, subprocess, sys, time
runs, commands = int(sys.argv[1]), [shlex.split(c) for c in sys.argv[2:]]
best = [[float('inf'), float('inf')] for _ in commands]
for _ in range(runs):
    for i, command in enumerate(commands):
        start = time.monotonic()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(child.pid, 0)
        best[i][0] = min(best[i][0], time.monotonic() - start)
        best[i][1] = min(best[i][1], usage.ru_utime + usage.ru_stime)
for wall, cpu in best:
    print(f"{wall:.4f} {cpu:.4f}")
PY
)

printf '%-6s %10s %10s %10s %10s %10s %10s %12s %12s %7s %7s %7s\n' pages "ours s" "ours cpu" "ours ms/p" "gs s" "gs cpu" "gs ms/p" \
  "ours B/p" "gs B/p" "time" "cpu" "bytes"
row=0
for pages in 1 20; do
  read -r ours ours_cpu <<<"${times[row]}"
  read -r theirs theirs_cpu <<<"${times[row + 1]}"
  row=$((row + 2))
  ob=$(stat -c %s "$work/ours-$pages.prn")
  gb=$(stat -c %s "$work/gs-$pages.pxl")
  eval "ours_$pages=$ours theirs_$pages=$theirs oc_$pages=$ours_cpu gc_$pages=$theirs_cpu"
  echo "$pages $ours $ours_cpu $theirs $theirs_cpu $ob $gb" | awk '{
    p = $1; printf "%-6d %10.3f %10.3f %10.1f %10.3f %10.3f %10.1f %12d %12d %7.2f %7.2f %7.2f\n",
      p, $2, $3, 1000 * $2 / p, $4, $5, 1000 * $4 / p, $6 / p, $7 / p, $2 / $4, $3 / $5, $6 / $7 }'
done
# Each page after the first: the difference of the two runs over 19 pages.
echo "$ours_1 $ours_20 $theirs_1 $theirs_20 $oc_1 $oc_20 $gc_1 $gc_20" | awk '{
  o = 1000 * ($2 - $1) / 19; g = 1000 * ($4 - $3) / 19; oc = 1000 * ($6 - $5) / 19; gc = 1000 * ($8 - $7) / 19
  printf "each further page: ours %.1f ms (%.1f ms cpu), gs %.1f ms (%.1f ms cpu): %.2f (cpu %.2f)\n", o, oc, g, gc, o / g, oc / gc }'
echo "(the whole process each time, the fastest of $runs runs taken in turns; ours: kzprint and the rendering plug-in at 600 dpi, gs: pxlmono at 600 dpi)"

# With --instructions: the instructions each process runs (valgrind's
# callgrind counts them; the count does not move with the machine's load).
if [ "$instructions" = 1 ]; then
  if command -v valgrind >/dev/null; then
    count() {  # $1: a command as ours_command or gs_command give it
      eval "valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null $1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | tail -1
    }
    i1=$(count "$(ours_command 1)"); i20=$(count "$(ours_command 20)")
    g1=$(count "$(gs_command 1)"); g20=$(count "$(gs_command 20)")
    echo "$i1 $i20 $g1 $g20" | awk '{
      o = ($2 - $1) / 19; g = ($4 - $3) / 19
      printf "instructions: 1 page ours %.1f M, gs %.1f M (%.2f); 20 pages ours %.1f M, gs %.1f M (%.2f); each further page ours %.2f M, gs %.2f M (%.2f)\n",
        $1 / 1e6, $3 / 1e6, $1 / $3, $2 / 1e6, $4 / 1e6, $2 / $4, o / 1e6, g / 1e6, o / g }'
  else
    echo "(no valgrind: the instructions are not counted; apt-get install valgrind)"
  fi
fi

# The system calls of our process (strace -c, children included), once more
# for 1 and 20 pages: in all, and each page after the first by call.
if command -v strace >/dev/null; then
  for pages in 1 20; do
    env ASAN_OPTIONS=detect_leaks=0 strace -f -c -o "$work/calls-$pages.txt" \
      "$kzprint" --machine "$machine" --output "$work/ours-$pages.prn" "$work/bench-$pages.kzp" >/dev/null 2>&1
  done
  awk 'function load(file, into,   line, f) {
         while ((getline line < file) > 0) {
           split(line, f, " ")
           if (line ~ /^ *[0-9]/ && f[length(f)] != "total") into[f[length(f)]] = f[4]
         }
       }
       BEGIN {
         load(ARGV[1], one); load(ARGV[2], twenty)
         for (c in one) total1 += one[c]
         for (c in twenty) { total20 += twenty[c]; per[c] = (twenty[c] - one[c]) / 19 }
         printf "system calls: 1 page %d, 20 pages %d; each further page %.1f:", total1, total20, (total20 - total1) / 19
         n = 0
         for (c in per) if (per[c] >= 0.5) list[++n] = c
         for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (per[list[j]] > per[list[i]]) { t = list[i]; list[i] = list[j]; list[j] = t }
         for (i = 1; i <= n; ++i) printf " %s %.1f", list[i], per[list[i]]
         printf "\n"
         exit
       }' "$work/calls-1.txt" "$work/calls-20.txt"
else
  echo "(no strace: the system calls are not counted; apt-get install strace)"
fi
