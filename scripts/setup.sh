#!/usr/bin/env bash
# Installs the Debian packages the suite builds and tests with (idempotent).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libsqlite3-dev libssl-dev
          libsnmp-dev snmpd snmp iproute2 util-linux perl
          libfreetype-dev libfontconfig-dev libpng-dev fonts-liberation fonts-dejavu-core fonts-wqy-microhei
          libxml2-dev libjpeg62-turbo-dev liblcms2-dev libcurl4-openssl-dev libxml2-utils lld python3
          libxcb1-dev libxcb-keysyms1-dev libxcb-icccm4-dev libxcb-xtest0-dev xvfb  # the X display and its tests
          libgs-common  # Debian's sRGB and grey ICC profiles the colour profile tests use
          ghostscript  # renders the PostScript page decoration in its tests, and the render benchmark's peer
          binutils-mingw-w64-x86-64  # its windres and ld: the peer the resource compiler's VERSIONINFO is checked against
          python3-pefile  # reads the resource compiler's version resources back from a module, beside windres
          python3-pyftpdlib  # the FTP server the updater is tested against (Python's http.server its HTTP peer)
          mtools  # the set-up disks' floppy images the disk writer's tests fill and check
          libmspack-dev mscompress  # LZ32 and expand.exe read SZDD files; the build compresses the media with mscompress
          samba samba-vfs-modules libsmbclient-dev smbclient  # other computers' shares and RPC: the platform's client, the remote PCs of the tests and their peers
          samba-common-bin python3-samba  # Samba's own RPC clients, which read back what the layer's calls did to smbd
          clang libclang-rt-dev)  # the fuzz build (scripts/fuzz.sh)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
