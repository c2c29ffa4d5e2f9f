#!/bin/sh
# The life's CD holds its driver's files compressed, as shipped media hold
# them: each file the x64 variant's INF lists ([SourceDisksFiles]) and the
# DPU port monitor's two files are compressed by mscompress (SZDD), named as
# media name them ("x.dl_" for "x.dll"), the expanded name's last character
# in the header as the compressors of Windows write it, and checked by
# expanding them again. A file over 16 MB (the sanitizer build's UI and
# rendering modules) stays plain, as media may hold a file: mscompress
# takes a minute for one. The x86 variant holds the same modules: its files
# become links to the x64 variant's. Every file of both variants then
# carries the CD's date, a month before the build.
#   compress_media.sh <the media's Driver folder>
#   compress_media.sh --one <file> <its expanded name's last character> [<its name on the media>]
set -e

if [ "$1" = "--one" ]; then
  file=$2
  media=${4:-$(printf '%s' "$file" | sed 's/.$/_/')}
  work=$file.plain
  mv "$file" "$work"
  mscompress "$work" >/dev/null
  # mscompress says nothing of a write that failed: the file is expanded
  # again and compared.
  msexpand < "$work"_ > "$work".check
  if ! cmp -s "$work" "$work".check; then
    echo "compress_media.sh: mscompress made a damaged $media" >&2
    exit 1
  fi
  rm -f "$work" "$work".check
  mv "$work"_ "$media"
  printf '%s' "$3" | dd of="$media" bs=1 seek=9 conv=notrunc status=none
  exit 0
fi

driver=$1
x64=$driver/x643
x86=$driver/x863
names=$(sed -n '/^\[SourceDisksFiles\]/,/^\[/{/=/s/=.*//p;}' "$x64/p7410.inf" | tr -d '\r')
[ -n "$names" ] || { echo "compress_media.sh: $x64/p7410.inf lists no files" >&2; exit 1; }

small=
for name in $names; do
  [ "$(stat -c %s "$x64/$name")" -le 16777216 ] && small="$small $name"
done
for name in $small; do
  printf '%s %s\n' "$x64/$name" "$(printf '%s' "$name" | tail -c 1)"
done | xargs -P 4 -L 1 sh "$0" --one

for name in $names; do
  media=$(printf '%s' "$name" | sed 's/.$/_/')
  [ -f "$x64/$media" ] || media=$name
  rm -f "$x86/$name" "$x86/$media"
  ln "$x64/$media" "$x86/$media"
done

# The DPU port monitor's files, named as compressed files, held plain.
for monitor in "$x64"/QvDPUmon_*.dl_ "$x64"/QvDPUmon_*.hl_; do
  [ -f "$monitor" ] || continue
  [ "$(head -c 4 "$monitor")" = "SZDD" ] && continue
  case $monitor in *.dl_) last=l ;; *) last=p ;; esac
  mv "$monitor" "$monitor.x"
  sh "$0" --one "$monitor.x" "$last" "$monitor"
done

find "$x64" "$x86" -type f -exec touch -d '30 days ago' {} +
