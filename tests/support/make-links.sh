#!/bin/sh
# A fixture of real links: real/ (a folder with a file), dirlink -> real, filelink -> real/file.
set -e
rm -rf "$1"
mkdir -p "$1/real"
printf 'old' > "$1/real/file"
ln -s real "$1/dirlink"
ln -s real/file "$1/filelink"
